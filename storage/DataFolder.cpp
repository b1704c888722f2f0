#include "storage/DataFolder.h"

namespace lumvarella
{

juce::File getDataFolder()
{
    const auto profileFolder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    if (profileFolder == juce::File())
        return juce::File::getCurrentWorkingDirectory().getChildFile ("Lumvarella");

    return profileFolder.getChildFile ("Lumvarella");
}

} // namespace lumvarella
