#pragma once

#include <juce_core/juce_core.h>

#include <exception>
#include <new>

namespace lumvarella
{

/** Runs the work and turns anything it throws (a failed allocation, most
    likely, for a long selection) into words: nothing may throw into the host
    or out of a thread. Returns the failure, empty when the work completed.
*/
template <typename Work>
juce::String runWithoutThrowing (Work&& work) noexcept
{
    try
    {
        work();
        return {};
    }
    catch (const std::bad_alloc&)
    {
        return "Not enough memory to convert this audio";
    }
    catch (const std::exception& e)
    {
        return juce::String ("Unexpected failure: ") + e.what();
    }
    catch (...)
    {
        return "Unexpected failure";
    }
}

} // namespace lumvarella
