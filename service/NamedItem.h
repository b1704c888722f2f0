#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace lumvarella
{

/** A project, folder or calibration as the selectors show it. */
struct NamedItem
{
    juce::String id;
    juce::String name;
};

/** The text form of a member, empty when it is missing. */
juce::String getMemberText (const juce::DynamicObject& object, const juce::Identifier& member);

NamedItem parseNamedItem (const juce::DynamicObject& object);

/** Every object entry of a "list" array, in order; nothing for a non-array. */
std::vector<NamedItem> toNamedItems (const juce::var& list);

} // namespace lumvarella
