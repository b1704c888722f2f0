#include "helpers/StandInService.h"

#include <condition_variable>
#include <mutex>

#include <thread>

#if JUCE_WINDOWS
 #include <winsock2.h>
 #include <windows.h>
 #include <psapi.h>
 #include <cwchar>
 #include <string>
#else
 #include <csignal>
 #include <cstdio>
 #include <fcntl.h>
 #include <spawn.h>
 #include <sys/resource.h>
 #include <sys/wait.h>
 #include <unistd.h>

 extern char** environ;
#endif

namespace lumvarella::test
{
#if JUCE_WINDOWS

namespace
{
    /** One argument as the C runtime's command-line parser reads it back. */
    juce::String quoteArgument (const juce::String& argument)
    {
        // An argument that is empty or holds whitespace or a quote must be quoted, since an empty
        // one would otherwise vanish from the command line.
        if (argument.isNotEmpty() && ! argument.containsAnyOf (" \t\n\v\""))
            return argument;

        juce::String quoted ("\"");
        int backslashes = 0;

        for (auto c : argument)
        {
            // Backslashes are counted rather than copied, because how many to write depends on
            // what follows them.
            if (c == '\\')
            {
                ++backslashes;
                continue;
            }

            // Before a quote, each backslash is doubled and one more escapes the quote; before any
            // other character they stay literal. For example, a\"b gives a\\\"b.
            quoted << juce::String::repeatedString ("\\", c == '"' ? backslashes * 2 + 1 : backslashes) << juce::String::charToString (c);
            backslashes = 0;
        }

        return quoted + juce::String::repeatedString ("\\", backslashes * 2) + "\"";
    }

    /** This process's environment with the given variables set, as the
        double-NUL-terminated block CreateProcessW takes. */
    std::wstring makeEnvironmentBlock (const juce::StringPairArray& overrides)
    {
        juce::StringArray lines;

        if (auto* strings = ::GetEnvironmentStringsW())
        {
            // The environment block is NUL-separated entries ended by an empty one, so the walk
            // stops at the first empty string.
            for (auto* entry = strings; *entry != 0; entry += std::wcslen (entry) + 1)
            {
                const juce::String line (entry);
                // An inherited variable is dropped when an override has the same name, so each
                // name appears once in the block.
                if (! overrides.containsKey (line.upToFirstOccurrenceOf ("=", false, false)))
                    lines.add (line);
            }

            ::FreeEnvironmentStringsW (strings);
        }

        for (int i = 0; i < overrides.size(); ++i)
            lines.add (overrides.getAllKeys()[i] + "=" + overrides.getAllValues()[i]);

        std::wstring block;
        for (const auto& line : lines)
            block.append (line.toWideCharPointer()).push_back (L'\0');

        // The last entry's NUL plus this one form the double NUL that ends the block.
        block.push_back (L'\0');
        return block;
    }

    juce::String readAll (HANDLE pipe)
    {
        juce::MemoryOutputStream out;
        char buffer[4096];
        DWORD n = 0;

        // The loop ends when ReadFile fails, as it does once every write end is closed, or when it
        // reads nothing.
        while (::ReadFile (pipe, buffer, sizeof (buffer), &n, nullptr) && n > 0)
            out.write (buffer, n);

        return out.toUTF8();
    }

    struct Pipe
    {
        HANDLE read = nullptr, write = nullptr;

        /** The child's end is inherited, the test's is not. */
        bool open (bool childReads)
        {
            SECURITY_ATTRIBUTES inheritable { sizeof (SECURITY_ATTRIBUTES), nullptr, TRUE };
            // The test's own end is made non-inheritable; otherwise the child would hold it and
            // the pipe would never report its end.
            return ::CreatePipe (&read, &write, &inheritable, 0)
                && ::SetHandleInformation (childReads ? write : read, HANDLE_FLAG_INHERIT, 0);
        }

        // The handle is reset to null so that the destructor does not close it a second time.
        static void close (HANDLE& h)       { if (h != nullptr) ::CloseHandle (h); h = nullptr; }
        ~Pipe()                             { close (read); close (write); }
    };

