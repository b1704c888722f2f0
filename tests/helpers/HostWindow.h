#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace lumvarella::test
{

//==============================================================================
/**
    A host's top-level X window, on an X connection of its own, as jalv,
    Qtractor or Ardour's LV2 window holds a plug-in window: the plug-in's
    window is put inside it, and it decides where the keyboard focus goes.

    Like those hosts it refuses the plug-in's own focus requests: the plug-in
    window's request carries a time older than the host's last focus change,
    which the X server ignores. The host gives the focus to the plug-in
    window (or takes it back) when it chooses.
*/
class HostWindow
{
public:
    /** Opens its window on $DISPLAY; isOpen() is false without one. */
    HostWindow (int width, int height);
    ~HostWindow();

    bool isOpen() const noexcept;
    void* getNativeHandle() const noexcept;

    /** The host's own window takes the focus, as when the user clicks its frame. */
    void takeFocus();

    /** The host gives the focus to a window inside it (the plug-in's). */
    void giveFocusTo (void* window);

    /** From now on the plug-in window's own requests for the focus are refused. */
    void refuseFocusRequestsOf (void* window);

    /** The window named as this window's drop proxy, 0 when none. */
    juce::uint64 getDropProxy() const;

    /** Names a drop proxy, as some hosts name the plug-in's window. */
    void setDropProxy (juce::uint64 window);

    /** Drags files over this window to the given point and drops them, as a
        GTK program drags: to the drop proxy, with this window as the target. */
    void startDrop (const juce::StringArray& uris, juce::Point<int> where);

    enum class DropState { running, accepted, refused };

    /** Answers the target's requests; call between the plug-in's messages. */
    DropState continueDrop();

private:
    struct Native;
    std::unique_ptr<Native> native;
};

} // namespace lumvarella::test
