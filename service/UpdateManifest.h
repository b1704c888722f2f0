#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <optional>

namespace lumvarella
{

/** GETs the published-version manifest through the service transport (no
    redirects, the connection time-out, plain http only to loopback): the
    text of a whole 200 answer of at most maxBytes, nothing otherwise; the
    request stops within a fraction of a second once the flag is raised. */
std::optional<juce::String> readUpdateManifest (const juce::URL& manifest, size_t maxBytes,
                                                const std::atomic<bool>* stop = nullptr);

} // namespace lumvarella
