#pragma once

#include <juce_core/juce_core.h>

namespace lumvarella
{

/** Text from outside (answers, stored records) is never nested deeper than
    this, nor holds longer numbers; other text is refused unparsed. */
constexpr int maxJsonNesting = 256;
constexpr int maxJsonDigits = 18;
constexpr int maxJsonExponentDigits = 5;

/** Why JUCE's JSON parser must not be given this text (nesting deeper than
    maxJsonNesting, an integer part of more than maxJsonDigits digits or an
    exponent of more than maxJsonExponentDigits, which it would overflow),
    or empty text. */
juce::String findJsonHazard (const juce::String& text);

} // namespace lumvarella
