#pragma once

#include <juce_core/juce_core.h>

namespace lumvarella
{

/** An HTTP answer with every one of its headers. */
struct PostAnswer
{
    bool answered = false;              // false when no HTTP answer arrived at all
    int statusCode = 0;
    juce::StringPairArray headers { true };
    juce::String body;
};

/**
    Posts a body the way juce::URL does on this platform (same curl options:
    connection time-out that is also a stall limit, no redirects), but keeps
    every response header. JUCE 7.0.5's curl back end loses the first header
    of each answer, which would drop a session cookie sent first.

    Repeated headers are merged with a comma, as JUCE merges them.
*/
PostAnswer postKeepingAllHeaders (const juce::URL& address,
                                  const juce::String& extraHeaders,
                                  const juce::MemoryBlock& postData,
                                  int connectionTimeoutMs);

} // namespace lumvarella
