#pragma once

#include "service/Transport.h"
#include "storage/JsonHazards.h"

namespace lumvarella
{

/** True for a JSON object. (juce::var::isObject is also true for arrays.) */
inline bool isJsonObject (const juce::var& value)     { return value.getDynamicObject() != nullptr; }

/** One "Key: value\n" line per header, in insertion order. */
juce::String headersToString (const juce::StringPairArray& headers);

/** A JSON body in JUCE's default serialisation. */
juce::String toJsonBody (juce::DynamicObject::Ptr body);

/** An object whose only member is the given one. */
juce::var makeObjectWith (const juce::Identifier& member, const juce::var& value);

/**
    Sends one request and returns the parsed JSON answer, whatever its status
    code, or an error object: "error" with "Failed to connect to server" or
    "Invalid response format", or "detail" with "Request failed (HTTP n)"
    when the answer broke off.
    A "POST" carries the body; any other method sends a GET without it.
    Redirects are not followed. An exchange that keepGoing stops or that takes
    longer than maxTotalMs is broken off.
    Reads no shared state, so any thread may call it.
*/
juce::var sendJsonRequest (const juce::URL& address,
                           const juce::StringPairArray& headers,
                           const juce::String& method,
                           const juce::String& body,
                           const TransferProgress& keepGoing = {},
                           int maxTotalMs = maxAnswerTimeMs);

/** A JSON exchange's answer with its status. */
struct JsonAnswer
{
    int statusCode = 0;     // 0 when no answer came whole
    juce::var value;        // as sendJsonRequest returns it

    /** A 200 whose body is an object with a "list" array: only such an
        answer says what the account holds. */
    bool isListing() const;

    /** Why the answer is not what was asked for, in the service's words
        where it gave any: its "detail" or "error", else the status. */
    juce::String describeProblem() const;
};

/** sendJsonRequest, keeping the status. */
JsonAnswer exchangeJsonAnswer (const juce::URL& address,
                               const juce::StringPairArray& headers,
                               const juce::String& method,
                               const juce::String& body,
                               const TransferProgress& keepGoing = {},
                               int maxTotalMs = maxAnswerTimeMs);

/** juce::JSON::parse, after refusing text that is not valid UTF-8 or that
    findJsonHazard warns of; void when the text is not JSON. */
juce::var parseJsonAnswer (const juce::String& text);

/** A whole answer's body as every JSON exchange reads it: its JSON, or
    {"error": "Invalid response format"} when it is not JSON. */
juce::var readJsonAnswerBody (const juce::String& text);

} // namespace lumvarella
