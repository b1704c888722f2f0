#include "service/ArrivingAudio.h"
#include "service/AudioFiles.h"
#include "service/ServiceClient.h"
#include "service/RequestLayer.h"
#include "storage/ApplicationLog.h"
#include "storage/DataFolder.h"
#include "storage/RegularFile.h"

#include <thread>

namespace lumvarella
{
namespace
{
    DownloadedAudio failedDownload (const juce::String& problem, bool fileUnwritable = false)
    {
        logWithTimestamp (problem);
        DownloadedAudio result;
        result.problem = problem;
        result.fileUnwritable = fileUnwritable;
        return result;
    }

    /** Why a 200 answer's body cannot be taken as the conversion, or empty text. */
    juce::String findCutProblem (const HttpAnswer& answer)
    {
        if (answer.stopped)
            return "Download stopped before the end.";

        if (answer.complete)
            return {};

        const auto announced = answer.headers["Content-Length"];

        if (announced.isNotEmpty())
            return "Download cut short: received " + juce::String (answer.bodyBytes) + " of " + announced + " bytes.";

        return "Download cut short: the connection closed after " + juce::String (answer.bodyBytes) + " bytes.";
    }

    /** "10 minutes", or "1.5 seconds" for a span that is not whole minutes. */
    juce::String describeDuration (int milliseconds)
    {
        if (milliseconds % 60000 == 0)
            return juce::String (milliseconds / 60000) + " minutes";

        return juce::String (milliseconds / 1000.0, 1) + " seconds";
    }

} // namespace

juce::File ServiceClient::conversionFileFor (const juce::String& voiceName, const juce::String& convertedId) const
{
    const auto folder = getDataFolder().getChildFile ("Conversions");
    folder.createDirectory();

    return folder.getChildFile (makeSafeFileName (voiceName + "_" + convertedId + ".wav"));
}

DownloadedAudio ServiceClient::downloadAttempt (const juce::String& convertedId, const juce::String& voiceName,
                                                const TransferProgress& progress, juce::int64 maxBytes)
{
    const auto session = getSession();

    // Both come from outside: the id must stay one path segment and the token one parameter value.
    const juce::URL address (endpoints.storageBase + juce::URL::addEscapeChars (convertedId, false) + ".wav?token="
                             + juce::URL::addEscapeChars (session.csrfToken, true));

    const auto headers = buildRequestHeaders (session, Exchange::download);

    // Never over an earlier conversion's file: another session, or a service
    // whose ids started again, may have used the name. The name is taken by
    // creating the file exclusively, so another process converting at the
    // same moment gets a name of its own. A failed attempt removes its own
    // file, so the next attempt takes the same name.
    const auto wanted = conversionFileFor (voiceName, convertedId);
    const auto file = createNewFile (wanted);

    if (file == juce::File())
        return failedDownload ("Could not write the converted audio to " + wanted.getFullPathName() + " (is the disk full?)", true);

    // A body past what the selection can give is not the conversion: it
    // would only fill the disk.
    bool tooLarge = false;
    const auto withinSize = [&tooLarge, &progress, maxBytes] (juce::int64 done, juce::int64 total)
    {
        tooLarge = tooLarge || (maxBytes >= 0 && (done > maxBytes || total > maxBytes));
        return ! tooLarge && (progress == nullptr || progress (done, total));
    };

    // Decoding on a second thread as the file arrives saves a pass over it afterwards.
    ArrivingAudioDecoder decoder (file);
    const auto answer = downloadToFile (address, headersToString (headers), file, withStopCheck (withinSize),
                                        serviceConnectionTimeoutMs, [&decoder] (juce::int64 bytesInFile, juce::int64 announced)
                                        {
                                            decoder.bytesWritten (bytesInFile, announced);
                                        });
    auto decodedEarly = decoder.finish();

    auto result = [&]
    {
        if (answer.fileUnwritable)
            return failedDownload ("Could not write the converted audio to " + file.getFullPathName() + " (is the disk full?)", true);

        if (tooLarge)
        {
            auto refused = failedDownload ("The converted audio was larger than the selection can give (over "
                                           + juce::String (maxBytes) + " bytes) and was not kept");
            refused.tooLarge = true;
            return refused;
        }

        if (answer.statusCode != 200)
            return DownloadedAudio();

        if (const auto problem = findCutProblem (answer); problem.isNotEmpty())
            return failedDownload (problem);

        if (answer.bodyBytes <= 0)
            return failedDownload ("Error writing to file.");

        return readConversionFile (file, decodedEarly ? &*decodedEarly : nullptr);
    }();

    if (! result.succeeded())
        file.deleteFile();

    if (answer.timedOut)
        result.stalledAfterBytes = answer.bodyBytes;

    result.httpStatus = answer.statusCode;
    return result;
}

DownloadedAudio ServiceClient::readConversionFile (const juce::File& file, EarlyDecodedAudio* decodedEarly)
{
    auto contents = readAudioFile (file, decodedEarly);

    if (! contents.wasRead())
        return failedDownload ("The downloaded file " + contents.problem + ".");

    {
        const std::lock_guard<std::mutex> lock (textsLock);
        convertedFilePath = file.getFullPathName();
    }

    DownloadedAudio result;
    result.audio = std::move (contents.audio);
    result.sampleRate = contents.sampleRate;
    return result;
}

DownloadedAudio ServiceClient::downloadConversion (const juce::String& convertedId, const juce::String& voiceName,
                                                   const std::atomic<bool>& cancelRequested,
                                                   const TransferProgress& progress, juce::int64 maxBytes)
{
    // A storage host that stalls every attempt would otherwise hold the
    // conversion for 300 attempts of a 30-second stall each.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timing.downloadTimeLimitMs;
    const auto pastDeadline = [deadline] { return juce::Time::getMillisecondCounterHiRes() >= deadline; };

    const auto progressUnlessCancelled = [&] (juce::int64 bytesDone, juce::int64 total)
    {
        return ! cancelRequested && ! pastDeadline() && (progress == nullptr || progress (bytesDone, total));
    };

    logWithTimestamp ("Starting download for recording ID: " + convertedId + " with voice: " + voiceName);

    for (int attempt = 1; attempt <= maxDownloadAttempts && ! cancelRequested; ++attempt)
    {
        if (pastDeadline())
        {
            auto gaveUp = failedDownload ("The converted audio could not be downloaded within "
                                          + describeDuration (timing.downloadTimeLimitMs));
            gaveUp.timedOut = true;
            return gaveUp;
        }

        if (getSession().csrfToken.isEmpty())
        {
            logWithTimestamp ("CSRF token is missing, cannot proceed with download.");
            break;
        }

        logWithTimestamp ("Attempt " + juce::String (attempt) + " to download recording.");

        auto result = downloadAttempt (convertedId, voiceName, progressUnlessCancelled, maxBytes);

        if (result.succeeded())
        {
            logWithTimestamp ("Download successful on attempt " + juce::String (attempt));
            return result;
        }

        if (result.fileUnwritable || result.tooLarge)
            return result;

        if (pastDeadline())
            continue;   // says so at the top of the loop

        if (result.stalledAfterBytes >= 0)
        {
            logWithTimestamp ("Attempt " + juce::String (attempt) + ": stalled after " + juce::String (result.stalledAfterBytes) + " bytes");
        }
        else
        {
            if (result.httpStatus == 200)
                logWithTimestamp ("Received HTTP 200 but no data was returned on attempt " + juce::String (attempt));

            logWithTimestamp ("Attempt " + juce::String (attempt) + ": Failed with status code: " + juce::String (result.httpStatus));
        }
        if (! cancelRequested)
            std::this_thread::sleep_for (std::chrono::milliseconds (timing.downloadPauseMs));
    }

    logWithTimestamp ("Failed to download after " + juce::String (maxDownloadAttempts)
                      + " attempts or download was cancelled.");
    return {};
}

} // namespace lumvarella
