/*
 * Builds and sends the service's JSON exchanges and turns each answer into a status and a JSON
 * value. exchangeJsonAnswer turns the headers into text with headersToString, hands the request to
 * sendHttpRequest, and reads the body through readJsonAnswerBody. That in turn relies on
 * parseJsonAnswer to refuse invalid UTF-8 or hazardous JSON before JUCE parses it. Every failure
 * becomes a one-member object under "error" or "detail", which JsonAnswer::describeProblem later
 * turns into a message; sendJsonRequest is the same exchange without the status.
 */
#include "service/RequestLayer.h"
#include "service/Endpoints.h"
#include "storage/ApplicationLog.h"
#include "storage/Utf8Text.h"

#include <utility>

namespace lumvarella
{

// For example, a Cookie of a=1 set before a referer of plugin gives "Cookie: a=1\nreferer:
// plugin\n", the text form sendHttpRequest takes.
juce::String headersToString (const juce::StringPairArray& headers)
{
    juce::String text;

    for (int i = 0; i < headers.size(); ++i)
        text << headers.getAllKeys()[i] << ": " << headers.getAllValues()[i] << "\n";

    return text;
}

juce::String toJsonBody (juce::DynamicObject::Ptr body)
{
    return juce::JSON::toString (juce::var (body.get()));
}

juce::var makeObjectWith (const juce::Identifier& member, const juce::var& value)
{
    auto object = new juce::DynamicObject();
    object->setProperty (member, value);
    return juce::var (object);
}

juce::var parseJsonAnswer (const juce::String& text)
{
    // The raw bytes are checked first, so text that is not valid UTF-8 comes back void, the same
    // as text that is not JSON.
    if (! isStrictUtf8 (text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return {};

    // JUCE's parser recurses once per level and reads integers into 64 bits
    // unchecked: a hostile answer must not use up the stack or overflow.
    if (const auto hazard = findJsonHazard (text); hazard.isNotEmpty())
    {
        logWithTimestamp ("Refusing an answer with " + hazard + ".");
        return {};
    }

    return juce::JSON::parse (text);
}

juce::var readJsonAnswerBody (const juce::String& text)
{
    auto parsed = parseJsonAnswer (text);

    if (parsed.isVoid())
        return makeObjectWith ("error", "Invalid response format");

    return parsed;
}

bool JsonAnswer::isListing() const
{
    return statusCode == 200 && isJsonObject (value) && value["list"].isArray();
}

juce::String JsonAnswer::describeProblem() const
{
    const auto textOf = [this] (const char* member)
    {
        const auto text = value[member];
        return text.isString() ? text.toString() : juce::String();
    };

    // A "detail" comes first, then any status other than 0 or 200, then an "error": a 404 with
    // {"error":"x"} reads "Request failed (HTTP 404)", while a 200 carrying {"error":"x"} reads
    // "x".
    if (const auto detail = textOf ("detail"); detail.isNotEmpty())
        return detail;

    if (statusCode != 0 && statusCode != 200)
        return "Request failed (HTTP " + juce::String (statusCode) + ")";

    if (const auto error = textOf ("error"); error.isNotEmpty())
        return error;

    return "The service's answer was not the listing asked for.";
}

JsonAnswer exchangeJsonAnswer (const juce::URL& address,
                               const juce::StringPairArray& headers,
                               const juce::String& method,
                               const juce::String& body,
                               const TransferProgress& keepGoing,
                               int maxTotalMs)
{
    const juce::MemoryBlock postBody (body.toRawUTF8(), body.getNumBytesAsUTF8());
    // The body block is built for every method but passed only for "POST"; any other method goes
    // out with no body.
    const auto answer = sendHttpRequest (address, headersToString (headers), method == "POST" ? &postBody : nullptr,
                                         serviceConnectionTimeoutMs, defaultMaxAnswerBytes, keepGoing, maxTotalMs);

    // A broken-off answer reports status 0 even when a status arrived, so isListing fails on it
    // and the status text travels inside the "detail" member instead.
    if (! answer.complete)
    {
        logWithTimestamp ("HTTP Request failed! Status Code: " + juce::String (answer.statusCode));

        if (! answer.answered)
            return { 0, makeObjectWith ("error", "Failed to connect to server") };

        return { 0, makeObjectWith ("detail", "Request failed (HTTP " + juce::String (answer.statusCode) + ")") };
    }

    logWithTimestamp ("HTTP Request completed with status code: " + juce::String (answer.statusCode));

    // Said as it is: an empty answer is neither a format nor a connection problem.
    if (answer.bodyBytes == 0)
        return { answer.statusCode, makeObjectWith ("error", "The service's answer was empty (HTTP " + juce::String (answer.statusCode) + ")") };

    return { answer.statusCode, readJsonAnswerBody (answer.body) };
}

juce::var sendJsonRequest (const juce::URL& address,
                           const juce::StringPairArray& headers,
                           const juce::String& method,
                           const juce::String& body,
                           const TransferProgress& keepGoing,
                           int maxTotalMs)
{
    return exchangeJsonAnswer (address, headers, method, body, keepGoing, maxTotalMs).value;
}

} // namespace lumvarella
