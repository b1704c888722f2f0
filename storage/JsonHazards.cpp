#include "storage/JsonHazards.h"

#include <utility>

namespace lumvarella
{

juce::String findJsonHazard (const juce::String& text)
{
    // Mirrors what JUCE's parser accepts: strings in either quote, and after a
    // minus sign it takes the next character as a digit whatever it is. It reads
    // a number's integer part into 64 bits and its exponent into an int, both
    // unchecked; the fraction goes to a reader that takes any length.
    enum class InNumber { no, integerPart, fraction, exponent };

    auto inNumber = InNumber::no;
    int depth = 0, digits = 0;
    juce::juce_wchar quote = 0;
    bool escaped = false, afterMinusSign = false;

    for (auto c : text)
    {
        if (quote != 0)
        {
            if (escaped)            escaped = false;
            else if (c == '\\')     escaped = true;
            else if (c == quote)    quote = 0;
            continue;
        }

        if (juce::CharacterFunctions::isWhitespace (c))
        {
            inNumber = InNumber::no;
            continue;
        }

        if (std::exchange (afterMinusSign, false) && ! juce::CharacterFunctions::isDigit (c))
            return "a minus sign without a number";

        if (juce::CharacterFunctions::isDigit (c))
        {
            if (inNumber == InNumber::no)
            {
                inNumber = InNumber::integerPart;
                digits = 0;
            }

            if (inNumber == InNumber::integerPart && ++digits > maxJsonDigits)
                return "a number of more than " + juce::String (maxJsonDigits) + " digits";

            if (inNumber == InNumber::exponent && (digits > 0 || c != '0') && ++digits > maxJsonExponentDigits)
                return "an exponent of more than " + juce::String (maxJsonExponentDigits) + " digits";

            continue;
        }

        const bool signOfExponent = (c == '+' || c == '-') && inNumber == InNumber::exponent && digits == 0;

        if (c == '.' && inNumber == InNumber::integerPart)
        {
            inNumber = InNumber::fraction;
        }
        else if ((c == 'e' || c == 'E') && (inNumber == InNumber::integerPart || inNumber == InNumber::fraction))
        {
            inNumber = InNumber::exponent;
            digits = 0;
        }
        else if (! signOfExponent)
        {
            inNumber = InNumber::no;
            afterMinusSign = (c == '-');
        }

        if (c == '"' || c == '\'')
            quote = c;
        else if ((c == '[' || c == '{') && ++depth > maxJsonNesting)
            return "nesting more than " + juce::String (maxJsonNesting) + " levels deep";
        else if (c == ']' || c == '}')
            --depth;
    }

    // The text ends (or holds a NUL, where juce::String's characters end)
    // right after a minus sign: the parser would read that end as a digit
    // and go on reading beyond it, where nothing above has looked.
    if (afterMinusSign)
        return "a minus sign without a number";

    return {};
}

} // namespace lumvarella
