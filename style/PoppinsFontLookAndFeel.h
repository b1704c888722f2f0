#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumvarella
{

/** Resolves every font to one of the five embedded Poppins faces by its style
    name. Installed as the default look-and-feel, it makes every text in the
    window Poppins, whatever typeface name a font carries.
*/
class PoppinsFontLookAndFeel : public juce::LookAndFeel_V4
{
public:
    PoppinsFontLookAndFeel();

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

private:
    juce::Typeface::Ptr regularTypeface, boldTypeface, lightTypeface, mediumTypeface, semiBoldTypeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PoppinsFontLookAndFeel)
};

} // namespace lumvarella
