/*
 * A preview strip for a finished conversion: a play/stop button on the left and, to its right, a
 * waveform drawn from per-block minimum and maximum sample values. Playback runs in the processor;
 * a 33 ms timer polls it to notice the end and move the playhead. showResult loads the peaks,
 * resets the button and shows the strip, and hiding it stops playback and the timer. A drag that
 * starts outside the button exports the file to other programs as a copy.
 */
#include "editor/MiniPlayerComponent.h"
#include "style/Palette.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
    const auto& backgroundColour = lumvarella::palette::controlFill;
    const auto& outlineColour    = lumvarella::palette::outline;
    const auto& iconColour       = lumvarella::palette::text;
    const auto waveformColour    = lumvarella::palette::highlight.withAlpha (0.7f);
} // namespace

MiniPlayerComponent::MiniPlayerComponent (LumvarellaAudioProcessor& processor)
    : audioProcessor (processor)
{
}

MiniPlayerComponent::~MiniPlayerComponent()
{
    stopTimer();
}

void MiniPlayerComponent::showResult (const juce::String& path)
{
    filePath = path;
    loadFile (path);
    isPlaying = false;      // a preview already playing goes on in the processor
    // About 30 redraws a second while the strip is shown.
    startTimer (33);
    repaint();
    setVisible (true);
}

void MiniPlayerComponent::loadFile (const juce::String& path)
{
    // Cleared first, so a file that cannot be read leaves no stale waveform and paint skips the
    // waveform.
    peaks.clear();

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (path)));

    if (reader == nullptr || reader->numChannels < 1)
        return;

    // Samples per peak, clamped to int; any remainder after peakCount whole blocks is not read.
    const auto blockLength = (int) juce::jmin (reader->lengthInSamples / peakCount, (juce::int64) std::numeric_limits<int>::max());

    // A file shorter than peakCount samples gives zero and no waveform.
    if (blockLength <= 0)
        return;

    // One channel: each read takes the reader's left channel only.
    juce::AudioBuffer<float> block (1, blockLength);
    peaks.resize ((size_t) peakCount);

    for (int i = 0; i < peakCount; ++i)
    {
        // Cleared so a short read leaves zeros, not the previous block's samples.
        block.clear();
        reader->read (&block, 0, blockLength, (juce::int64) i * blockLength, true, false);

        const auto range = juce::FloatVectorOperations::findMinAndMax (block.getReadPointer (0), blockLength);
        // Stored as (minimum, maximum).
        peaks[(size_t) i] = { range.getStart(), range.getEnd() };
    }
}

//==============================================================================
void MiniPlayerComponent::paint (juce::Graphics& g)
{
    const auto width = getWidth(), height = getHeight();

    g.setColour (backgroundColour);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 4.0f);
    g.setColour (outlineColour);
    // Inset by half a pixel so the 1 px outline falls on whole pixels.
    g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0), 4.0f, 1.0f);

    const auto buttonArea = juce::jmin (width, buttonWidth);
    paintButton (g, buttonArea);

    if (height - 4 > 0)
    {
        g.setColour (outlineColour);
        // A 1 px divider at the button's right edge, 2 px short of the top and bottom.
        g.fillRect (buttonArea, 2, 1, height - 4);
    }

    if (! peaks.empty())
        paintWaveform (g, buttonArea);
}

void MiniPlayerComponent::paintButton (juce::Graphics& g, int buttonArea) const
{
    const auto height = getHeight();
    g.setColour (iconColour);

    if (isPlaying)
    {
        // While playing, the button shows a stop square 9 px in from each side.
        g.fillRect (9, 9, juce::jmax (buttonArea - 18, 0), juce::jmax (height - 18, 0));
        return;
    }

    const auto cx = (float) (buttonArea / 2), cy = (float) (height / 2);
    juce::Path play;
    play.addTriangle (cx - 4.0f, cy - 6.0f, cx - 4.0f, cy + 6.0f, cx + 6.0f, cy);
    g.fillPath (play);
}

void MiniPlayerComponent::paintWaveform (juce::Graphics& g, int buttonArea) const
{
    const auto rest = getWidth() - buttonArea;
    // The waveform starts past the divider plus a 2 px gap and ends 2 px short of the right edge.
    const auto x0 = buttonArea + juce::jmin (rest, 1) + 2;
    const auto w = juce::jmax (rest - juce::jmin (rest, 1) - 4, 0);
    const auto h = juce::jmax (getHeight() - 6, 0);
    // h leaves 3 px above and below; a sample of +1 reaches top = centre - half, and -1 reaches
    // the bottom.
    const auto centre = (float) (h / 2 + 3);
    const auto half = (float) h * 0.5f;
    const auto step = (float) w / (float) peaks.size();

    g.setColour (waveformColour);

    for (size_t i = 0; i < peaks.size(); ++i)
    {
        const auto top = centre - half * peaks[i].second;
        const auto bottom = centre - half * peaks[i].first;

        // Blocks of digital silence draw nothing.
        if (bottom > top)
            g.fillRect ((float) (int) ((float) i * step + (float) x0), top, 1.0f, bottom - top);
    }

    if (isPlaying && h > 0)
    {
        const auto progress = audioProcessor.getPreviewProgress();
        g.setColour (iconColour);
        // The playhead's x is the processor's preview progress scaled across the waveform's width.
        g.fillRect (x0 + (int) ((float) w * progress), 3, 1, h);
    }
}

//==============================================================================
bool MiniPlayerComponent::isOnButton (juce::Point<int> position) const
{
    // Uses buttonWidth itself, not the width clamped in paint.
    return position.x >= 0 && position.x < buttonWidth && position.y >= 0 && position.y < getHeight();
}

void MiniPlayerComponent::mouseMove (const juce::MouseEvent& event)
{
    setMouseCursor (isOnButton (event.getPosition()) ? juce::MouseCursor::PointingHandCursor
                                                      : juce::MouseCursor::DraggingHandCursor);
}

void MiniPlayerComponent::mouseDown (const juce::MouseEvent& event)
{
    // Remembered so that a drag starting on the button does not start an export.
    mouseDownOnButton = isOnButton (event.getPosition());

    if (! mouseDownOnButton)
        return;

    if (isPlaying)
    {
        stopPlaying();
    }
    else if (filePath.isNotEmpty())
    {
        audioProcessor.loadPreviewFile (juce::File (filePath));
        isPlaying = true;
    }

    repaint();
}

void MiniPlayerComponent::mouseDrag (const juce::MouseEvent&)
{
    if (mouseDownOnButton || filePath.isEmpty())
        return;

    // Copied, never moved: the converted file stays where the tools expect it.
    juce::DragAndDropContainer::performExternalDragDropOfFiles ({ filePath }, false, this);
}

void MiniPlayerComponent::visibilityChanged()
{
    // Only hiding matters: a preview must not keep playing in a strip that cannot be seen.
    if (isVisible())
        return;

    if (isPlaying)
        stopPlaying();

    stopTimer();
}

void MiniPlayerComponent::timerCallback()
{
    if (! isPlaying)
        return;

    // The end of playback is only learned by polling here.
    if (! audioProcessor.isPreviewPlaying())
        isPlaying = false;

    repaint();
}

void MiniPlayerComponent::stopPlaying()
{
    audioProcessor.stopPreview();
    isPlaying = false;
}
