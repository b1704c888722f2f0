/*
 * Draws text-button backgrounds. A standalone button gets a filled pill whose outline turns to the
 * highlight while it has focus. A button joined to neighbours gets a path rounded only on its free
 * corners, outlined in the text colour.
 */
#include "style/ButtonLookAndFeel.h"
#include "style/Palette.h"

namespace lumvarella
{

void ButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool)
{
    const auto bounds = palette::getOutlineBounds (button.getWidth(), button.getHeight());
    constexpr float cornerSize = 13.0f;

    if (! (button.isConnectedOnLeft() || button.isConnectedOnRight()
           || button.isConnectedOnTop() || button.isConnectedOnBottom()))
    {
        g.setColour (palette::controlFill);
        g.fillRoundedRectangle (bounds, cornerSize);
        g.setColour (palette::getOutlineColour (button));
        g.drawRoundedRectangle (bounds, cornerSize, 1.0f);
        return;
    }

    const auto left = button.isConnectedOnLeft(), right = button.isConnectedOnRight();
    const auto top = button.isConnectedOnTop(), bottom = button.isConnectedOnBottom();

    juce::Path path;
    // A corner is rounded only when neither side meeting there is connected: a button connected on
    // its right keeps round left corners and square right ones.
    path.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(),
                              cornerSize, cornerSize,
                              ! (left || top), ! (right || top), ! (left || bottom), ! (right || bottom));

    g.setColour (palette::controlFill);
    g.fillPath (path);
    g.setColour (palette::text);
    g.strokePath (path, juce::PathStrokeType (1.0f));
}

} // namespace lumvarella
