#include "editor/TextField.h"

namespace lumvarella
{

void TextField::takeFocus()
{
    chosen = this;

    if (isShowing())
        grabKeyboardFocus();
}

void TextField::mouseDown (const juce::MouseEvent& event)
{
    // Recorded whether or not the window system lets the click focus the field.
    chosen = this;
    juce::TextEditor::mouseDown (event);
}

void TextField::focusGained (FocusChangeType cause)
{
    if (cause == focusChangedByMouseClick || cause == focusChangedByTabKey)
    {
        chosen = this;
    }
    else if (auto* choice = chosen.getComponent(); choice != nullptr && choice != this && choice->isShowing())
    {
        // Handed over by the peer, not chosen: after the hand-over has run its course, the choice wins.
        juce::MessageManager::callAsync ([target = chosen]
        {
            if (auto* field = target.getComponent(); field != nullptr && field->isShowing())
                field->grabKeyboardFocus();
        });
    }

    juce::TextEditor::focusGained (cause);
}

} // namespace lumvarella
