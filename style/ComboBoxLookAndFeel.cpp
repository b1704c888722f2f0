/*
 * Draws selectors and their pop-up menus in the palette's colours. The closed box is a rounded
 * fill with a focus-aware outline and the dropdown picture. A selector's label font shrinks in
 * half-point steps until the name fits. Each menu row draws its own highlight, tick or icon,
 * sub-menu arrow, text and shortcut. Corner sizes and outline colours come from the shared palette
 * helpers, so selectors in a property panel's choice row get square corners.
 */
#include "style/ComboBoxLookAndFeel.h"
#include "style/Palette.h"
#include "style/Pictures.h"

namespace lumvarella
{

void ComboBoxLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                        juce::ComboBox& box)
{
    const auto cornerSize = palette::getCornerSize (box);

    g.setColour (palette::controlFill);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, cornerSize);

    g.setColour (palette::getOutlineColour (box));
    g.drawRoundedRectangle (palette::getOutlineBounds (width, height), cornerSize, 1.0f);

    // The 8 by 4 arrow sits 20 pixels in from the right edge, one pixel above the vertical middle.
    drawPicture (g, Picture::dropdown, { (float) (width - 20), (float) (height / 2 - 1), 8.0f, 4.0f });
}

juce::Font ComboBoxLookAndFeel::getLabelFont (juce::Label& label)
{
    auto font = label.getFont();

    // Labels outside a selector keep their own font unchanged.
    if (dynamic_cast<juce::ComboBox*> (label.getParentComponent()) == nullptr)
        return font;

    // The text is drawn squeezed up to this much before it is cut short.
    const auto squeeze = label.getMinimumHorizontalScale() > 0.0f ? label.getMinimumHorizontalScale()
                                                                  : juce::Font::getDefaultMinimumHorizontalScaleFactor();
    // The width the text may use is the label's bounds minus its border.
    const auto available = (float) getLabelBorderSize (label).subtractedFrom (label.getLocalBounds()).getWidth();

    // Text fits when its width, squeezed by the scale, is within the space: 120 pixels of text
    // with a squeeze of 0.7 needs 84.
    const auto fits = [&] (const juce::Font& f) { return f.getStringWidthFloat (label.getText()) * squeeze <= available; };
    auto smaller = font;

    // Steps down half a point at a time, and jmax lands exactly on minimumTextHeight, where the
    // loop stops. A 15-point name that first fits at 12 tries 14.5, 14 and so on down to 12.
    while (smaller.getHeight() > minimumTextHeight && ! fits (smaller))
        smaller.setHeight (juce::jmax (minimumTextHeight, smaller.getHeight() - 0.5f));

    // Too long even then: one line in the usual size, cut short (the window's
    // tooltip has the whole name), rather than two lines of small print.
    return fits (smaller) ? smaller : font;
}

void ComboBoxLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (palette::controlFill);
    g.setColour (palette::text);
    g.drawRect (0, 0, width, height, 1);
}

void ComboBoxLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                             bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                             bool hasSubMenu, const juce::String& text,
                                             const juce::String& shortcutKeyText,
                                             const juce::Drawable* icon, const juce::Colour*)
{
    const auto w = area.getWidth();
    const auto h = area.getHeight();

    if (isSeparator)
    {
        auto line = area.reduced (5, 0);
        // The separator is a 1-pixel line at the row's vertical middle, inset 5 pixels on each
        // side.
        line.removeFromTop (juce::roundToInt ((float) h * 0.5f - 0.5f));
        g.setColour (palette::outline);
        g.fillRect (line.removeFromTop (1));
        return;
    }

    auto r = area.reduced (1);

    // Inactive items never show the highlight, even under the mouse.
    if (isHighlighted && isActive)
    {
        g.setColour (palette::highlight);
        g.fillRect (r);
    }

    g.setColour (palette::text);

    // The horizontal inset is 5 pixels, or a twentieth of the width for rows under 100 pixels
    // wide.
    r.reduce (juce::jmin (5, w / 20), 0);

    auto font = getPopupMenuFont();
    // Caps the font so the row is 1.3 times its height: a 26-pixel row, 24 after the 1-pixel
    // inset, allows about 18.5.
    const auto maxFontHeight = (float) r.getHeight() / 1.3f;

    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);

    g.setFont (font);

    // This strip is taken on every row, so texts line up whether or not a row has an icon or tick.
    const auto iconArea = r.removeFromLeft (juce::roundToInt (maxFontHeight)).toFloat();

    if (icon != nullptr)
    {
        icon->drawWithin (g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        r.removeFromLeft (juce::roundToInt (maxFontHeight * 0.5f));
    }
    else if (isTicked)
    {
        // The tick is drawn at fixed coordinates, 6 pixels in and centred on half the row height,
        // not fitted into the strip reserved above.
        drawPicture (g, Picture::tick, { 6.0f, (float) (h / 2 - 6), 14.0f, 10.0f });
    }

    if (hasSubMenu)
    {
        const auto arrowHeight = 0.6f * font.getAscent();
        // The arrow takes a strip as wide as its height from the right, so the text stops before
        // it.
        const auto x = (float) r.removeFromRight ((int) arrowHeight).getX();
        const auto halfHeight = (float) r.getCentreY();

        juce::Path arrow;
        arrow.startNewSubPath (x, halfHeight - arrowHeight * 0.5f);
        arrow.lineTo (x + arrowHeight * 0.6f, halfHeight);
        arrow.lineTo (x, halfHeight + arrowHeight * 0.5f);
        g.strokePath (arrow, juce::PathStrokeType (2.0f));
    }

    r.removeFromRight (3);
    // The shortcut text is drawn right-aligned over the same area as the item text, in a font
    // three quarters the size.
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        auto shortcutFont = font;
        shortcutFont.setHeight (font.getHeight() * 0.75f);
        shortcutFont.setHorizontalScale (0.95f);
        g.setFont (shortcutFont);
        g.drawText (shortcutKeyText, r, juce::Justification::centredRight, true);
    }
}

} // namespace lumvarella
