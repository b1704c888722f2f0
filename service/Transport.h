#pragma once

#include <juce_core/juce_core.h>

namespace lumvarella
{

/** The service's connection time-out; curl also treats it as a stall limit. */
constexpr int serviceConnectionTimeoutMs = 30000;

/** True when a request may go to this address, logging why when it may not. */
bool checkServiceAddress (const juce::URL& address);

/** What one exchange brought back. */
struct HttpAnswer
{
    bool answered = false;              // false when no HTTP answer arrived at all
    bool complete = false;              // the whole body arrived
    int statusCode = 0;
    juce::StringPairArray headers { true };
    juce::String body;                  // empty unless it is valid UTF-8
};

/**
    Sends one request through libcurl: a POST carrying postBody when one is
    given, otherwise a GET; the header lines in the order given (curl adds
    Host, its User-Agent and Accept, and for a POST its form content type
    unless a header names another); the connection time-out, which is also a
    stall limit; no redirects followed. Every answer header is kept (JUCE
    7.0.5's curl back end loses the first one, which may be the session
    cookie); repeated headers are merged with a comma, as JUCE merges them.

    Addresses that checkServiceAddress refuses are never contacted. Any
    thread may call it: every call has a connection of its own.
*/
HttpAnswer sendHttpRequest (const juce::URL& address,
                            const juce::String& headerText,
                            const juce::MemoryBlock* postBody,
                            int timeoutMs = serviceConnectionTimeoutMs);

} // namespace lumvarella