    /** The build machine's name for a Windows path, which the service needs
        for the files it is given: wine's own translation. */
    juce::String toBuildMachinePath (const juce::String& windowsPath)
    {
        using Translate = char* (__cdecl*) (const wchar_t*);
        // Looked up once; the export exists only under wine, so elsewhere the path is returned
        // unchanged.
        static const auto translate = reinterpret_cast<Translate> (reinterpret_cast<void*> (
            ::GetProcAddress (::GetModuleHandleW (L"kernel32.dll"), "wine_get_unix_file_name")));

        if (translate == nullptr)
            return windowsPath;

        auto* unixPath = translate (windowsPath.toWideCharPointer());

        if (unixPath == nullptr)
            return windowsPath;

        const auto result = juce::String::fromUTF8 (unixPath);
        ::HeapFree (::GetProcessHeap(), 0, unixPath);
        return result;
    }
} // namespace

StandInService::StandInService (const juce::StringArray& extraArguments)
{
    const auto port = juce::SystemStats::getEnvironmentVariable ("LUMVARELLA_TEST_SERVICE_LAUNCHER", {}).getIntValue();
    launcherConnection = std::make_unique<juce::StreamingSocket>();

    // Without the variable, or when the connection fails within 5 s, the bases stay empty and
    // isRunning() is false.
    if (port <= 0 || ! launcherConnection->connect ("127.0.0.1", port, 5000))
    {
        launcherConnection.reset();
        return;
    }

    juce::StringArray arguments;
    for (const auto& a : extraArguments)
        arguments.add (juce::File::isAbsolutePath (a) ? toBuildMachinePath (a) : a);

    // The request is the arguments joined by tabs and ended by a newline.
    const auto request = arguments.joinIntoString ("\t") + "\n";
    launcherConnection->write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8());

    juce::String line;
    char c = 0;

    // Bytes are read one at a time up to the newline, so nothing after the reply line is taken
    // from the socket.
    while (launcherConnection->read (&c, 1, true) == 1 && c != '\n')
        line += juce::String::charToString ((juce::juce_wchar) (unsigned char) c);

    apiBase = line.fromFirstOccurrenceOf ("api=", false, false).upToFirstOccurrenceOf (" ", false, false);
    storageBase = line.fromFirstOccurrenceOf ("storage=", false, false).upToFirstOccurrenceOf (" ", false, false);
    controlBase = apiBase.upToLastOccurrenceOf ("/api", false, false) + "/__control";
}

StandInService::~StandInService()
{
    if (launcherConnection == nullptr)
        return;

    // The end of the input stops the service; the launcher closes the
    // connection once it has stopped.
    ::shutdown ((SOCKET) launcherConnection->getRawSocketHandle(), SD_SEND);
    char c = 0;

    // Waits for end of stream, giving up on an error or after 10 s without data.
    while (launcherConnection->waitUntilReady (true, 10000) == 1 && launcherConnection->read (&c, 1, false) > 0) {}
}

#else
namespace
{
    std::vector<char*> toArgv (const juce::StringArray& arguments, std::vector<std::string>& storage)
    {
        storage.clear();
        // Every string is pushed before any pointer is taken, so growing storage cannot move
        // strings the pointers refer to; storage must outlive the result.
        for (const auto& a : arguments)
            storage.push_back (a.toStdString());

        std::vector<char*> argv;
        for (auto& s : storage)
            argv.push_back (s.data());

        // posix_spawn takes argv and envp as null-terminated arrays.
        argv.push_back (nullptr);
        return argv;
    }

    juce::String readAll (int fd)
    {
        juce::MemoryOutputStream out;
        char buffer[4096];

        for (ssize_t n; (n = ::read (fd, buffer, sizeof (buffer))) > 0;)
            out.write (buffer, (size_t) n);

        return out.toUTF8();
    }
} // namespace

StandInService::StandInService (const juce::StringArray& extraArguments)
{
    int out[2], in[2];
    // O_CLOEXEC keeps this process's pipe ends out of the child; the duplicates made for fds 0 and
    // 1 do not inherit the flag.
    if (::pipe2 (out, O_CLOEXEC) != 0 || ::pipe2 (in, O_CLOEXEC) != 0)
        return;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, in[0], STDIN_FILENO);

    // Port 0 lets the service choose free ports; it reports them on its first line.
    juce::StringArray arguments { LUMVARELLA_STANDIN_PATH, "--api-port", "0", "--storage-port", "0",
                                  "--stop-when-input-closes" };
    arguments.addArray (extraArguments);

    std::vector<std::string> storage;
    auto argv = toArgv (arguments, storage);

    // posix_spawn does not search PATH, so argv[0] must be a path to the binary.
    if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;

    posix_spawn_file_actions_destroy (&actions);
    ::close (out[1]);
    ::close (in[0]);
    inputPipe = in[1];

    // The first line names both base addresses.
    std::string firstLine;
    char c;
    // A failed spawn skips the read and leaves the bases empty, so isRunning() is false.
    while (pid > 0 && ::read (out[0], &c, 1) == 1 && c != '\n')
        firstLine += c;

    ::close (out[0]);

    const auto line = juce::String (firstLine);
    apiBase = line.fromFirstOccurrenceOf ("api=", false, false).upToFirstOccurrenceOf (" ", false, false);
    storageBase = line.fromFirstOccurrenceOf ("storage=", false, false).upToFirstOccurrenceOf (" ", false, false);
    controlBase = apiBase.upToLastOccurrenceOf ("/api", false, false) + "/__control";
}

