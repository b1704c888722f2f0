#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumvarella
{

//==============================================================================
/**
    A text field that keeps the keyboard focus the user gave it.

    In a window embedded in a host's, a click makes JUCE ask the window system
    for the focus, and the host may refuse or delay it: the click then gives
    the field no focus of its own. When the focus arrives, JUCE's peer hands it
    to whichever component had it when the host last took it
    (ComponentPeer::handleFocusGain), which is often another field: the user
    clicks the e-mail field and types into the password field. The fields of
    one window share the record of the field the user chose last (by every
    mouse-down on it, and by Tab or Shift-Tab), and that field takes the focus
    back from such a hand-over.
*/
class TextField final : public juce::TextEditor
{
public:
    /** The field the user chose last, shared by the fields of one window. */
    using ChosenField = juce::Component::SafePointer<TextField>;

    explicit TextField (ChosenField& chosenFieldOfWindow) : chosen (chosenFieldOfWindow) {}

    /** Gives this field the focus on the program's behalf, as the user would. */
    void takeFocus();

    void focusGained (FocusChangeType cause) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    ChosenField& chosen;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextField)
};

} // namespace lumvarella
