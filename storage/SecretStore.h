#pragma once

#include <juce_core/juce_core.h>

namespace lumvarella
{

/**
    The platform's own store for the remembered password: the Secret Service
    (libsecret) on Linux, the Credential Manager on Windows. Each call may wait
    for another process, at most storeTimeLimitMs: never call these on the
    message thread or the audio thread.
*/
namespace secrets
{
    enum class Answer
    {
        done,           // stored, found or removed
        absent,         // the store answered: it holds no such password
        unavailable     // no store answered (no session bus or keyring, or none within the limit)
    };

    struct Lookup
    {
        Answer answer = Answer::unavailable;
        juce::String password;
    };

    Answer storePassword (const juce::String& email, const juce::String& password);
    Lookup lookUpPassword (const juce::String& email);
    Answer clearPassword (const juce::String& email);

    /** How long a store may take to answer before it counts as unavailable. */
    constexpr int storeTimeLimitMs = 1000;

    /** For tests of the file's own form: every call answers `unavailable`. The product never calls it. */
    void setDisabledForTesting (bool disabled);
} // namespace secrets

} // namespace lumvarella
