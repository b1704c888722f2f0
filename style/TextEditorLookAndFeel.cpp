/*
 * Draws text fields with the palette's fill and corner size. Inside an alert window a field gets
 * only a bottom line; elsewhere it gets a rounded outline that turns to the highlight while
 * focused.
 */
#include "style/TextEditorLookAndFeel.h"
#include "style/Palette.h"

namespace lumvarella
{
namespace
{
    bool isInAlertWindow (const juce::TextEditor& editor)
    {
        return dynamic_cast<juce::AlertWindow*> (editor.getParentComponent()) != nullptr;
    }
} // namespace

void TextEditorLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour (palette::controlFill);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, palette::getCornerSize (editor));

    // This bottom line replaces the outline that drawTextEditorOutline leaves out in alert
    // windows.
    if (isInAlertWindow (editor) && width > 0)
    {
        g.setColour (palette::outline);
        g.fillRect (0, height - 1, width, 1);
    }
}

void TextEditorLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Disabled fields draw no outline either.
    if (isInAlertWindow (editor) || ! editor.isEnabled())
        return;

    g.setColour (palette::getOutlineColour (editor));
    g.drawRoundedRectangle (palette::getOutlineBounds (width, height), palette::getCornerSize (editor), 1.0f);
}

} // namespace lumvarella
