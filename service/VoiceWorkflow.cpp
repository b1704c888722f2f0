#include "service/AudioFiles.h"
#include "service/ServiceClient.h"
#include "storage/ApplicationLog.h"

namespace lumvarella
{

juce::AudioBuffer<float> ServiceClient::applyVoice (const juce::String& voiceId, const juce::String& voiceName,
                                                    const juce::String& accentId, const juce::String& targetFolderId,
                                                    double sampleRate, juce::AudioBuffer<float> audio,
                                                    int pitchCorrection, bool useCalibration,
                                                    const std::atomic<bool>& cancelRequested)
{
    logWithTimestamp ("Starting voice application process for voice: " + voiceName
                      + " with pitch correction: " + juce::String (pitchCorrection));
    setStatus (converting, "Uploading");

    logWithTimestamp ("Uploading audio buffer...");
    const auto temporaryWav = writeTemporaryWav (audio, sampleRate);
    audio = {};
    const auto recordingId = uploadRecording (temporaryWav, targetFolderId, voiceName);

    // A cancelled conversion is never ordered (orders are paid) nor served.
    if (cancelRequested)
        return reportCancelled();

    if (recordingId.isEmpty())
    {
        setStatus (failed, "Failed to upload audio");
        logWithTimestamp ("Failed to upload audio buffer.");
    }
    else
    {
        logWithTimestamp ("Audio buffer uploaded successfully, recording ID: " + recordingId);

        const auto order = postOrder (voiceId, accentId, recordingId, pitchCorrection, useCalibration);

        if (! order.success)
        {
            setStatus (failed, order.message);
            logWithTimestamp ("Order failed: " + order.message);
            return {};
        }

        logWithTimestamp ("Order posted for voice ID: " + voiceId + " and accent ID: " + accentId);
        setStatus (converting, "Converting");

        const auto convertedId = pollConversion (recordingId, voiceId, cancelRequested);

        if (cancelRequested)
            return reportCancelled();

        if (convertedId.isNotEmpty())
        {
            logWithTimestamp ("Found converted recording ID: " + convertedId + ", initiating download.");
            setStatus (converting, "Downloading");
            auto converted = downloadConversion (convertedId, voiceName, cancelRequested);

            if (cancelRequested)
                return reportCancelled();

            if (converted.getNumSamples() == 0)
            {
                setStatus (failed, "Failed to download converted audio");
                logWithTimestamp ("Failed to download converted audio");
                return {};
            }

            setStatus (done, {});
            logWithTimestamp ("Voice application process completed.");
            return converted;
        }

        if (getStatusCode() != failed)
        {
            setStatus (failed, "No converted recording found");
            logWithTimestamp ("No converted recording found for recording ID: " + recordingId);
        }
    }

    if (getStatusMessage().isEmpty())
        setStatus (failed, "Voice conversion failed");

    logWithTimestamp ("Voice application process failed or was cancelled.");
    return {};
}

juce::AudioBuffer<float> ServiceClient::reportCancelled()
{
    setStatus (idle, "Conversion cancelled");
    logWithTimestamp ("Conversion cancelled by user.");
    return {};
}

} // namespace lumvarella
