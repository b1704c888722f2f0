#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumvarella
{

/** Thin violet bars: a fill for a known progress, moving blocks for an unknown one. */
class ProgressBarLookAndFeel : public juce::LookAndFeel_V4
{
public:
    ProgressBarLookAndFeel() = default;

    void drawProgressBar (juce::Graphics&, juce::ProgressBar&, int width, int height,
                          double progress, const juce::String& textToShow) override;

private:
    static void drawLinearBar (juce::Graphics&, int width, int height, double progress, const juce::String& text);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgressBarLookAndFeel)
};

} // namespace lumvarella
