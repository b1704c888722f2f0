#include "service/UpdateManifest.h"
#include "service/Transport.h"

namespace lumvarella
{

std::optional<juce::String> readUpdateManifest (const juce::URL& manifest, size_t maxBytes)
{
    const auto answer = sendHttpRequest (manifest, {}, nullptr, serviceConnectionTimeoutMs, maxBytes);

    if (! answer.complete || answer.statusCode != 200)
        return std::nullopt;

    return answer.body;
}

} // namespace lumvarella
