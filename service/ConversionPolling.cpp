#include "service/ServiceClient.h"
#include "service/RequestLayer.h"
#include "storage/ApplicationLog.h"

#include <thread>

namespace lumvarella
{
namespace
{
    constexpr int nominalSecondsPerAttempt = 5;

    /** What one listing said about the ordered voice's conversion. */
    struct PollOutcome
    {
        enum class Kind { running, done, failed } kind = Kind::running;
        juce::String text;   // the converted id, or the failure message
    };

    PollOutcome evaluateListing (const juce::var& answer, const juce::String& voiceId, int attempt)
    {
        const auto* object = answer.getDynamicObject();

        if (answer.isVoid() || ! (object != nullptr || answer.isArray()))
        {
            logWithTimestamp ("Failed to retrieve conversion status on attempt " + juce::String (attempt));
            return {};
        }

        if (object == nullptr || ! object->hasProperty ("list"))
        {
            logWithTimestamp ("Invalid response format on attempt " + juce::String (attempt));
            return {};
        }

        const auto* list = object->getProperty ("list").getArray();

        if (list == nullptr)
        {
            logWithTimestamp ("No conversions found in response on attempt " + juce::String (attempt));
            return {};
        }

        for (const auto& conversion : *list)
        {
            if (conversion["voice_id"].toString() != voiceId)
                continue;

            const auto state = conversion["state"].toString().toLowerCase();
            const auto error = conversion["error"].toString();
            logWithTimestamp ("Conversion state: " + state + ", error: " + error);

            if (state == "error")
                return { PollOutcome::Kind::failed, error.isNotEmpty() ? error : juce::String ("Conversion failed") };

            if (state == "done")
            {
                const auto id = conversion["id"].toString();
                logWithTimestamp ("Conversion ready after " + juce::String (attempt * nominalSecondsPerAttempt)
                                  + " seconds! ID: " + id);
                return { PollOutcome::Kind::done, id };
            }
        }

        logWithTimestamp ("Conversion still in progress... (waiting 5 seconds before next check)");
        return {};
    }
} // namespace

juce::String ServiceClient::pollConversion (const juce::String& recordingId, const juce::String& voiceId,
                                            const std::atomic<bool>& cancelRequested)
{
    logWithTimestamp ("Initiating request to retrieve conversions for recording ID: " + recordingId
                      + " and voice ID: " + voiceId);

    const auto address = juce::URL (endpoints.conversions).withParameter ("original_id", recordingId);

    for (int attempt = 1; attempt <= maxPollAttempts && ! cancelRequested; ++attempt)
    {
        logWithTimestamp ("Checking conversion status: Attempt " + juce::String (attempt) + " of "
                          + juce::String (maxPollAttempts) + " (elapsed time: "
                          + juce::String (attempt * nominalSecondsPerAttempt) + " seconds)");

        const auto outcome = evaluateListing (sendJsonRequest (address, buildRequestHeaders (getSession(), Exchange::json), "GET", {}), voiceId, attempt);

        if (outcome.kind == PollOutcome::Kind::done)
            return outcome.text;

        if (outcome.kind == PollOutcome::Kind::failed)
        {
            logWithTimestamp ("Conversion failed: " + outcome.text);
            status.fail (outcome.text);
            return {};
        }

        if (attempt < maxPollAttempts)
            for (int slice = 0; slice < pollWaitSlices && ! cancelRequested; ++slice)
                std::this_thread::sleep_for (std::chrono::milliseconds (timing.pollWaitSliceMs));
    }

    if (cancelRequested)
        logWithTimestamp ("Conversion polling cancelled by user.");
    else
        logWithTimestamp ("Conversion did not complete within the timeout period ("
                          + juce::String (maxPollAttempts * nominalSecondsPerAttempt) + " seconds)");

    return {};
}

} // namespace lumvarella
