#include "service/AudioFiles.h"
#include "service/ServiceClient.h"
#include "service/RequestLayer.h"
#include "storage/ApplicationLog.h"
#include "storage/DataFolder.h"

#include <thread>

namespace lumvarella
{
namespace
{
    /** OutputStream::writeFromInputStream, in larger pieces: each small read
        of a network stream costs a pass through curl's loop. */
    juce::int64 copyWholeStream (juce::InputStream& source, juce::OutputStream& destination)
    {
        constexpr int chunkSize = 1 << 20;
        juce::HeapBlock<char> chunk (chunkSize);
        juce::int64 copied = 0;

        for (int n; (n = source.read (chunk, chunkSize)) > 0; copied += n)
            if (! destination.write (chunk, (size_t) n))
                break;

        return copied;
    }
} // namespace

juce::File ServiceClient::conversionFileFor (const juce::String& voiceName, const juce::String& convertedId) const
{
    const auto folder = getDataFolder().getChildFile ("Conversions");
    folder.createDirectory();

    return folder.getChildFile (makeSafeFileName (voiceName + "_" + convertedId + ".wav"));
}

juce::AudioBuffer<float> ServiceClient::saveAndReadConversion (juce::InputStream& answer, const juce::String& convertedId,
                                                               const juce::String& voiceName)
{
    const auto file = conversionFileFor (voiceName, convertedId);

    // Each attempt writes from the start: the stream would append to a file an earlier attempt left.
    file.deleteFile();

    juce::int64 written = 0;
    {
        juce::FileOutputStream output (file, 32768);

        if (output.openedOk())
            written = copyWholeStream (answer, output);
    }

    if (written <= 0)
    {
        logWithTimestamp ("Error writing to file.");
        return {};
    }

    {
        const std::lock_guard<std::mutex> lock (fileLock);
        convertedFilePath = file.getFullPathName();
    }

    double sampleRate = 0;   // the service's rate is not part of the result
    return readAudioFile (file, sampleRate);
}

juce::AudioBuffer<float> ServiceClient::downloadAttempt (const juce::String& convertedId, const juce::String& voiceName,
                                                         int& httpStatus)
{
    const juce::URL address (endpoints.storageBase + convertedId + ".wav?token=" + csrfToken.get());

    juce::StringPairArray headers (true);
    headers.set ("Cookie", cookie.get());
    headers.set ("Referer", "plugin");

    const auto stream = openServiceStream (address, juce::URL::ParameterHandling::inAddress, headersToString (headers), httpStatus);

    if (stream == nullptr || httpStatus != 200)
        return {};

    return saveAndReadConversion (*stream, convertedId, voiceName);
}

juce::AudioBuffer<float> ServiceClient::downloadConversion (const juce::String& convertedId, const juce::String& voiceName,
                                                            const std::atomic<bool>& cancelRequested)
{
    logWithTimestamp ("Starting download for recording ID: " + convertedId + " with voice: " + voiceName);

    for (int attempt = 1; attempt <= maxDownloadAttempts && ! cancelRequested; ++attempt)
    {
        if (csrfToken.isEmpty())
        {
            logWithTimestamp ("CSRF token is missing, cannot proceed with download.");
            break;
        }

        logWithTimestamp ("Attempt " + juce::String (attempt) + " to download recording.");

        int httpStatus = 0;
        auto audio = downloadAttempt (convertedId, voiceName, httpStatus);

        if (audio.getNumSamples() > 0 && audio.getNumChannels() > 0)
        {
            logWithTimestamp ("Download successful on attempt " + juce::String (attempt));
            return audio;
        }

        if (httpStatus == 200)
            logWithTimestamp ("Received HTTP 200 but no data was returned on attempt " + juce::String (attempt));

        logWithTimestamp ("Attempt " + juce::String (attempt) + ": Failed with status code: " + juce::String (httpStatus));
        std::this_thread::sleep_for (std::chrono::milliseconds (timing.downloadPauseMs));
    }

    logWithTimestamp ("Failed to download after " + juce::String (maxDownloadAttempts)
                      + " attempts or download was cancelled.");
    return {};
}

} // namespace lumvarella
