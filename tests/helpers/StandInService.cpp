#include "helpers/StandInService.h"

#include <csignal>
#include <fcntl.h>
#include <thread>
#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lumvarella::test
{
namespace
{
    std::vector<char*> toArgv (const juce::StringArray& arguments, std::vector<std::string>& storage)
    {
        storage.clear();
        for (const auto& a : arguments)
            storage.push_back (a.toStdString());

        std::vector<char*> argv;
        for (auto& s : storage)
            argv.push_back (s.data());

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
    if (::pipe2 (out, O_CLOEXEC) != 0 || ::pipe2 (in, O_CLOEXEC) != 0)
        return;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, in[0], STDIN_FILENO);

    juce::StringArray arguments { LUMVARELLA_STANDIN_PATH, "--api-port", "0", "--storage-port", "0",
                                  "--stop-when-input-closes" };
    arguments.addArray (extraArguments);

    std::vector<std::string> storage;
    auto argv = toArgv (arguments, storage);

    if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;

    posix_spawn_file_actions_destroy (&actions);
    ::close (out[1]);
    ::close (in[0]);
    inputPipe = in[1];

    // The first line names both base addresses.
    std::string firstLine;
    char c;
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

juce::var StandInService::control (const juce::String& method, const juce::String& path, const juce::String& body) const
{
    auto address = juce::URL (controlBase + path);

    if (body.isNotEmpty())
        address = address.withPOSTData (body);

    auto stream = address.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                 .withHttpRequestCmd (method)
                                                 .withExtraHeaders ("Content-Type: application/json")
                                                 .withConnectionTimeoutMs (5000));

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

        std::thread interrupter;

        if (interruptAfterMs > 0)
            interrupter = std::thread ([child, interruptAfterMs, interruptSignal]
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (interruptAfterMs));
                ::kill (child, interruptSignal);
            });

        juce::String errors;
        std::thread errorReader ([&] { errors = readAll (err[0]); });
        result.output = readAll (out[0]);
        errorReader.join();

        if (interrupter.joinable())
            interrupter.join();
        result.errors = errors;

        int status = 0;
        rusage usage {};
        ::wait4 (child, &status, 0, &usage);
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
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

} // namespace lumvarella::test
