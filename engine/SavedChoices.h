#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace lumvarella
{

//==============================================================================
/**
    The user's choices as the host keeps them in its session: the voice (id and
    name, so that a voice gone from the catalogue can be named), the accent,
    the pitch correction, the calibration and whether it is used, and the voice
    filters. Never the account, its password or token, or any session value.

    Written as a small JSON object with a version. A blob that is damaged,
    empty, of a newer version or holds a value the window could not show is
    read as nothing at all.
*/
struct SavedChoices
{
    static constexpr int currentVersion = 1;

    /** A blob larger than this is not read: the real one is a few hundred bytes. */
    static constexpr int maxBlobSize = 64 * 1024;

    juce::String voiceId, voiceName, accentId;
    int pitchCorrection = 0;
    juce::String calibrationId;
    std::optional<bool> useCalibration;     // empty until the user has made the choice
    juce::String gender { "any" }, age { "any" }, pitchGroup { "any" };

    juce::MemoryBlock toBlob() const;

    bool operator== (const SavedChoices&) const;
};

/** The choices in a blob, or why it holds none. */
struct SavedChoicesReading
{
    std::optional<SavedChoices> choices;
    juce::String problem;
};

SavedChoicesReading readSavedChoices (const void* data, int size);

} // namespace lumvarella
