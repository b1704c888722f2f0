#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumvarella
{

/** Flat, pill-shaped text buttons; hover and press do not change the drawing. */
class ButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ButtonLookAndFeel() = default;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ButtonLookAndFeel)
};

} // namespace lumvarella
