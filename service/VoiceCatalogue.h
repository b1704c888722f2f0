#pragma once

#include "service/NamedItem.h"

namespace lumvarella
{

struct Accent
{
    juce::String id;
    juce::String name;
};

struct Voice
{
    int index = 0;      // position in the prepared list, from 1; 0 until numbered
    juce::String id;
    juce::String name;
    juce::String gender;
    juce::String age_group;
    juce::String pitch_group;
    bool available = false;
    std::vector<Accent> accents;
};

/** A page of the catalogue holds at most this many voices. */
constexpr int voicePageSize = 70;

/** A service that ignored "offset" would otherwise be paged forever. */
constexpr int maxVoicePages = 100;

Accent parseAccent (const juce::DynamicObject& accentObject);
Voice parseVoice (const juce::DynamicObject& voiceObject);

/** A Voice for every object entry of a "list" array, in order. */
std::vector<Voice> toVoices (const juce::var& list);

/** The catalogue's available voices that have an accent, numbered from 1. */
std::vector<Voice> loadVoices (const juce::var& catalogue);

/** The values a voice filter can take, "any" first: the catalogue's vocabulary. */
const juce::StringArray& getGenderChoices();
const juce::StringArray& getAgeChoices();
const juce::StringArray& getPitchGroupChoices();

/** The voices whose gender, age group and pitch group match; "any" matches all. */
std::vector<Voice> filterVoices (const std::vector<Voice>& voices,
                                 const juce::String& gender,
                                 const juce::String& ageGroup,
                                 const juce::String& pitchGroup);

/** A copy of the voice with that index, or an empty voice. */
Voice findVoiceByIndex (const std::vector<Voice>& voices, int index);

} // namespace lumvarella
