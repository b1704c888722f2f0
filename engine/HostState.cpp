// The choices the host keeps with its session.

#include "engine/LumvarellaAudioProcessor.h"

#include "engine/SavedChoices.h"
#include "storage/ApplicationLog.h"

using lumvarella::logWithTimestamp;
using lumvarella::SavedChoices;

void LumvarellaAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    // Both getters take their own locks, so each one is read as a consistent snapshot.
    const auto settings = getConversionSettings();
    const auto filters = getVoiceFilters();

    SavedChoices choices;
    choices.voiceId = settings.voiceId;
    choices.voiceName = settings.voiceName;
    choices.accentId = settings.accentId;
    choices.pitchCorrection = settings.pitchCorrection;
    choices.calibrationId = settings.calibrationId;

    if (hasUseCalibrationChoice())
        choices.useCalibration = settings.useCalibration;

    choices.gender = filters.gender;
    choices.age = filters.age;
    choices.pitchGroup = filters.pitchGroup;

    destination = choices.toBlob();
}

void LumvarellaAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto reading = lumvarella::readSavedChoices (data, sizeInBytes);

    // An unreadable blob only logs the problem and changes no choice.
    if (! reading.choices.has_value())
    {
        logWithTimestamp ("Saved choices not restored: " + reading.problem);
        return;
    }

    const auto& choices = *reading.choices;
    logWithTimestamp ("Restoring the saved choices");

    setVoiceFilters ({ choices.gender, choices.age, choices.pitchGroup });
    // These setters also discard any cached converted audio, since the restored choices describe
    // another conversion.
    setVoiceId (choices.voiceId);
    setVoiceName (choices.voiceName);
    setAccentId (choices.accentId);
    setPitchCorrection (choices.pitchCorrection);
    setCalibrationId (choices.calibrationId);

    if (choices.useCalibration.has_value())
        setUseCalibration (*choices.useCalibration);

    {
        const std::lock_guard<std::mutex> lock (settingsLock);
        // The voice is reset first, so restoring a session without a voice also drops a voice
        // still waiting from an earlier restore.
        savedVoiceToConfirm.reset();

        if (choices.voiceId.isNotEmpty())
            savedVoiceToConfirm = SavedVoice { choices.voiceId, choices.voiceName };
    }

    // Read once through takeRestoredChoices, so an open window refreshes its selectors a single
    // time.
    choicesRestored = true;
}

std::optional<LumvarellaAudioProcessor::SavedVoice> LumvarellaAudioProcessor::takeSavedVoiceToConfirm()
{
    const std::lock_guard<std::mutex> lock (settingsLock);
    // exchange hands the voice out once, leaving nothing for a second window to confirm.
    return std::exchange (savedVoiceToConfirm, std::nullopt);
}
