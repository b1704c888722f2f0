/*
 * On Windows it stamps each vertical blank's time and, from a 30 Hz timer, flushes the window's
 * pending repaints once blanks stop coming.
 */
#include "editor/RepaintKeeper.h"

namespace lumvarella
{

RepaintKeeper::RepaintKeeper (juce::Component& windowToKeep)
    : window (windowToKeep)
{
   #if JUCE_WINDOWS
    vBlank = juce::VBlankAttachment (&window, [this] { lastBlank = juce::Time::getMillisecondCounter(); });
    startTimerHz (30);
   #endif
}

RepaintKeeper::~RepaintKeeper()
{
    stopTimer();
}

void RepaintKeeper::timerCallback()
{
    // Unsigned subtraction stays right across counter wraparound.
    if (juce::Time::getMillisecondCounter() - lastBlank < quietMs)
        return;

    if (auto* peer = window.getPeer())
        peer->performAnyPendingRepaintsNow();
}

} // namespace lumvarella
