#include "storage/ApplicationLog.h"
#include "storage/DataFolder.h"
#include "storage/RegularFile.h"
#include "version/Version.h"

#include <memory>
#include <mutex>

#if JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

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

        void install (std::unique_ptr<AppendingLogFile> newLogger)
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
            return fileLogger != nullptr ? fileLogger->getFile() : juce::File();
        }

        void logMessage (const juce::String& message) override
        {
            const std::lock_guard<std::mutex> lock (mutex);
            lastMessage = message;

            if (fileLogger != nullptr)
                fileLogger->writeLine (message);
            else
                juce::Logger::outputDebugString (message);
        }

        juce::String getLastMessage() const
        {
            const std::lock_guard<std::mutex> lock (mutex);
            return lastMessage;
        }

    private:
        void swapLogger (std::unique_ptr<AppendingLogFile> replacement)
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                std::swap (fileLogger, replacement);
            }

            replacement.reset();   // the previous logger, destroyed outside the lock
        }

        mutable std::mutex mutex;
        std::unique_ptr<AppendingLogFile> fileLogger;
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

AppendingLogFile::AppendingLogFile (const juce::File& fileToUse, const juce::String& heading, juce::int64 maxInitialSize)
    : file (fileToUse)
{
    // Only ever a regular file: a FIFO at the log's name would hold every
    // writer, and a device or a link would take the lines elsewhere.
    const auto kind = getFileKind (file);

    if (kind != FileKind::absent && kind != FileKind::regular)
        return;

    if (maxInitialSize > 0)
        juce::FileLogger::trimFileSize (file, maxInitialSize);

   #if JUCE_WINDOWS
    const auto opened = ::CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);

    if (opened == INVALID_HANDLE_VALUE)
        return;

    handle = opened;
   #else
    // Opened without blocking, and kept only when the opened file is a regular one.
    const auto descriptor = ::open (file.getFullPathName().toRawUTF8(),
                                    O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
    struct stat status {};

    if (descriptor < 0)
        return;

    if (::fstat (descriptor, &status) != 0 || ! S_ISREG (status.st_mode))
    {
        ::close (descriptor);
        return;
    }

    ::fcntl (descriptor, F_SETFL, ::fcntl (descriptor, F_GETFL) & ~O_NONBLOCK);
    stream = ::fdopen (descriptor, "a");

    if (stream == nullptr)
    {
        ::close (descriptor);
        return;
    }

    // Unbuffered: each line is handed to the system in one write.
    std::setvbuf (stream, nullptr, _IONBF, 0);
   #endif

    // The heading juce::FileLogger writes, so the file reads as it always has.
    writeLine (juce::String (juce::newLine) + "**********************************************************" + juce::newLine
               + heading + juce::newLine
               + "Log started: " + juce::Time::getCurrentTime().toString (true, true) + juce::newLine);
}

AppendingLogFile::~AppendingLogFile()
{
   #if JUCE_WINDOWS
    if (handle != nullptr)
        ::CloseHandle (handle);
   #else
    if (stream != nullptr)
        std::fclose (stream);
   #endif
}

void AppendingLogFile::writeLine (const juce::String& message)
{
    const auto line = (message + juce::newLine).toStdString();

   #if JUCE_WINDOWS
    if (handle == nullptr)
        return;

    // Windows has no append that is one step for every kind of handle (wine
    // none at all), so the writers of a log take turns: each holds a lock on
    // one byte far past any log's end while it moves to the end and writes.
    OVERLAPPED turn {};
    turn.Offset = 0xfffffffe;
    turn.OffsetHigh = 0x7fffffff;
    const auto locked = ::LockFileEx (handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn) != 0;

    LARGE_INTEGER atEnd {};
    DWORD written = 0;

    if (::SetFilePointerEx (handle, atEnd, nullptr, FILE_END))
        ::WriteFile (handle, line.data(), (DWORD) line.size(), &written, nullptr);

    if (locked)
        ::UnlockFileEx (handle, 0, 1, 0, &turn);
   #else
    if (stream != nullptr)
        std::fwrite (line.data(), 1, line.size(), stream);
   #endif
}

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

    getLogSlot().install (std::make_unique<AppendingLogFile> (logFile, juce::String ("Application Log (Lumvarella ") + version::text + ")",
                                                              maxInitialLogFileSize));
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
