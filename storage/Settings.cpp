/*
 * Lets an environment variable override a value built into the program, with an empty variable
 * treated as unset.
 */
#include "storage/Settings.h"

#include <cstdlib>

namespace lumvarella
{

juce::String readSetting (const char* environmentName, const char* builtIn)
{
    if (const auto* fromEnvironment = std::getenv (environmentName); fromEnvironment != nullptr && *fromEnvironment != 0)
        return juce::String::fromUTF8 (fromEnvironment);

    return juce::String::fromUTF8 (builtIn);
}

} // namespace lumvarella
