#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumvarella
{

/** Rounded dark text fields with a thin outline, highlighted while the field has the focus. */
class TextEditorLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TextEditorLookAndFeel() = default;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextEditorLookAndFeel)
};

} // namespace lumvarella
