/*
 * Runs one voice conversion through the remote service: the selection is written to a temporary
 * WAV, uploaded, ordered, polled until a converted recording appears, downloaded, and checked
 * against what was sent. Each stage is shown through status and written to the log. Cancellation
 * is checked after the upload, the poll and the download, and a cancelled run ends in
 * reportCancelled with an empty buffer. The download is capped by findLargestConvertedFileBytes,
 * and findMismatch rejects audio whose channels, rate or length differ from the selection. Every
 * failure returns an empty buffer with a failed status.
 */
#include "service/AudioFiles.h"
#include "service/ServiceClient.h"
#include "storage/ApplicationLog.h"

namespace lumvarella
{
namespace
{
    /** How far the converted audio's length may stray from what was sent:
        a codec's rounding, never a missing word. */
    constexpr double lengthToleranceSeconds = 0.01;

    /** Why the converted audio cannot stand in for what was sent, or empty
        text when it can. */
    juce::String findMismatch (const DownloadedAudio& converted, int sentChannels, int sentLength, double sentRate)
    {
        // Formats a channel count and rate for messages: 2 channels at 44100.0 gives "44100 Hz 2
        // channels", and 1 channel gives "44100 Hz mono".
        const auto describe = [] (int channels, double rate)
        {
            return juce::String (juce::roundToInt (rate)) + " Hz " + (channels == 1 ? "mono" : juce::String (channels) + " channels");
        };

        // Rates within half a hertz count as equal, so 44100.4 matches 44100. A channel difference
        // fails whatever the length.
        if (converted.audio.getNumChannels() != sentChannels || std::abs (converted.sampleRate - sentRate) > 0.5)
            return describe (converted.audio.getNumChannels(), converted.sampleRate) + " where "
                   + describe (sentChannels, sentRate) + " was sent";

        // At 48000 Hz the tolerance is 480 samples. If 48000 were sent, 48400 passes, but 48500
        // fails as "1.010 s where 1.000 s was sent".
        if (std::abs (converted.audio.getNumSamples() - sentLength) > lengthToleranceSeconds * sentRate)
            return juce::String ((double) converted.audio.getNumSamples() / sentRate, 3) + " s where "
                   + juce::String ((double) sentLength / sentRate, 3) + " s was sent";

        // Empty text means the converted audio is accepted.
        return {};
    }
} // namespace

juce::int64 ServiceClient::findLargestConvertedFileBytes (int channels, int lengthInSamples, double sampleRate)
{
    // One MiB beyond the sample data, left for the file's headers and other chunks.
    constexpr juce::int64 roomForChunks = 1 << 20;
    // The longest length the tolerance still admits, rounded up. At 48000 Hz that is 480 extra
    // samples.
    const auto longestLength = lengthInSamples + (juce::int64) std::ceil (lengthToleranceSeconds * sampleRate);
    // Sizes at 8 bytes per sample per channel. Stereo with 48000 samples sent at 48000 Hz gives 2
    // × 48480 × 8 + 1048576 = 1824256 bytes.
    return channels * longestLength * (juce::int64) sizeof (double) + roomForChunks;
}

TransferProgress ServiceClient::showProgress (const juce::String& stage, const std::atomic<bool>& cancelRequested)
{
    // The callback keeps shownPercent between calls, so status changes only when the whole percent
    // changes. It holds cancelRequested by reference, so the flag must outlive the transfer.
    return [this, &cancelRequested, stage, shownPercent = -1] (juce::int64 bytesDone, juce::int64 total) mutable
    {
        // An unknown total (zero or less) gives -1 and shows nothing. 512 of 2048 bytes shows
        // "Uploading 25 %".
        if (const auto percent = total > 0 ? (int) (100 * bytesDone / total) : -1; percent >= 0 && percent != shownPercent)
        {
            shownPercent = percent;
            status.showStage (stage + " " + juce::String (percent) + " %");
        }

        // Returns false once cancellation has been requested.
        return ! cancelRequested;
    };
}

juce::AudioBuffer<float> ServiceClient::applyVoice (const juce::String& voiceId, const juce::String& voiceName,
                                                    const juce::String& accentId, const juce::String& targetFolderId,
                                                    double sampleRate, juce::AudioBuffer<float> audio,
                                                    int pitchCorrection, bool useCalibration,
                                                    const std::atomic<bool>& cancelRequested)
{
    logWithTimestamp ("Starting voice application process for voice: " + voiceName
                      + " with pitch correction: " + juce::String (pitchCorrection));
    status.showStage ("Uploading");

    logWithTimestamp ("Uploading audio buffer...");
    // The channel count and length are kept before the buffer is written and released. They are
    // needed later for the download cap, the mismatch check and the final resize.
    const auto sentChannels = audio.getNumChannels();
    const auto sentLength = audio.getNumSamples();
    const auto temporaryWav = writeTemporaryWav (audio, sampleRate);
    audio = {};

    // An empty path means the temporary file could not be written.
    if (temporaryWav.isEmpty())
    {
        status.fail ("Could not write the audio to upload (is the disk full?)");
        return {};
    }

    const auto recordingId = uploadRecording (temporaryWav, targetFolderId, voiceName,
                                              showProgress ("Uploading", cancelRequested));

    // A cancelled conversion is never ordered (orders are paid) nor served.
    if (cancelRequested)
        return reportCancelled();

    // An empty recording id means the upload failed. That falls through to the shared failure
    // ending below.
    if (recordingId.isEmpty())
    {
        status.fail ("Failed to upload audio");
        logWithTimestamp ("Failed to upload audio buffer.");
    }
    else
    {
        logWithTimestamp ("Audio buffer uploaded successfully, recording ID: " + recordingId);

        // An order is posted only after an upload that succeeded and was not cancelled.
        const auto order = postOrder (voiceId, accentId, recordingId, pitchCorrection, useCalibration);

        if (! order.success)
        {
            status.fail (order.message);
            logWithTimestamp ("Order failed: " + order.message);
            return {};
        }

        logWithTimestamp ("Order posted for voice ID: " + voiceId + " and accent ID: " + accentId);
        status.showStage ("Converting");

        // An empty id means no converted recording was found. The poll may already have failed the
        // status with its own message.
        const auto convertedId = pollConversion (recordingId, voiceId, cancelRequested);

        if (cancelRequested)
            return reportCancelled();

        if (convertedId.isNotEmpty())
        {
            logWithTimestamp ("Found converted recording ID: " + convertedId + ", initiating download.");
            status.showStage ("Downloading");
            // The download is refused beyond the largest file an accepted conversion could need.
            auto converted = downloadConversion (convertedId, voiceName, cancelRequested,
                                                 showProgress ("Downloading", cancelRequested),
                                                 findLargestConvertedFileBytes (sentChannels, sentLength, sampleRate));

            if (cancelRequested)
                return reportCancelled();

            if (! converted.succeeded())
            {
                // An unwritable file, an oversize file or a timeout shows the download's own
                // explanation. Any other failure gets a generic message.
                const auto message = converted.fileUnwritable || converted.tooLarge || converted.timedOut
                                         ? converted.problem
                                         : juce::String ("Failed to download converted audio");
                status.fail (message);
                logWithTimestamp (message);
                return {};
            }

            if (const auto mismatch = findMismatch (converted, sentChannels, sentLength, sampleRate); mismatch.isNotEmpty())
            {
                const auto message = "The converted audio does not match the selection (" + mismatch + ")";
                status.fail (message);
                logWithTimestamp (message);
                return {};
            }

            // Within the tolerance: exactly the selection's length, so nothing of the original is left at the end.
            converted.audio.setSize (sentChannels, sentLength, true, true);

            // Only this path finishes the status and returns audio.
            status.finish();
            logWithTimestamp ("Voice application process completed.");
            return std::move (converted.audio);
        }

        // Keeps a failure message the poll already set, rather than overwriting it.
        if (status.getCode() != ConversionStatus::failed)
        {
            status.fail ("No converted recording found");
            logWithTimestamp ("No converted recording found for recording ID: " + recordingId);
        }
    }

    // Ensures a failed run never ends with an empty status message.
    if (status.getMessage().isEmpty())
        status.fail ("Voice conversion failed");

    logWithTimestamp ("Voice application process failed or was cancelled.");
    return {};
}

// Cancellation leaves the status idle rather than failed, and returns an empty buffer like a
// failure.
juce::AudioBuffer<float> ServiceClient::reportCancelled()
{
    status.becomeIdle ("Conversion cancelled");
    logWithTimestamp ("Conversion cancelled by user.");
    return {};
}

} // namespace lumvarella