StandInService::~StandInService()
{
    if (inputPipe >= 0)
        ::close (inputPipe);

    if (pid > 0)
    {
        ::kill (pid, SIGTERM);
        int status = 0;
        ::waitpid (pid, &status, 0);
    }
}

#endif

juce::var StandInService::control (const juce::String& method, const juce::String& path, const juce::String& body) const
{
    auto address = juce::URL (controlBase + path);

    if (body.isNotEmpty())
        address = address.withPOSTData (body);

    auto stream = address.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                 .withHttpRequestCmd (method)
                                                 .withExtraHeaders ("Content-Type: application/json")
                                                 .withConnectionTimeoutMs (5000));

    // A failed connection gives a void var, which addFault and clearJournal ignore.
    return stream != nullptr ? juce::JSON::parse (stream->readEntireStreamAsString()) : juce::var();
}

void StandInService::addFault (const juce::var& description)
{
    control ("POST", "/faults", juce::JSON::toString (description, true));
}

void StandInService::addFault (const juce::String& method, const juce::String& path, int status,
                               const juce::String& body, const juce::StringPairArray& headers, int times)
{
    juce::Array<juce::var> headerPairs;

    for (int i = 0; i < headers.size(); ++i)
        headerPairs.add (juce::Array<juce::var> { headers.getAllKeys()[i], headers.getAllValues()[i] });

    // The var takes shared ownership of the object, so it is not deleted here.
    auto fault = new juce::DynamicObject();
    fault->setProperty ("method", method);
    fault->setProperty ("path", path);
    fault->setProperty ("status", status);
    fault->setProperty ("body", body);
    fault->setProperty ("headers", headerPairs);
    fault->setProperty ("times", times);
    addFault (juce::var (fault));
}

juce::Array<juce::var> StandInService::getJournal() const
{
    const auto journal = control ("GET", "/journal");
    // Any answer that is not an array counts as an empty journal.
    return journal.isArray() ? *journal.getArray() : juce::Array<juce::var>();
}

void StandInService::clearJournal() const
{
    control ("DELETE", "/journal");
}

juce::StringArray StandInService::getRequestLines() const
{
    juce::StringArray lines;

    for (const auto& entry : getJournal())
    {
        const auto query = entry["query"].toString();
        // A GET of /x with query a=1 reads "GET /x?a=1"; with no query it reads "GET /x".
        lines.add (entry["method"].toString() + " " + entry["path"].toString() + (query.isNotEmpty() ? "?" + query : juce::String()));
    }

    return lines;
}

juce::StringArray StandInService::getClientHeaderLines (const juce::var& journalEntry)
{
    const juce::StringArray curlsOwn { "Host", "User-Agent", "Accept", "Content-Length", "Expect", "Accept-Encoding" };
    juce::StringArray lines;

    if (const auto* headers = journalEntry["headers"].getArray())
        for (const auto& header : *headers)
            if (! curlsOwn.contains (header[0].toString(), true))
                lines.add (header[0].toString() + ": " + header[1].toString());

    return lines;
}

#if JUCE_WINDOWS
//==============================================================================
CommandResult runCommand (const juce::StringArray& arguments,
                          const juce::StringPairArray& environment,
                          const juce::String& standardInput,
                          int interruptAfterMs,
                          int /*interruptSignal*/)
{
    Pipe in, out, err;
    // On failure the default result has exit code -1 and no output.
    if (! in.open (true) || ! out.open (false) || ! err.open (false))
        return {};

    // A console for the children to share, which Ctrl-Break needs to reach
    // them; a test run from a console has one already.
    static const auto hasConsole = ::GetConsoleWindow() != nullptr || ::AllocConsole() != 0;
    juce::ignoreUnused (hasConsole);

    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.read;
    startup.hStdOutput = out.write;
    startup.hStdError = err.write;

    juce::StringArray quoted;
    for (const auto& a : arguments)
        quoted.add (quoteArgument (a));

    auto commandLine = std::wstring (quoted.joinIntoString (" ").toWideCharPointer());
    auto environmentBlock = makeEnvironmentBlock (environment);
    PROCESS_INFORMATION process {};

    // A group of its own, so that a Ctrl-Break reaches the child alone.
    const auto spawned = ::CreateProcessW (nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                                           CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP,
                                           environmentBlock.data(), nullptr, &startup, &process) != 0;
    Pipe::close (in.read);
    Pipe::close (out.write);
    // The child's ends are closed here so that the reads below see end of stream when the child
    // exits.
    Pipe::close (err.write);

    CommandResult result;

    if (! spawned)
        return result;

    const auto input = standardInput.toStdString();
    DWORD written = 0;
    ::WriteFile (in.write, input.data(), (DWORD) input.size(), &written, nullptr);
    // Closing the input after writing it all lets the child see the end of its input.
    Pipe::close (in.write);

    std::thread interrupter;

    if (interruptAfterMs > 0)
        interrupter = std::thread ([id = process.dwProcessId, interruptAfterMs]
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (interruptAfterMs));
            ::GenerateConsoleCtrlEvent (CTRL_BREAK_EVENT, id);
        });

    juce::String errors;
    // stderr is drained on its own thread so that neither pipe fills and stalls the child while
    // the other is read.
    std::thread errorReader ([&] { errors = readAll (err.read); });
    result.output = readAll (out.read);
    errorReader.join();

    if (interrupter.joinable())
        interrupter.join();
    result.errors = errors;

    ::WaitForSingleObject (process.hProcess, INFINITE);
    DWORD exitCode = 0;
    // An exit code that cannot be read is reported as -1.
    result.exitCode = ::GetExitCodeProcess (process.hProcess, &exitCode) ? (int) exitCode : -1;

    PROCESS_MEMORY_COUNTERS memory {};
    if (::GetProcessMemoryInfo (process.hProcess, &memory, sizeof (memory)))
        result.peakResidentBytes = (double) memory.PeakWorkingSetSize;

    ::CloseHandle (process.hThread);
    ::CloseHandle (process.hProcess);
    return result;
}

