#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

namespace lumvarella
{

/**
    The progress of a plug-in instance's conversion: a code and the text shown
    with it. The workflow, the engine and the window all go through these
    operations; each changes or reads both parts at once.
*/
class ConversionStatus
{
public:
    enum Code
    {
        idle       = 0,
        converting = 1,
        done       = 2,
        failed     = 3
    };

    struct Snapshot
    {
        int code = idle;
        juce::String message;
    };

    /** A conversion has started; nothing to show yet. */
    void begin()                                    { setStatus (converting, {}); }

    /** A conversion is at a stage worth showing, such as "Uploading 45 %". */
    void showStage (const juce::String& stage)      { setStatus (converting, stage); }

    /** The converted audio is ready; the message says how, when there is something to say. */
    void finish (const juce::String& message = {})  { setStatus (done, message); }
    void fail (const juce::String& message)         { setStatus (failed, message); }

    /** Nothing is running; the message says why, when there is something to say. */
    void becomeIdle (const juce::String& message = {})  { setStatus (idle, message); }

    Snapshot get() const
    {
        const std::lock_guard<std::mutex> lock (statusLock);
        return current;
    }

    int getCode() const                             { return get().code; }
    juce::String getMessage() const                 { return get().message; }

private:
    void setStatus (int code, const juce::String& message)
    {
        const std::lock_guard<std::mutex> lock (statusLock);
        current = { code, message };
    }

    mutable std::mutex statusLock;     // no other lock is taken while it is held
    Snapshot current;
};

} // namespace lumvarella
