#pragma once

#include <juce_core/juce_core.h>

namespace lumvarella
{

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
