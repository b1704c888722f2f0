/*
 * Tests the application's daily log: its line and file-name formats, the folder, file and header
 * that startLog makes, the refusals when the data or Logs folder cannot be made, and writes that
 * race each other or race the logger being swapped. Each fixture test starts with no data folder,
 * as the debug-output test checks. startLog installs a logger on today's file and removeLogger
 * takes it away; with no logger, timestamped lines go to the debug output. captureDebugOutput puts
 * itself between a test and stderr, so those lines can be checked, except on Windows, where the
 * action only runs.
 */
#include "helpers/TestEnvironment.h"

#include "storage/ApplicationLog.h"
#include "storage/DataFolder.h"
#include "version/Version.h"

#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <thread>

using namespace lumvarella;

namespace
{
class ApplicationLog : public test::FreshHome {};

/** What the product wrote to the debug output while `action` ran. Windows
    hands that output to a debugger (OutputDebugString), where a test cannot
    read it: there the action runs and nothing is returned. */
std::optional<juce::String> captureDebugOutput (const std::function<void()>& action)
{
   #if JUCE_WINDOWS
    // Windows gives back nothing, so every caller checks has_value before looking at the text.
    action();
    return std::nullopt;
   #else
    ::testing::internal::CaptureStderr();
    action();
    return juce::String (::testing::internal::GetCapturedStderr());
   #endif
}

TEST (LogFormat, LineIsLocalTimeDashMessage)
{
    const juce::Time moment (2024, 2, 5, 14, 7, 31, 999, true);   // months count from 0
    // Month 2 is March, and the 999 milliseconds are dropped rather than rounded, so the time
    // prints as 14:07:31, not 14:07:32.
    EXPECT_EQ (formatLogLine (moment, "File upload successful!"), "2024-03-05 14:07:31 - File upload successful!");
}

TEST (LogFormat, FileNameIsDayMonthYear)
{
    // Day and month are zero-padded: (2024, 2, 5) gives 05-03-2024, and month 11 is December, so
    // the second gives 31-12-2025.
    EXPECT_EQ (logFileNameFor (juce::Time (2024, 2, 5, 12, 0, 0, 0, true)), "log_05-03-2024.txt");
    EXPECT_EQ (logFileNameFor (juce::Time (2025, 11, 31, 23, 59, 0, 0, true)), "log_31-12-2025.txt");
}

TEST_F (ApplicationLog, FirstOpeningOfTheDayCreatesFolderFileAndHeader)
{
    startLog();
    logBareLine ("Application started");
    logWithTimestamp ("Login failed with status code: " + juce::String (403));

    const auto logFile = getDataFolder().getChildFile ("Logs").getChildFile (logFileNameFor (juce::Time::getCurrentTime()));
    ASSERT_TRUE (logFile.existsAsFile());
    EXPECT_EQ (getCurrentLogFile(), logFile);

    const auto lines = juce::StringArray::fromLines (logFile.loadFileAsString());
    EXPECT_TRUE (lines.contains (juce::String ("Application Log (Lumvarella ") + version::text + ")")) << "the header names the version";
    EXPECT_TRUE (lines.contains ("Application started"));
    // Only the timestamped line comes back: neither the header nor the bare "Application started"
    // line is among the messages.
    EXPECT_EQ (readLogMessages(), juce::StringArray ("Login failed with status code: 403"));
}

TEST_F (ApplicationLog, SecondOpeningAppendsAnotherHeaderToTheSameFile)
{
    startLog();
    logWithTimestamp ("first");
    // Starting again after removal reopens today's file for appending, so a second header follows
    // "first" instead of replacing the file.
    removeLogger();
    startLog();
    logWithTimestamp ("second");

    const auto text = readLogText();
    const auto firstHeader = text.indexOf ("Application Log");
    const auto secondHeader = text.lastIndexOf ("Application Log");

    // Together these checks fix the order header, first, header, second.
    EXPECT_LT (firstHeader, text.indexOf (" - first"));
    EXPECT_LT (text.indexOf (" - first"), secondHeader);
    EXPECT_LT (secondHeader, text.indexOf (" - second"));
    EXPECT_EQ (readLogMessages(), juce::StringArray ("first", "second"));
}

TEST_F (ApplicationLog, WithoutALoggerLinesGoToTheDebugOutputAndNoFile)
{
    // No startLog here, so no logger exists while the line is written.
    const auto printed = captureDebugOutput ([] { logWithTimestamp ("nobody is listening"); });

    if (printed.has_value())
    {
        EXPECT_TRUE (printed->contains (" - nobody is listening"));
    }

    EXPECT_FALSE (getDataFolder().exists());
}

TEST_F (ApplicationLog, DataFolderThatCannotBeCreatedIsReportedBare)
{
    const auto blocker = getHome().getChildFile ("not-a-folder");
    blocker.replaceWithText ("a file where the home folder should be");
    // The data folder lives beneath this variable's path, so pointing it at a plain file makes
    // that folder impossible to create.
    test::setEnvironmentVariable (test::profileVariable, blocker.getFullPathName());

    const auto printed = captureDebugOutput ([this] { startLog(); });

    if (printed.has_value())
    {
        // Reported bare means the whole output is the message, with no timestamp before it.
        EXPECT_EQ (printed->trim(), "Failed to create base directory.");
    }

    // An empty juce::File means no log file was taken up.
    EXPECT_EQ (getCurrentLogFile(), juce::File());
}

TEST_F (ApplicationLog, LogsFolderThatCannotBeCreatedIsReportedBare)
{
    getDataFolder().createDirectory();
    getDataFolder().getChildFile ("Logs").replaceWithText ("a file where the folder should be");

    const auto printed = captureDebugOutput ([this] { startLog(); });

    if (printed.has_value())
    {
        EXPECT_EQ (printed->trim(), "Failed to create Logs directory.");
    }

    EXPECT_EQ (getCurrentLogFile(), juce::File());
}

TEST_F (ApplicationLog, FailedSetUpKeepsTheEarlierLogger)
{
    startLog();
    const auto earlier = getCurrentLogFile();

    // The first logger is already working; the second start fails on a file where Logs should be.
    getDataFolder().getChildFile ("Logs").deleteRecursively();
    getDataFolder().getChildFile ("Logs").replaceWithText ("blocked");
    startLog();

    EXPECT_EQ (getCurrentLogFile(), earlier);
}

// Several processes (hosts, the command-line tool) write one day's file: each
// writer here has a file of its own open, as a process has.
TEST_F (ApplicationLog, WritersWithAFileEachNeitherLoseNorGarbleLines)
{
    const auto file = getHome().getChildFile ("shared-log.txt");
    constexpr int writers = 8, linesEach = 2000;

    {
        std::vector<std::thread> threads;

        for (int w = 0; w < writers; ++w)
            threads.emplace_back ([&file, w]
            {
                // A separate AppendingLogFile per thread on the same path, as separate processes
                // would have.
                AppendingLogFile log (file, "Application Log", 0);

                for (int n = 0; n < linesEach; ++n)
                    log.writeLine (formatLogLine (juce::Time::getCurrentTime(), "writer " + juce::String (w) + " line " + juce::String (n)));
            });

        for (auto& thread : threads)
            thread.join();
    }

    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    std::set<juce::String> seen;

    for (const auto& line : lines)
    {
        // Skips header lines and anything else that isn't a writer's line.
        if (! line.contains (" - writer "))
            continue;

        // A second " - " within one line means two writes ran into each other.
        EXPECT_EQ (line.indexOf (" - "), line.lastIndexOf (" - ")) << "garbled: " << line;
        seen.insert (line.fromFirstOccurrenceOf (" - ", false, false));
    }

    // Each message is unique, so 8 × 2000 gives 16000 distinct texts; any lost line lowers the
    // count.
    EXPECT_EQ ((int) seen.size(), writers * linesEach);
}

TEST_F (ApplicationLog, RemovingTheLoggerWhileThreadsWriteIsSafe)
{
    std::atomic<bool> keepWriting { true };
    std::vector<std::thread> writers;

    for (int i = 0; i < 4; ++i)
        writers.emplace_back ([&keepWriting, i]
        {
            // The writers never stop to wait for a logger, so some lines arrive while none exists.
            while (keepWriting)
                logWithTimestamp ("writer " + juce::String (i));
        });

    // Lines written between loggers go to the debug output: kept out of the test's.
    captureDebugOutput ([this, &keepWriting, &writers]
    {
        for (int round = 0; round < 50; ++round)
        {
            startLog();
            std::this_thread::sleep_for (std::chrono::microseconds (200));
            removeLogger();
        }

        // The writers stop inside the capture, so their fallback lines never reach the test's
        // stderr.
        keepWriting = false;
        for (auto& w : writers)
            w.join();
    });
    // Passes if no round crashed and at least one line reached today's file.
    EXPECT_TRUE (readLogText().contains ("writer "));
}
} // namespace
