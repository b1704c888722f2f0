#pragma once

#include "engine/LumvarellaAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

/**
    A small strip that shows a converted dropped file: a play/stop button for
    the processor's preview, the file's waveform, and a drag of the file out
    into the host's session.
*/
class MiniPlayerComponent final : public juce::Component,
                                  public juce::TooltipClient,
                                  private juce::Timer
{
public:
    explicit MiniPlayerComponent (LumvarellaAudioProcessor& processor);
    ~MiniPlayerComponent() override;

    /** Shows a newly converted file: its waveform and the play sign. */
    void showResult (const juce::String& path);

    /** Computes the waveform's peaks from the file's first channel. */
    void loadFile (const juce::String& path);

    const juce::String& getFilePath() const noexcept                    { return filePath; }
    bool isPreviewShownPlaying() const noexcept                         { return isPlaying; }
    const std::vector<std::pair<float, float>>& getPeaks() const noexcept   { return peaks; }

    //==============================================================================
    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    juce::String getTooltip() override                                  { return tooltipText; }

    static constexpr int buttonWidth = 28;
    static constexpr int peakCount = 200;

private:
    void timerCallback() override;
    bool isOnButton (juce::Point<int> position) const;
    void stopPlaying();

    void paintButton (juce::Graphics&, int buttonArea) const;
    void paintWaveform (juce::Graphics&, int buttonArea) const;

    LumvarellaAudioProcessor& audioProcessor;
    juce::String filePath;
    juce::String tooltipText { "Drag waveform to import into your DAW" };
    std::vector<std::pair<float, float>> peaks;
    bool isPlaying = false;
    bool mouseDownOnButton = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MiniPlayerComponent)
};
