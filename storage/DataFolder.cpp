#include "storage/DataFolder.h"

namespace lumvarella
{

namespace
{
    juce::File getProfileFolder()
    {
       #if JUCE_WINDOWS
        // Windows takes the profile from the account, not from the environment,
        // so the tests (many separate homes in one process) name theirs here.
        if (const auto testProfile = juce::SystemStats::getEnvironmentVariable ("LUMVARELLA_TEST_PROFILE", {});
            juce::File::isAbsolutePath (testProfile))
            return juce::File (testProfile);
       #endif

        return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    }
} // namespace

juce::File getDataFolder()
{
    const auto profileFolder = getProfileFolder();

    if (profileFolder == juce::File())
        return juce::File::getCurrentWorkingDirectory().getChildFile ("Lumvarella");

    return profileFolder.getChildFile ("Lumvarella");
}

} // namespace lumvarella
