/*
 * Turns JSON answers into id and name pairs. toNamedItems walks an array, skips entries that are
 * not objects, and reads each member as text.
 */
#include "service/NamedItem.h"

namespace lumvarella
{

juce::String getMemberText (const juce::DynamicObject& object, const juce::Identifier& member)
{
    // A numeric id becomes its decimal text, and a missing member gives empty text.
    return object.hasProperty (member) ? object.getProperty (member).toString() : juce::String();
}

NamedItem parseNamedItem (const juce::DynamicObject& object)
{
    return { getMemberText (object, "id"), getMemberText (object, "name") };
}

std::vector<NamedItem> toNamedItems (const juce::var& list)
{
    std::vector<NamedItem> items;

    // Anything other than an array yields an empty vector.
    if (const auto* entries = list.getArray())
        for (const auto& entry : *entries)
            if (const auto* object = entry.getDynamicObject())
                items.push_back (parseNamedItem (*object));

    return items;
}

} // namespace lumvarella
