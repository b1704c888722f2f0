/*
 * Turns answers from the conversion service, already parsed into juce::var, into outcomes the
 * caller acts on: whether an order was accepted or refused, the state of one voice's conversion in
 * a listing, and the ids that a listing or a creation answer holds. Nothing here keeps state
 * between calls. Each order outcome goes through refused or accepted, so every call to
 * interpretOrderAnswer writes exactly one log line before it returns.
 */
#include "service/AnswerInterpreters.h"
#include "storage/ApplicationLog.h"

namespace lumvarella
{
namespace
{
    // Logs logLine and returns message for the user. Only empty or all-space text is replaced; any
    // other text is kept untrimmed.
    OrderResult refused (const juce::String& logLine, const juce::String& message)
    {
        logWithTimestamp (logLine);

        // A refusal without words must still tell the user something.
        return { false, message.trim().isNotEmpty() ? message : juce::String ("Voice conversion failed") };
    }

    OrderResult accepted (const juce::String& logLine)
    {
        logWithTimestamp (logLine);
        return { true, {} };
    }

    bool hasNonVoid (const juce::DynamicObject& object, const juce::Identifier& member)
    {
        return object.hasProperty (member) && ! object.getProperty (member).isVoid();
    }

    /** The "list" array of a listing answer, or nullptr. */
    const juce::Array<juce::var>* getList (const juce::var& answer)
    {
        // getProperty gives the empty default when the answer is not an object, and getArray gives
        // nullptr for anything that is not an array, so both cases come out as nullptr.
        return answer.getProperty ("list", {}).getArray();
    }
} // namespace

OrderResult interpretOrderAnswer (const juce::var& answer)
{
    // An array answer is judged by its first entry alone. An entry with neither error nor id falls
    // through to the unexpected-format refusal below.
    if (const auto* array = answer.getArray(); array != nullptr && ! array->isEmpty())
    {
        if (const auto* first = array->getFirst().getDynamicObject())
        {
            if (hasNonVoid (*first, "error"))
            {
                const auto error = first->getProperty ("error").toString();
                return refused ("Order failed with error: " + error, error);
            }

            if (first->hasProperty ("id"))
                return accepted ("Order posted successfully with ID: " + first->getProperty ("id").toString());
        }
    }
    else if (const auto* object = answer.getDynamicObject())
    {
        const auto text = [object] (const char* member) { return object->getProperty (member).toString(); };

        // First match wins: an answer holding both error and id is refused. Here error counts even
        // when it is void.
        if (object->hasProperty ("error"))
            return refused ("Order failed with error: " + text ("error"), text ("error"));

        if (object->hasProperty ("detail"))
            return refused ("Order failed with detail: " + text ("detail"), text ("detail"));

        // For example, {"status":"success"} on its own is accepted and logs no ID.
        if (object->hasProperty ("id") || (object->hasProperty ("status") && text ("status") == "success"))
            return accepted ("Order posted successfully"
                             + (object->hasProperty ("id") ? " with ID: " + text ("id") : juce::String()));

        if (object->hasProperty ("message"))
        {
            const auto message = text ("message");
            const auto line = "Order response contains message: " + message;

            // contains is case-sensitive: "Order submitted" is accepted, and "Queue full" is
            // refused with that text.
            if (message.contains ("success") || message.contains ("submitted"))
                return accepted (line);

            return refused (line, message);
        }
    }

    return refused ("Failed to post order: Invalid or unexpected response format",
                    "Failed to process the order response. Please try again.");
}

ListingOutcome interpretConversionListing (const juce::var& answer, const juce::String& voiceId, int attempt)
{
    const auto* object = answer.getDynamicObject();

    // Every early return gives the running outcome, so the caller keeps polling.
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

    // A matching entry in neither the error nor the done state does not end the loop, so a later
    // entry for the same voice can still decide.
    for (const auto& conversion : *list)
    {
        if (conversion["voice_id"].toString() != voiceId)
            continue;

        const auto state = conversion["state"].toString().toLowerCase();
        const auto error = conversion["error"].toString();
        logWithTimestamp ("Conversion state: " + state + ", error: " + error);

        if (state == "error")
            return { ListingOutcome::Kind::failed, error.isNotEmpty() ? error : juce::String ("Conversion failed") };

        if (state == "done")
        {
            const auto id = conversion["id"].toString();
            // The time is nominal: attempt 3 logs 15 seconds, whatever the real gaps between polls
            // were.
            logWithTimestamp ("Conversion ready after " + juce::String (attempt * nominalSecondsPerPoll)
                              + " seconds! ID: " + id);
            return { ListingOutcome::Kind::done, id };
        }
    }

    logWithTimestamp ("Conversion still in progress... (waiting 5 seconds before next check)");
    return {};
}

std::optional<juce::String> findFirstListedId (const juce::var& answer)
{
    const auto* list = getList (answer);

    if (list == nullptr || list->isEmpty())
        return std::nullopt;

    const auto* first = list->getFirst().getDynamicObject();

    // A first entry without id gives nullopt even when later entries have one.
    if (first == nullptr || ! first->hasProperty ("id"))
        return std::nullopt;

    return first->getProperty ("id").toString();
}

bool hasListedEntries (const juce::var& answer)
{
    const auto* list = getList (answer);
    return list != nullptr && ! list->isEmpty();
}

juce::String findCreatedId (const juce::var& answer)
{
    // An array answer gives empty text, as an object without id does.
    const auto* object = answer.getDynamicObject();
    return object != nullptr && object->hasProperty ("id") ? object->getProperty ("id").toString() : juce::String();
}

} // namespace lumvarella
