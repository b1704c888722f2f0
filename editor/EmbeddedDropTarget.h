#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace lumvarella
{

//==============================================================================
/**
    Lets files dragged from other programs reach a window that a host embeds
    in a top-level window of its own.

    The X drag-and-drop protocol looks for its target among top-level windows
    only: a GTK or Qt program dragging a file over a plug-in window embedded in
    jalv, Qtractor or Ardour's LV2 window asks the host's top-level window, and
    the plug-in never hears of the drag. While the window is on screen, this
    names a small window of its own as the top-level window's drop proxy
    (XdndProxy), answers the drag there for the part of the screen the plug-in
    window covers, and hands a drop of files to the target as JUCE's own drops
    are handed: isInterestedInFileDrag, then filesDropped. The proxy is removed
    when the window goes. A top-level window that is the plug-in's own, or
    that names another proxy, is left alone.

    Elsewhere than on Linux, or without an X display, this does nothing.
    Message thread only.
*/
class EmbeddedDropTarget final : private juce::ComponentMovementWatcher,
                                 private juce::Timer
{
public:
    EmbeddedDropTarget (juce::Component& window, juce::FileDragAndDropTarget& target);
    ~EmbeddedDropTarget() override;

    /** The top-level window whose drops this answers, 0 when none. */
    juce::uint64 getProxiedTopLevelWindow() const noexcept;

private:
    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

    void componentMovedOrResized (bool, bool) override {}
    void componentPeerChanged() override;
    void componentVisibilityChanged() override;
    void timerCallback() override;
    void update();

    struct Native;
    juce::Component& window;
    juce::FileDragAndDropTarget& target;
    std::unique_ptr<Native> native;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmbeddedDropTarget)
};

/** The local files a text/uri-list names, in order: "file:" addresses on
    this machine, percent-decoded; comments, other schemes and other hosts'
    files are left out. */
juce::StringArray parseUriList (const juce::String& text);

} // namespace lumvarella
