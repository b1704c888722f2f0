#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>

namespace lumvarella
{

/** A log file that several processes may write at once: each line is added
    at the file's end in one write (opened for appending; on Windows in turns
    under a lock its writers share), so lines land after the others whoever
    wrote last and never interleave.
    Opening trims a file that has grown past maxInitialSize and writes the
    heading that starts each session. Not copyable; one thread at a time.
*/
class AppendingLogFile
{
public:
    AppendingLogFile (const juce::File& file, const juce::String& heading, juce::int64 maxInitialSize);
    ~AppendingLogFile();

    const juce::File& getFile() const noexcept      { return file; }

    /** The message and a line end, in one write. */
    void writeLine (const juce::String& message);

private:
    juce::File file;
   #if JUCE_WINDOWS
    void* handle = nullptr;     // a Windows HANDLE
   #else
    std::FILE* stream = nullptr;
   #endif

    JUCE_DECLARE_NON_COPYABLE (AppendingLogFile)
};

/** Sets up the data folder, its "Logs" folder and today's file, and installs a
    new file logger on it in place of any earlier one. On a failure it writes
    one bare line saying what could not be created and leaves the logger as
    it was.
*/
void initialiseLogger();

/** Uninstalls and destroys the file logger. Safe while other threads write:
    a line in flight finishes on the old file or goes to the debug output.
*/
void removeLogger();

/** Writes "YYYY-MM-DD HH:MM:SS - message", in local time. */
void logWithTimestamp (const juce::String& message);

/** Writes a line as it is, without the time stamp. */
void logBareLine (const juce::String& message);

/** The log line logWithTimestamp writes for a message at a given moment. */
juce::String formatLogLine (juce::Time moment, const juce::String& message);

/** "log_DD-MM-YYYY.txt" for the local date of the given moment. */
juce::String logFileNameFor (juce::Time moment);

/** The message of the last time-stamped line written, without its time
    stamp: what a progress display shows as it happens. */
juce::String getLastLoggedMessage();

/** The file the installed logger writes to, or an empty file when none is. */
juce::File getCurrentLogFile();

} // namespace lumvarella
