/*
 * Keeps the standard tick box and text, and adds only a focus outline on top.
 */
#include "style/ToggleButtonLookAndFeel.h"
#include "style/Palette.h"

namespace lumvarella
{

void ToggleButtonLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                                bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    juce::LookAndFeel_V4::drawToggleButton (g, button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    // False means only the button's own focus counts, not a child's.
    if (button.hasKeyboardFocus (false))
    {
        g.setColour (palette::highlight);
        g.drawRoundedRectangle (palette::getOutlineBounds (button.getWidth(), button.getHeight()), 4.0f, 1.0f);
    }
}

} // namespace lumvarella
