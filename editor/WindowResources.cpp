#include "editor/WindowResources.h"

#include "storage/ApplicationLog.h"

namespace lumvarella
{
namespace
{
    int openWindows = 0;    // message thread only
} // namespace

WindowResources::WindowResources()
{
    JUCE_ASSERT_MESSAGE_THREAD

    ++openWindows;
    initialiseLogger();

    juce::LookAndFeel::setDefaultLookAndFeel (&poppinsLookAndFeel.get());
    // Fonts resolved before the Poppins faces were the default keep their
    // old typeface in this cache.
    juce::Typeface::clearTypefaceCache();
}

WindowResources::~WindowResources()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (--openWindows > 0)
        return;

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
    removeLogger();
}

int WindowResources::getNumOpenWindows() noexcept
{
    return openWindows;
}

} // namespace lumvarella
