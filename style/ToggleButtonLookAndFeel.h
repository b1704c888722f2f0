#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumvarella
{

/** The standard tick box and text, outlined in the highlight while the toggle
    has the keyboard focus, as the window's other controls are. */
class ToggleButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ToggleButtonLookAndFeel() = default;

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToggleButtonLookAndFeel)
};

} // namespace lumvarella
