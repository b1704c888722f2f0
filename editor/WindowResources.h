#pragma once

#include "style/PoppinsFontLookAndFeel.h"

namespace lumvarella
{

/**
    What every open plug-in window shares with the others in the process: the
    daily file logger and the default look-and-feel with the Poppins faces.
    Each window holds one of these; the last one to close removes the logger
    and the default look-and-feel, so closing one of two windows leaves the
    other's log and fonts in place. Message thread only.
*/
class WindowResources
{
public:
    /** Installs the daily logger (a fresh one, so a new day gets its file) and
        the shared Poppins look-and-feel as JUCE's default. */
    WindowResources();
    ~WindowResources();

    PoppinsFontLookAndFeel& getPoppinsLookAndFeel() noexcept    { return *poppinsLookAndFeel; }

    /** The number of windows holding the shared resources. */
    static int getNumOpenWindows() noexcept;

private:
    juce::SharedResourcePointer<PoppinsFontLookAndFeel> poppinsLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WindowResources)
};

} // namespace lumvarella
