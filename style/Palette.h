#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumvarella::palette
{

const juce::Colour controlFill  { 0xff18181b };
const juce::Colour outline      { 0xff27292f };
const juce::Colour text         { 0xffe7e7e9 };
const juce::Colour progressFill { 0xff8c61fe };
const juce::Colour highlight    { 0xff8a68de };

/** Corners of rounded controls: nearly a pill at the window's 30-pixel
    height, square inside a property panel's choice row. */
float getCornerSize (const juce::Component& control);

/** A control's outline: the highlight while it has the keyboard focus, so
    the user sees where typing goes. */
juce::Colour getOutlineColour (const juce::Component& control);

/** The 1-pixel outline rectangle: inset by half a pixel on each side. */
juce::Rectangle<float> getOutlineBounds (int width, int height);

} // namespace lumvarella::palette
