/*
 * Sets and clears environment variables, detects wine, makes hard links and temporary folders for
 * tests. FreshHome points the profile variable at a new temporary folder for each test, can start
 * the application log there, and reads it back. TearDown undoes SetUp in reverse order.
 */
#include "helpers/TestEnvironment.h"

#include "storage/ApplicationLog.h"
#include "storage/DataFolder.h"

#include <cstdlib>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <unistd.h>
#endif

namespace lumvarella::test
{

void setEnvironmentVariable (const char* name, const juce::String& value)
{
   #if JUCE_WINDOWS
    ::_wputenv_s (juce::String (name).toWideCharPointer(), value.toWideCharPointer());
   #else
    // An empty value unsets the variable, so restoring an empty previous value leaves it unset.
    if (value.isEmpty())
        ::unsetenv (name);
    else
        ::setenv (name, value.toRawUTF8(), 1);
   #endif
}

bool isRunningUnderWine()
{
   #if JUCE_WINDOWS
    // The export exists only in wine's ntdll.
    return ::GetProcAddress (::GetModuleHandleW (L"ntdll.dll"), "wine_get_version") != nullptr;
   #else
    return false;
   #endif
}

bool makeHardLink (const juce::File& existing, const juce::File& newName)
{
   #if JUCE_WINDOWS
    return ::CreateHardLinkW (newName.getFullPathName().toWideCharPointer(), existing.getFullPathName().toWideCharPointer(), nullptr) != 0;
   #else
    return ::link (existing.getFullPathName().toRawUTF8(), newName.getFullPathName().toRawUTF8()) == 0;
   #endif
}

juce::File makeTemporaryFolder (const juce::String& prefix)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile (prefix + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()), {}, false);
    return folder.createDirectory() ? folder : juce::File();
}

void FreshHome::SetUp()
{
    previousHome = juce::String::fromUTF8 (std::getenv (profileVariable));
    home = makeTemporaryFolder ("lumvarella-home-");
    ASSERT_NE (home, juce::File());
    setEnvironmentVariable (profileVariable, home.getFullPathName());
}

void FreshHome::TearDown()
{
    // The logger is removed before the variable is put back and the folder it was started in is
    // deleted.
    removeLogger();
    setEnvironmentVariable (profileVariable, previousHome);
    home.deleteRecursively();
}

void FreshHome::startLog()
{
    initialiseLogger();
}

juce::String FreshHome::readLogText() const
{
    // Only the folder itself is searched; with several matches, the first one listed is read.
    const auto logs = getDataFolder().getChildFile ("Logs").findChildFiles (juce::File::findFiles, false, "log_*.txt");
    return logs.isEmpty() ? juce::String() : logs.getFirst().loadFileAsString();
}

juce::StringArray FreshHome::readLogMessages() const
{
    juce::StringArray messages;

    for (const auto& line : juce::StringArray::fromLines (readLogText()))
        if (line.length() > 22 && line.substring (19, 22) == " - ")
            messages.add (line.substring (22));

    return messages;
}

} // namespace lumvarella::test
