#include "storage/ApplicationLog.h"
#include "storage/DataFolder.h"

#include <memory>
#include <mutex>

namespace lumvarella
{
namespace
{
    constexpr juce::int64 maxInitialLogFileSize = 50 * 1024 * 1024;

    /*  The one process-wide slot for the file logger. Writers hold its lock
        while they write, and only the thread that installs or removes a logger
        destroys it, once no writer can reach it any more. This slot is what
        juce::Logger sees as the current logger, and it outlives every thread
        that logs: the threads are joined by their owners before the library
        unloads or the process ends, when the slot goes.
    */
    class LogSlot final : public juce::Logger
    {
    public:
        ~LogSlot() override
        {
            if (juce::Logger::getCurrentLogger() == this)
                juce::Logger::setCurrentLogger (nullptr);
        }

        void install (std::unique_ptr<juce::FileLogger> newLogger)
        {
            swapLogger (std::move (newLogger));
            juce::Logger::setCurrentLogger (this);
        }

        void remove()
        {
            juce::Logger::setCurrentLogger (nullptr);
            swapLogger (nullptr);
        }

        juce::File getFile() const
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return fileLogger != nullptr ? fileLogger->getLogFile() : juce::File();
        }

        void logMessage (const juce::String& message) override
        {
            const std::lock_guard<std::mutex> lock (mutex);
            lastMessage = message;

            if (fileLogger != nullptr)
                fileLogger->logMessage (message);
            else
                juce::Logger::outputDebugString (message);
        }

        juce::String getLastMessage() const
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return lastMessage;
        }

    private:
        void swapLogger (std::unique_ptr<juce::FileLogger> replacement)
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                std::swap (fileLogger, replacement);
            }

            replacement.reset();   // the previous logger, destroyed outside the lock
        }

        mutable std::mutex mutex;
        std::unique_ptr<juce::FileLogger> fileLogger;
        juce::String lastMessage;
    };

    LogSlot& getLogSlot()
    {
        // Destroyed with the library, so unloading the plug-in leaves nothing behind.
        static LogSlot slot;
        return slot;
    }

    bool ensureDirectory (const juce::File& folder)
    {
        return folder.isDirectory() || folder.createDirectory().wasOk();
    }
} // namespace

void initialiseLogger()
{
    const auto dataFolder = getDataFolder();

    if (! ensureDirectory (dataFolder))
    {
        logBareLine ("Failed to create base directory.");
        return;
    }

    const auto logFolder = dataFolder.getChildFile ("Logs");

    if (! ensureDirectory (logFolder))
    {
        logBareLine ("Failed to create Logs directory.");
        return;
    }

    const auto logFile = logFolder.getChildFile (logFileNameFor (juce::Time::getCurrentTime()));

    if (! logFile.existsAsFile() && ! logFile.create().wasOk())
    {
        logBareLine ("Failed to create log file for today.");
        return;
    }

    getLogSlot().install (std::make_unique<juce::FileLogger> (logFile, "Application Log", maxInitialLogFileSize));
}

void removeLogger()
{
    getLogSlot().remove();
}

void logWithTimestamp (const juce::String& message)
{
    logBareLine (formatLogLine (juce::Time::getCurrentTime(), message));
}

void logBareLine (const juce::String& message)
{
    // Straight to the slot rather than through juce::Logger::writeToLog, whose
    // current-logger pointer is not synchronised between threads.
    getLogSlot().logMessage (message);
}

juce::String formatLogLine (juce::Time moment, const juce::String& message)
{
    const auto wholeSeconds = juce::Time ((moment.toMilliseconds() / 1000) * 1000);
    return wholeSeconds.formatted ("%Y-%m-%d %H:%M:%S") + " - " + message;
}

juce::String logFileNameFor (juce::Time moment)
{
    return "log_" + moment.formatted ("%d-%m-%Y") + ".txt";
}

juce::String getLastLoggedMessage()
{
    const auto line = getLogSlot().getLastMessage();
    return line.fromFirstOccurrenceOf (" - ", false, false);
}

juce::File getCurrentLogFile()
{
    return getLogSlot().getFile();
}

} // namespace lumvarella
