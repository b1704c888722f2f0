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
    struct CopyOutcome
    {
        juce::int64 copied = 0;
        bool writeFailed = false;
    };

    /** OutputStream::writeFromInputStream, in larger pieces (each small read
        of a network stream costs a pass through curl's loop), telling a
        failed write apart from the end of the answer. */
    CopyOutcome copyWholeStream (juce::InputStream& source, juce::OutputStream& destination)
    {
        constexpr int chunkSize = 1 << 20;
        juce::HeapBlock<char> chunk (chunkSize);
        CopyOutcome outcome;

        for (int n; (n = source.read (chunk, chunkSize)) > 0; outcome.copied += n)
        {
            if (! destination.write (chunk, (size_t) n))
            {
                outcome.writeFailed = true;
                break;
            }
        }

        return outcome;
    }

    DownloadedAudio failedDownload (const juce::String& problem, bool fileUnwritable = false)
    {
        logWithTimestamp (problem);
        DownloadedAudio result;
        result.problem = problem;
        result.fileUnwritable = fileUnwritable;
        return result;
    }
} // namespace

juce::File ServiceClient::conversionFileFor (const juce::String& voiceName, const juce::String& convertedId) const
{
    const auto folder = getDataFolder().getChildFile ("Conversions");
    folder.createDirectory();

    return folder.getChildFile (makeSafeFileName (voiceName + "_" + convertedId + ".wav"));
}

DownloadedAudio ServiceClient::saveAndReadConversion (juce::InputStream& answer, juce::int64 announcedLength,
                                                      const juce::String& convertedId, const juce::String& voiceName)
{
    const auto file = conversionFileFor (voiceName, convertedId);

    // Each attempt writes from the start: the stream would append to a file an earlier attempt left.
    file.deleteFile();

    CopyOutcome copy;
    bool opened = false;
    {
        juce::FileOutputStream output (file, 32768);
        opened = output.openedOk();

        if (opened)
        {
            copy = copyWholeStream (answer, output);
            output.flush();
            copy.writeFailed = copy.writeFailed || output.getStatus().failed();
        }
    }

    if (! opened || copy.writeFailed || (copy.copied > 0 && file.getSize() != copy.copied))
    {
        file.deleteFile();
        return failedDownload ("Could not write the converted audio to " + file.getFullPathName(), true);
    }

    if (copy.copied <= 0)
        return failedDownload ("Error writing to file.");

    if (announcedLength >= 0 && copy.copied != announcedLength)
        return failedDownload ("Download cut short: received " + juce::String (copy.copied) + " of "
                               + juce::String (announcedLength) + " bytes.");

    auto contents = readAudioFile (file);

    if (! contents.wasRead())
        return failedDownload ("The downloaded file " + contents.problem + ".");

    {
        const std::lock_guard<std::mutex> lock (fileLock);
        convertedFilePath = file.getFullPathName();
    }

    DownloadedAudio result;
    result.audio = std::move (contents.audio);
    result.sampleRate = contents.sampleRate;
    return result;
}

DownloadedAudio ServiceClient::downloadAttempt (const juce::String& convertedId, const juce::String& voiceName)
{
    // Both come from outside: the id must stay one path segment and the token one parameter value.
    const juce::URL address (endpoints.storageBase + juce::URL::addEscapeChars (convertedId, false) + ".wav?token="
                             + juce::URL::addEscapeChars (csrfToken.get(), true));

    juce::StringPairArray headers (true);
    headers.set ("Cookie", cookie.get());
    headers.set ("Referer", "plugin");

    int httpStatus = 0;
    const auto stream = openServiceStream (address, juce::URL::ParameterHandling::inAddress, headersToString (headers), httpStatus);

    DownloadedAudio result;

    if (stream != nullptr && httpStatus == 200)
        result = saveAndReadConversion (*stream, stream->getTotalLength(), convertedId, voiceName);
    else if (httpStatus == 200)
        result = failedDownload ("Download cut short: the connection closed before the answer's body.");

    result.httpStatus = httpStatus;
    return result;
}

DownloadedAudio ServiceClient::downloadConversion (const juce::String& convertedId, const juce::String& voiceName,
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

        auto result = downloadAttempt (convertedId, voiceName);

        if (result.succeeded())
        {
            logWithTimestamp ("Download successful on attempt " + juce::String (attempt));
            return result;
        }

        if (result.fileUnwritable)
            return result;

        if (result.httpStatus == 200)
            logWithTimestamp ("Received HTTP 200 but no data was returned on attempt " + juce::String (attempt));

        logWithTimestamp ("Attempt " + juce::String (attempt) + ": Failed with status code: " + juce::String (result.httpStatus));
        std::this_thread::sleep_for (std::chrono::milliseconds (timing.downloadPauseMs));
    }

    logWithTimestamp ("Failed to download after " + juce::String (maxDownloadAttempts)
                      + " attempts or download was cancelled.");
    return {};
}

} // namespace lumvarella
