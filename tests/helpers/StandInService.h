#pragma once

#include "service/Endpoints.h"

#include <juce_core/juce_core.h>

#include <csignal>
#include <memory>

#if ! JUCE_WINDOWS
 #include <sys/types.h>
#endif

namespace lumvarella::test
{

/**
    Starts the local service as a child process on free loopback ports and
    stops it (SIGTERM) when destroyed. Also speaks its control surface:
    scripted faults and the journal of received requests.

    A Windows build's tests run under wine, which cannot start the build
    machine's service: there each instance asks the launcher that the test
    runner started (its port in LUMVARELLA_TEST_SERVICE_LAUNCHER) for a
    service of its own, which stops when the instance closes its connection.
*/
class StandInService
{
public:
    explicit StandInService (const juce::StringArray& extraArguments = {});
    ~StandInService();

    bool isRunning() const noexcept             { return apiBase.isNotEmpty(); }

    juce::String getApiBase() const             { return apiBase; }
    juce::String getStorageBase() const         { return storageBase; }
    ServiceEndpoints getEndpoints() const       { return ServiceEndpoints::fromBases (apiBase, storageBase); }

    /** Answers the next `times` requests for method and path with this. */
    void addFault (const juce::String& method, const juce::String& path, int status,
                   const juce::String& body, const juce::StringPairArray& headers = {}, int times = 1);

    /** Any fault description the control surface understands. */
    void addFault (const juce::var& description);

    /** Every request received, oldest first. */
    juce::Array<juce::var> getJournal() const;
    void clearJournal() const;

    /** "METHOD path?query" of each journal entry, oldest first. */
    juce::StringArray getRequestLines() const;

    /** "Name: value" of a journal entry's headers that the client itself
        sets (not curl's own), in the order they were sent. */
    static juce::StringArray getClientHeaderLines (const juce::var& journalEntry);

    static constexpr const char* demoEmail = "demo@lumvarella.test";
    static constexpr const char* demoPassword = "demo-password";

private:
    juce::var control (const juce::String& method, const juce::String& path, const juce::String& body = {}) const;

   #if JUCE_WINDOWS
    std::unique_ptr<juce::StreamingSocket> launcherConnection;
   #else
    pid_t pid = -1;
    int inputPipe = -1;
   #endif
    juce::String apiBase, storageBase, controlBase;
};

/** Addresses on which nothing listens: every request fails to connect. */
inline ServiceEndpoints unreachableEndpoints()
{
    return ServiceEndpoints::fromBases ("http://127.0.0.1:1/api", "http://127.0.0.1:1/storage/");
}

/** Runs a command to its end and collects what it printed. On Windows the
    interrupt is the console's Ctrl-Break, the stop a program can send to
    another (there is no SIGTERM, and Ctrl-C reaches only a whole console). */
struct CommandResult
{
    int exitCode = -1;
    juce::String output;     // stdout
    juce::String errors;     // stderr
    double peakResidentBytes = 0;
};

CommandResult runCommand (const juce::StringArray& arguments,
                          const juce::StringPairArray& environment,
                          const juce::String& standardInput = {},
                          int interruptAfterMs = 0,     // sends the signal after this long
                          int interruptSignal = SIGINT);

} // namespace lumvarella::test
