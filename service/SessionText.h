#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

namespace lumvarella
{

/**
    A text of the session (token, cookie, ids) that one thread replaces while
    others read it. Each assignment replaces the whole value at once and each
    read takes a whole copy; nothing else is ever locked while it is held.
*/
class SessionText
{
public:
    SessionText() = default;

    SessionText& operator= (const juce::String& newValue)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        value = newValue;
        return *this;
    }

    juce::String get() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return value;
    }

    operator juce::String() const   { return get(); }

    bool isEmpty() const            { return get().isEmpty(); }

private:
    mutable std::mutex mutex;
    juce::String value;

    JUCE_DECLARE_NON_COPYABLE (SessionText)
};

} // namespace lumvarella
