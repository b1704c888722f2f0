#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace lumvarella
{

/** The outcome of posting a conversion order. */
struct OrderResult
{
    bool success = false;
    juce::String message;    // empty on success, otherwise the text shown to the user
};

/** Judges the service's answer to an order by eight rules, first match wins:
    an error or detail refuses it with that text ("Voice conversion failed"
    when the text is empty), an id, a "success" status or a message that says
    it was submitted accepts it, and anything else is an unexpected format.
    Logs the line that goes with the rule.
*/
OrderResult interpretOrderAnswer (const juce::var& answer);

/** The seconds one poll of a conversion stands for in the log. */
constexpr int nominalSecondsPerPoll = 5;

/** What one listing of a recording's conversions said about the ordered voice. */
struct ListingOutcome
{
    enum class Kind { running, done, failed } kind = Kind::running;
    juce::String text;   // the converted id, or the failure message
};

/** Reads a conversions listing for the voice's conversion: done (in any
    case) gives its id, "error" its message; anything unusable or still
    running means polling goes on. Logs what it found, naming the attempt. */
ListingOutcome interpretConversionListing (const juce::var& answer, const juce::String& voiceId, int attempt);

/** The "id" of a listing's first entry, when it has one. */
std::optional<juce::String> findFirstListedId (const juce::var& answer);

/** True when the answer's "list" holds at least one entry. */
bool hasListedEntries (const juce::var& answer);

/** The text form of a creation answer's "id"; empty when it has none or is
    not an object. */
juce::String findCreatedId (const juce::var& answer);

} // namespace lumvarella
