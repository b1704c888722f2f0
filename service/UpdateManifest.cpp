/*
 * Fetches the update manifest as a GET with the usual connection time-out and the caller's size
 * cap, a raised flag turning into a stopped transfer; only a complete 200 answer gives text.
 */
#include "service/UpdateManifest.h"
#include "service/Transport.h"

namespace lumvarella
{

std::optional<juce::String> readUpdateManifest (const juce::URL& manifest, size_t maxBytes, const std::atomic<bool>* stop)
{
    const auto keepGoing = [stop] (juce::int64, juce::int64) { return stop == nullptr || ! stop->load(); };
    const auto answer = sendHttpRequest (manifest, {}, nullptr, serviceConnectionTimeoutMs, maxBytes, keepGoing);

    if (! answer.complete || answer.statusCode != 200)
        return std::nullopt;

    return answer.body;
}

} // namespace lumvarella
