#include "helpers/TestEnvironment.h"

#include "storage/ApplicationLog.h"
#include "storage/DataFolder.h"

#include <cstdlib>

namespace lumvarella::test
{

void FreshHome::SetUp()
{
    previousHome = juce::String::fromUTF8 (std::getenv ("HOME"));
    char folderTemplate[] = "/tmp/lumvarella-home-XXXXXX";
    ASSERT_NE (::mkdtemp (folderTemplate), nullptr);
    home = juce::File (folderTemplate);
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
}

void FreshHome::TearDown()
{
    removeLogger();
    ::setenv ("HOME", previousHome.toRawUTF8(), 1);
    home.deleteRecursively();
}

void FreshHome::startLog()
{
    initialiseLogger();
}

juce::String FreshHome::readLogText() const
{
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
