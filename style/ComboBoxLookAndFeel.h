#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumvarella
{

/** Rounded dark selectors with a small violet arrow, and their pop-up lists. */
class ComboBoxLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ComboBoxLookAndFeel() = default;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;

    /** A selector's text in the selector's font, made smaller down to
        minimumTextHeight where squeezing it alone would not let the whole
        name fit; a name too long even then keeps the usual size. */
    juce::Font getLabelFont (juce::Label&) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;

    static constexpr float minimumTextHeight = 10.0f;

    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComboBoxLookAndFeel)
};

} // namespace lumvarella
