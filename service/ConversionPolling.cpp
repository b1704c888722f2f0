/*
 * Polls the service's conversion listing for one recording until the entry for the given voice is
 * done or failed, the attempts run out, or the caller cancels. interpretConversionListing judges
 * each listing. A failure is also written to the shared status so the window can show its text.
 * Empty text comes back for failure, timeout and cancellation alike.
 */
#include "service/AnswerInterpreters.h"
#include "service/ServiceClient.h"
#include "service/RequestLayer.h"
#include "storage/ApplicationLog.h"

#include <thread>

namespace lumvarella
{

juce::String ServiceClient::pollConversion (const juce::String& recordingId, const juce::String& voiceId,
                                            const std::atomic<bool>& cancelRequested)
{
    logWithTimestamp ("Initiating request to retrieve conversions for recording ID: " + recordingId
                      + " and voice ID: " + voiceId);

    const auto address = juce::URL (endpoints.conversions).withParameter ("original_id", recordingId);

    for (int attempt = 1; attempt <= maxPollAttempts && ! cancelRequested; ++attempt)
    {
        // The elapsed time shown is nominal, attempt times nominalSecondsPerPoll, not measured.
        // Attempt 3 at 5 seconds per poll logs 15 seconds.
        logWithTimestamp ("Checking conversion status: Attempt " + juce::String (attempt) + " of "
                          + juce::String (maxPollAttempts) + " (elapsed time: "
                          + juce::String (attempt * nominalSecondsPerPoll) + " seconds)");

        const auto listing = exchangeJson (address, getSession(), "GET", {}, &cancelRequested).value;
        const auto outcome = interpretConversionListing (listing, voiceId, attempt);

        if (outcome.kind == ListingOutcome::Kind::done)
            return outcome.text;

        if (outcome.kind == ListingOutcome::Kind::failed)
        {
            logWithTimestamp ("Conversion failed: " + outcome.text);
            status.fail (outcome.text);
            return {};
        }

        // The wait is split into pollWaitSlices short sleeps so a cancel is seen within one slice.
        // The last attempt skips the wait, since the loop ends right after it.
        if (attempt < maxPollAttempts)
            for (int slice = 0; slice < pollWaitSlices && ! cancelRequested; ++slice)
                std::this_thread::sleep_for (std::chrono::milliseconds (timing.pollWaitSliceMs));
    }

    // Both endings here return empty text, like a failure, so callers tell them apart only through
    // the log.
    if (cancelRequested)
        logWithTimestamp ("Conversion polling cancelled by user.");
    else
        logWithTimestamp ("Conversion did not complete within the timeout period ("
                          + juce::String (maxPollAttempts * nominalSecondsPerPoll) + " seconds)");

    return {};
}

} // namespace lumvarella
