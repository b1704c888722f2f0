/*
 * Loads the five embedded Poppins faces once, when the look-and-feel is made. Every typeface
 * request is then answered by the font's style name alone, so no font falls through to a system
 * typeface.
 */
#include "style/PoppinsFontLookAndFeel.h"

#include <BinaryData.h>

namespace lumvarella
{

PoppinsFontLookAndFeel::PoppinsFontLookAndFeel()
    : regularTypeface  (juce::Typeface::createSystemTypefaceFor (BinaryData::PoppinsRegular_ttf,  BinaryData::PoppinsRegular_ttfSize)),
      boldTypeface     (juce::Typeface::createSystemTypefaceFor (BinaryData::PoppinsBold_ttf,     BinaryData::PoppinsBold_ttfSize)),
      lightTypeface    (juce::Typeface::createSystemTypefaceFor (BinaryData::PoppinsLight_ttf,    BinaryData::PoppinsLight_ttfSize)),
      mediumTypeface   (juce::Typeface::createSystemTypefaceFor (BinaryData::PoppinsMedium_ttf,   BinaryData::PoppinsMedium_ttfSize)),
      semiBoldTypeface (juce::Typeface::createSystemTypefaceFor (BinaryData::PoppinsSemiBold_ttf, BinaryData::PoppinsSemiBold_ttfSize))
{
}

juce::Typeface::Ptr PoppinsFontLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    const auto style = font.getTypefaceStyle();

    // Style names are matched exactly and case-sensitively; "Semi Bold" and "SemiBold" both reach
    // the same face.
    if (style == "Bold")                              return boldTypeface;
    if (style == "Light")                             return lightTypeface;
    if (style == "Medium")                            return mediumTypeface;
    if (style == "Semi Bold" || style == "SemiBold")  return semiBoldTypeface;

    // Any other style, such as "Regular", "Italic" or "Bold Italic", falls back to the regular
    // face.
    return regularTypeface;
}

} // namespace lumvarella
