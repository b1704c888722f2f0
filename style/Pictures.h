#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumvarella
{

/** The window's embedded pictures. Each comes at its own size and at twice
    it; drawing picks the larger one on a high-density screen. */
enum class Picture
{
    background,     // 610 x 250
    logo,           // 129 x 22
    checkCircle,    // 16 x 16
    dropdown,       // 16 x 8
    tick            // 31 x 22
};

/** The decoded picture, cached by juce::ImageCache; scale 2 or more gives the
    double-size one. */
juce::Image getPicture (Picture picture, float scale = 1.0f);

/** Draws the picture stretched into the destination, from the double-size
    one when the context draws more than one physical pixel per point. */
void drawPicture (juce::Graphics& g, Picture picture, juce::Rectangle<float> destination);

} // namespace lumvarella
