#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumvarella
{

//==============================================================================
/**
    Keeps a window's repaints flowing on a display that gives no vertical blank.

    JUCE 7.0.5 on Windows sends a window's pending repaints only when the
    display reports a vertical blank. Where none is reported (wine's
    IDXGIOutput::WaitForVBlank answers E_NOTIMPL, so every Windows plug-in run
    through wine on Linux; any display without one) the window would keep its
    first picture while clicks and keys still reach it. When no blank has come
    for a while, this sends the pending repaints from a timer instead.

    On other platforms it does nothing. Message thread only.
*/
class RepaintKeeper final : private juce::Timer
{
public:
    explicit RepaintKeeper (juce::Component& window);
    ~RepaintKeeper() override;

    /** How long without a vertical blank before the timer takes over. */
    static constexpr juce::uint32 quietMs = 100;

private:
    void timerCallback() override;

    juce::Component& window;
    juce::VBlankAttachment vBlank;
    juce::uint32 lastBlank = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RepaintKeeper)
};

} // namespace lumvarella
