/*
 * Turns the service's voice listing into Voice records and gathers that listing page by page.
 * getAllVoices requests pages until a short or empty page, a failure or maxVoicePages, and wraps
 * all it gathered under "list". loadVoices then parses that list, drops voices that are
 * unavailable or have no accents, and numbers the rest from 1. findVoiceByIndex looks voices up by
 * that number, and filterVoices keeps those matching every criterion, "any" matching all.
 */
#include "service/VoiceCatalogue.h"
#include "service/RequestLayer.h"
#include "service/ServiceClient.h"
#include "storage/ApplicationLog.h"

#include <algorithm>

namespace lumvarella
{

Accent parseAccent (const juce::DynamicObject& accentObject)
{
    Accent accent;
    accent.id = getMemberText (accentObject, "id");

    const auto* info = accentObject.getProperty ("info").getDynamicObject();
    // An accent without an info object is named "Unknown".
    accent.name = info != nullptr ? getMemberText (*info, "name") : juce::String ("Unknown");
    return accent;
}

Voice parseVoice (const juce::DynamicObject& voiceObject)
{
    Voice voice;
    voice.id          = getMemberText (voiceObject, "id");
    voice.name        = getMemberText (voiceObject, "name");
    voice.gender      = getMemberText (voiceObject, "gender");
    voice.age_group   = getMemberText (voiceObject, "age_group");
    voice.pitch_group = getMemberText (voiceObject, "pitch_group");
    // A missing "available" converts to false, so such a voice is later dropped.
    voice.available   = static_cast<bool> (voiceObject.getProperty ("available"));

    if (const auto* accents = voiceObject.getProperty ("accents").getArray())
        for (const auto& entry : *accents)
            if (const auto* accentObject = entry.getDynamicObject())
                voice.accents.push_back (parseAccent (*accentObject));

    return voice;
}

const juce::StringArray& getGenderChoices()
{
    // Each choice list starts with "any", the value filterVoices treats as matching everything.
    static const juce::StringArray choices { "any", "male", "female" };
    return choices;
}

const juce::StringArray& getAgeChoices()
{
    static const juce::StringArray choices { "any", "child", "young", "adult", "senior" };
    return choices;
}

const juce::StringArray& getPitchGroupChoices()
{
    static const juce::StringArray choices { "any", "low", "mid", "high" };
    return choices;
}

std::vector<Voice> toVoices (const juce::var& list)
{
    std::vector<Voice> voices;

    if (const auto* entries = list.getArray())
        for (const auto& entry : *entries)
            if (const auto* object = entry.getDynamicObject())
                voices.push_back (parseVoice (*object));

    return voices;
}

std::vector<Voice> loadVoices (const juce::var& catalogue)
{
    // A missing "list" gives no array, so the result is empty.
    auto voices = toVoices (catalogue.getProperty ("list", {}));

    voices.erase (std::remove_if (voices.begin(), voices.end(),
                                  [] (const Voice& v) { return ! v.available || v.accents.empty(); }),
                  voices.end());

    // Numbers are given after filtering, so they run 1 to n without gaps: of five voices with the
    // second dropped, the other four get 1 to 4.
    for (size_t i = 0; i < voices.size(); ++i)
        voices[i].index = (int) i + 1;

    return voices;
}

std::vector<Voice> filterVoices (const std::vector<Voice>& voices,
                                 const juce::String& gender,
                                 const juce::String& ageGroup,
                                 const juce::String& pitchGroup)
{
    const auto matches = [] (const juce::String& filter, const juce::String& value)
    {
        // An exact, case-sensitive match: "Male" does not match "male".
        return filter == "any" || filter == value;
    };

    std::vector<Voice> passing;

    for (const auto& voice : voices)
        if (matches (gender, voice.gender) && matches (ageGroup, voice.age_group) && matches (pitchGroup, voice.pitch_group))
            passing.push_back (voice);

    return passing;
}

Voice findVoiceByIndex (const std::vector<Voice>& voices, int index)
{
    const auto found = std::find_if (voices.begin(), voices.end(), [index] (const Voice& v) { return v.index == index; });
    // A default Voice is returned when no voice has that number.
    return found != voices.end() ? *found : Voice();
}

//==============================================================================
juce::var ServiceClient::getAllVoices()
{
    logWithTimestamp ("Initiating request to retrieve all available voices.");

    juce::Array<juce::var> collected;
    int offset = 0;

    for (int page = 0;; ++page)
    {
        // The page cap bounds the number of requests; what was gathered is kept.
        if (page == maxVoicePages)
        {
            logWithTimestamp ("Stopped retrieving voices after " + juce::String (maxVoicePages)
                              + " pages; keeping the voices retrieved so far.");
            break;
        }

        const auto address = juce::URL (endpoints.voices)
                                 .withParameter ("limit", juce::String (voicePageSize))
                                 .withParameter ("offset", juce::String (offset));

        const auto listing = exchangeJson (address, getSession());

        if (! listing.isListing())
        {
            recordListingProblem (isJsonObject (listing.value)
                                      ? "Response does not contain a valid list of voices."
                                      : "Failed to retrieve voices for offset " + juce::String (offset),
                                  listing);

            // Later pages that fail keep what was gathered; a first one that fails is no catalogue.
            if (page == 0)
                return {};

            break;
        }

        const auto* list = listing.value.getProperty ("list", {}).getArray();

        const auto count = list->size();

        if (count == 0)
            break;

        collected.addArray (*list);

        // A page shorter than voicePageSize is taken as the last one. A full page leads to one
        // more request, which may come back empty.
        if (count < voicePageSize)
        {
            logWithTimestamp ("Retrieved final batch (offset " + juce::String (offset) + ") with "
                              + juce::String (count) + " voices.");
            break;
        }

        logWithTimestamp ("Successfully retrieved batch (offset " + juce::String (offset) + ") with "
                          + juce::String (count) + " voices.");
        // Only full pages reach this point, so the offset moves by a whole page.
        offset += voicePageSize;
    }

    // The pages are wrapped in the same shape as one listing, so loadVoices can read it through
    // "list".
    const auto catalogue = makeObjectWith ("list", collected);
    logWithTimestamp ("Successfully retrieved all available voices. Total count: " + juce::String (collected.size()));
    return catalogue;
}

} // namespace lumvarella