#else
//==============================================================================
CommandResult runCommand (const juce::StringArray& arguments,
                          const juce::StringPairArray& environment,
                          const juce::String& standardInput,
                          int interruptAfterMs,
                          int interruptSignal)
{
    int in[2], out[2], err[2];
    if (::pipe2 (in, O_CLOEXEC) != 0 || ::pipe2 (out, O_CLOEXEC) != 0 || ::pipe2 (err, O_CLOEXEC) != 0)
        return {};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, err[1], STDERR_FILENO);

    juce::StringArray environmentLines;
    // The child gets this process's environment, with each overridden variable replaced by its new
    // value.
    for (char** e = environ; *e != nullptr; ++e)
    {
        const juce::String line (*e);
        if (! environment.containsKey (line.upToFirstOccurrenceOf ("=", false, false)))
            environmentLines.add (line);
    }
    for (int i = 0; i < environment.size(); ++i)
        environmentLines.add (environment.getAllKeys()[i] + "=" + environment.getAllValues()[i]);

    std::vector<std::string> argumentStorage, environmentStorage;
    auto argv = toArgv (arguments, argumentStorage);
    auto envp = toArgv (environmentLines, environmentStorage);

    pid_t child = -1;
    // posix_spawn takes argv[0] as a path, without a PATH search.
    const auto spawned = posix_spawn (&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy (&actions);

    ::close (in[0]);
    ::close (out[1]);
    ::close (err[1]);

    CommandResult result;

    if (spawned)
    {
        const auto input = standardInput.toStdString();
        [[maybe_unused]] auto written = ::write (in[1], input.data(), input.size());
        ::close (in[1]);

        // The signal goes only to a child that is still running: once it has
        // closed its output, its id may soon be another process's.
        std::thread interrupter;
        std::mutex endLock;
        std::condition_variable ended;
        bool hasEnded = false;

        if (interruptAfterMs > 0)
            interrupter = std::thread ([&, child, interruptAfterMs, interruptSignal]
            {
                std::unique_lock<std::mutex> lock (endLock);

                // The wait ends early once hasEnded is set; kill is sent only when the full delay
                // passes first.
                if (! ended.wait_for (lock, std::chrono::milliseconds (interruptAfterMs), [&] { return hasEnded; }))
                    ::kill (child, interruptSignal);
            });

        juce::String errors;
        // Both outputs are drained at once so that neither pipe fills up and blocks the child.
        std::thread errorReader ([&] { errors = readAll (err[0]); });
        result.output = readAll (out[0]);
        errorReader.join();

        {
            const std::lock_guard<std::mutex> lock (endLock);
            // Set under the lock so the interrupter's predicate cannot miss it between its check
            // and its wait.
            hasEnded = true;
        }

        ended.notify_all();

        if (interrupter.joinable())
            interrupter.join();
        result.errors = errors;

        int status = 0;
        rusage usage {};
        ::wait4 (child, &status, 0, &usage);
        // A child ended by a signal has no exit status, so it reports -1; one that catches SIGINT
        // and exits 130 reports 130.
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        // ru_maxrss is in kilobytes on Linux, hence the factor of 1024.
        result.peakResidentBytes = (double) usage.ru_maxrss * 1024.0;
    }
    else
    {
        ::close (in[1]);
    }

    ::close (out[0]);
    ::close (err[0]);
    return result;
}

#endif

} // namespace lumvarella::test
