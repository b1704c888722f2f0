/*
 * Lets every look-and-feel share the same corner size, outline rectangle and focus colour for a
 * control.
 */
#include "style/Palette.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace lumvarella::palette
{

float getCornerSize (const juce::Component& control)
{
    const auto* parent = control.getParentComponent();
    // Checks the direct parent and every further ancestor, since a control may sit several
    // components deep in a choice row.
    const auto inChoiceRow = parent != nullptr
                          && (dynamic_cast<const juce::ChoicePropertyComponent*> (parent) != nullptr
                              || parent->findParentComponentOfClass<juce::ChoicePropertyComponent>() != nullptr);
    return inChoiceRow ? 0.0f : 13.0f;
}

juce::Rectangle<float> getOutlineBounds (int width, int height)
{
    // With width 100 the outline spans 0.5 to 99.5, so a 1-pixel stroke lands on whole pixels; a
    // zero size gives an empty rectangle rather than a negative one.
    return { 0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0) };
}

juce::Colour getOutlineColour (const juce::Component& control)
{
    // Passing true also counts focus held by a child, such as a selector's label being edited.
    return control.hasKeyboardFocus (true) ? highlight : outline;
}

} // namespace lumvarella::palette
