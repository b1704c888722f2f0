/*
 * Draws progress bars in the palette's colours. A known progress fills a violet share clipped to
 * rounded ends. Any other value animates blocks from the clock. Text, when given, is centred on
 * top.
 */
#include "style/ProgressBarLookAndFeel.h"
#include "style/Palette.h"

namespace lumvarella
{

// This JUCE's bars are all linear: there is no circular style to draw.
void ProgressBarLookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar&, int width, int height,
                                              double progress, const juce::String& textToShow)
{
    drawLinearBar (g, width, height, progress, textToShow);
}

void ProgressBarLookAndFeel::drawLinearBar (juce::Graphics& g, int width, int height, double progress,
                                            const juce::String& text)
{
    g.setColour (palette::controlFill);
    g.drawRect (0, 0, width, height, 1);

    // Values from 0 to 1 are a known progress; anything else, such as -1, is drawn as the moving
    // blocks.
    if (progress >= 0.0 && progress <= 1.0)
    {
        juce::Path clip;
        clip.addRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 13.0f);
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (clip);
        g.setColour (palette::progressFill);
        // A width of 200 at progress 0.25 fills 50 pixels.
        g.fillRect (0.0f, 0.0f, (float) (progress * width), (float) height);
    }
    else if (width > 0 && height > 0)
    {
        // Blocks move one pixel per 15 ms and wrap at the bar's width; the size check above keeps
        // this modulo away from zero.
        const auto position = (int) ((juce::Time::getMillisecondCounter() / 15) % (juce::uint32) width);
        const auto blockWidth = (float) width * 0.7f;

        juce::Path blocks;
        // With width 200, blocks 140 wide and position 150, this adds a block from 150 running
        // past the right edge, and the block before it starts at -50, so 0 to 90 is filled too.
        for (auto x = position; x < width * 2; x += width)
            blocks.addRectangle ((float) x, 0.0f, blockWidth, (float) height);

        if (position > 0)
            blocks.addRectangle ((float) (position - width), 0.0f, blockWidth, (float) height);

        juce::Image tile (juce::Image::ARGB, width, height, true);
        {
            juce::Graphics tileGraphics (tile);
            tileGraphics.fillAll (palette::progressFill);
        }

        // The blocks are painted from a solid tile at 0.85 opacity.
        g.setTiledImageFill (tile, 0, 0, 0.85f);
        g.fillPath (blocks);
    }

    if (text.isNotEmpty())
    {
        g.setColour (palette::text);
        // The text is 0.6 of the bar's height.
        g.setFont ((float) height * 0.6f);
        g.drawText (text, 0, 0, width, height, juce::Justification::centred, false);
    }
}

} // namespace lumvarella
