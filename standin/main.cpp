// The local stand-in for the voice-conversion service: the same protocol on
// 127.0.0.1, for tests, the demo and evaluation without an account.

#include "ControlSurface.h"
#include "PublicPages.h"
#include "ServiceState.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <thread>
#include <unistd.h>

namespace
{
    constexpr const char* demoEmail = "demo@lumvarella.test";
    constexpr const char* demoPassword = "demo-password";

    // Settings gathered from the command line; each default here is what the service runs with
    // when its flag is not given.
    struct Options
    {
        int apiPort = 8470;
        int storagePort = 8471;
        int maxLoginFailures = 5;
        int processingDelayMs = 3000;
        int requestDeadlineMs = standin::RequestDeadlines().headersMs;
        // 512 MiB; parseOptions overwrites it from --max-body-mb.
        std::size_t maxBodyBytes = 512u << 20;
        std::size_t maxJournalMegabytes = 32;
        bool demoAccount = true;
        bool stopWhenInputCloses = false;
        std::vector<std::pair<std::string, std::string>> accounts;
        std::string accountsFile;
    };

    /** Reads the arguments; nothing, having printed help or the mistake,
        when there is nothing to run, with exitCode saying how to end. */
    std::optional<Options> parseOptions (int argc, char** argv, int& exitCode)
    {
        Options options;
        std::vector<std::string> accounts;
        // The flag works in whole MiB, so the byte default is shifted back to 512 here and up
        // again once parsing is done.
        std::size_t maxBodyMegabytes = options.maxBodyBytes >> 20;

        CLI::App app ("The local stand-in for the voice-conversion service: the same protocol on 127.0.0.1, "
                      "for tests, the demo and evaluation without an account.", "lumvarella-standin");
        app.footer ("The first line on stdout names both base addresses.");
        app.set_version_flag ("--version", std::string ("lumvarella-standin ") + LUMVARELLA_PLUGIN_VERSION);

        // A whole number within its range, shown in the help as NAME=default.
        const auto addNumber = [&app] (const char* flag, auto& value, const char* valueName, int lowest, int highest,
                                       const char* description)
        {
            // capture_default_str makes the help show each option's starting value. The empty
            // range description keeps the bounds out of the help text, while the check still
            // rejects values outside them.
            app.add_option (flag, value, description)
                ->type_name (valueName)
                ->capture_default_str()
                ->check (CLI::Range (lowest, highest).description (""));
        };

        addNumber ("--api-port", options.apiPort, "PORT", 0, 65535, "the API's port; 0 picks a free one");
        addNumber ("--storage-port", options.storagePort, "PORT", 0, 65535, "the converted audio's port; 0 picks a free one");
        addNumber ("--max-login-failures", options.maxLoginFailures, "N", 1, 1000000,
                   "failed sign-ins from one address before it waits a minute");
        addNumber ("--max-body-mb", maxBodyMegabytes, "MB", 1, 4096, "the largest request body accepted, in MiB");
        addNumber ("--journal-mb", options.maxJournalMegabytes, "MB", 1, 4096,
                   "the most the journal of requests keeps, headers included, in MiB");
        addNumber ("--processing-delay-ms", options.processingDelayMs, "MS", 0, 3600000,
                   "how long a conversion waits in the queue");
        addNumber ("--request-deadline-ms", options.requestDeadlineMs, "MS", 100, 3600000,
                   "how long a client may take over its request line and headers (and, beyond its minimum rate, its body)");

        app.add_option ("--account", accounts, "an account besides the demo one; may be given again "
                                               "(other local users can read it in the process list: --accounts FILE keeps it private)")
            ->type_name ("EMAIL:PASSWORD");
        app.add_option ("--accounts", options.accountsFile, "accounts from a JSON file: {\"accounts\": [{\"email\", "
                                                            "\"password\", \"credit_seconds\"?, \"calibrations\"?: [names]}]}")
            ->type_name ("FILE");
        // A callback is used because this flag turns a default of true off.
        app.add_flag ("--no-demo-account", [&options] (std::int64_t) { options.demoAccount = false; },
                      std::string ("leave out the demo account ") + demoEmail);
        app.add_flag ("--stop-when-input-closes", options.stopWhenInputCloses,
                      "stop when standard input closes, so the service never outlives the test that started it");

        try
        {
            app.parse (argc, argv);
        }
        catch (const CLI::ParseError& error)
        {
            // CLI11's exit prints the help, the version or the error, and returns 0 for the first
            // two; every real mistake is mapped to exit code 2.
            exitCode = app.exit (error) == 0 ? 0 : 2;
            return std::nullopt;
        }

        for (const auto& pair : accounts)
        {
            // Only the first colon splits, so a password may itself hold colons: a@b:x:y gives a@b
            // and x:y.
            const auto colon = pair.find (':');

            if (colon == std::string::npos)
            {
                std::cerr << "lumvarella-standin: --account needs EMAIL:PASSWORD, not " << pair << "\n";
                exitCode = 2;
                return std::nullopt;
            }

            options.accounts.emplace_back (pair.substr (0, colon), pair.substr (colon + 1));
        }

        // Up to 4096 MiB, so the shift relies on the size_t width of maxBodyMegabytes.
        options.maxBodyBytes = maxBodyMegabytes << 20;
        return options;
    }
} // namespace

int main (int argc, char** argv)
{
    int exitCode = 0;
    const auto parsed = parseOptions (argc, argv, exitCode);

    if (! parsed)
        return exitCode;

    const auto& options = *parsed;

    // Every thread inherits this mask, so only sigwait below sees the signals.
    sigset_t stopSignals;
    sigemptyset (&stopSignals);
    sigaddset (&stopSignals, SIGINT);
    sigaddset (&stopSignals, SIGTERM);
    // This must come before the HttpServers below start their threads. A thread started earlier
    // would leave the signals unblocked, and a SIGINT or SIGTERM delivered to it would end the
    // process by its default action instead of waking sigwait.
    pthread_sigmask (SIG_BLOCK, &stopSignals, nullptr);

    standin::ServiceState state (options.maxLoginFailures, options.processingDelayMs);

    // The demo account gets an hour of credit and two calibrations; accounts from --account get an
    // hour and none.
    if (options.demoAccount)
        state.addAccount (demoEmail, demoPassword, 3600.0, { "Studio voice", "Booth voice" });

    for (const auto& [email, password] : options.accounts)
        state.addAccount (email, password, 3600.0);

    // The file is read only when given, after the command-line accounts; a failure ends the run
    // with exit code 2 before anything listens.
    if (std::string error; ! options.accountsFile.empty() && ! state.loadAccountsFile (options.accountsFile, error))
    {
        std::cerr << "lumvarella-standin: " << error << "\n";
        return 2;
    }

    std::atomic<bool> stopRequested { false };
    // The journal limit is given in MiB and passed on in bytes.
    standin::ControlSurface control (stopRequested, options.maxJournalMegabytes << 20);

    standin::PublicPages publicPages (LUMVARELLA_PLUGIN_VERSION);

    standin::RequestDeadlines deadlines;
    // One flag sets both the header deadline and the body grace.
    deadlines.headersMs = deadlines.bodyGraceMs = options.requestDeadlineMs;

    standin::HttpServer api ([&] (const standin::HttpRequest& request)
    {
        // The web-page test runs first, so a request that fails both checks gets this answer.
        if (standin::ControlSurface::isControlRequest (request) && standin::ControlSurface::comesFromAWebPage (request))
            return standin::HttpResponse::json (403, R"({"detail": "Control requests are not taken from web pages."})");

        if (standin::ControlSurface::isControlRequest (request) && ! standin::ControlSurface::isAddressedToThisMachine (request))
            return standin::HttpResponse::json (403, R"({"detail": "Control requests must name this machine in Host."})");

        if (standin::PublicPages::isPublishRequest (request))
            return publicPages.publish (request);

        // Handled ahead of record and applyFault, so this request never enters the journal and no
        // scripted fault touches it.
        if (request.path == "/__control/finished-conversion" && request.method == "POST")
        {
            const auto wanted = standin::Json::parse (request.body, nullptr, false);
            // Invalid JSON parses without throwing into a non-object. A missing recording_id reads
            // as 0 and a missing voice_id as empty; any 0 from addFinishedConversion is answered
            // with 404.
            const auto id = wanted.is_object() ? state.addFinishedConversion (wanted.value ("recording_id", 0),
                                                                            wanted.value ("voice_id", std::string()))
                                             : 0;
            return id != 0 ? standin::HttpResponse::json (200, standin::Json { { "id", id } }.dump())
                           : standin::HttpResponse::json (404, R"({"detail": "Unknown recording."})");
        }

        if (standin::ControlSurface::isControlRequest (request))
            return control.handle (request);

        // Recorded before faults apply, so the journal also holds requests that a scripted fault
        // answers.
        control.record (request);

        const auto answerForReal = [&]
        {
            return standin::PublicPages::isPublicPage (request) ? publicPages.handle (request) : state.handle (request);
        };

        // applyFault is handed answerForReal; when it returns nothing, the request is answered
        // normally.
        if (auto scripted = control.applyFault (request, answerForReal))
            return *scripted;

        return answerForReal();
    }, options.maxBodyBytes, deadlines);

    // The storage host records every request and takes scripted faults too, but it has no control
    // or public-page handling.
    standin::HttpServer storage ([&] (const standin::HttpRequest& request)
    {
        control.record (request);

        const auto answerForReal = [&] { return state.handleStorage (request); };

        if (auto scripted = control.applyFault (request, answerForReal))
            return *scripted;

        return answerForReal();
    }, options.maxBodyBytes, deadlines);

    // If the API port cannot be bound, the storage server is never started.
    if (! api.start (options.apiPort) || ! storage.start (options.storagePort))
    {
        std::cerr << "lumvarella-standin: cannot listen on 127.0.0.1 port " << options.apiPort
                  << " or " << options.storagePort << "\n";
        return 1;
    }

    // getPort reports the port actually bound, which differs from the option when 0 was given.
    // endl flushes, so a reader of the pipe sees the line at once.
    std::cout << "lumvarella-standin api=http://127.0.0.1:" << api.getPort() << "/api"
              << " storage=http://127.0.0.1:" << storage.getPort() << "/storage/" << std::endl;

    // A test that starts the service holds its standard input open; if the test
    // dies, the pipe closes and the service does not outlive it.
    std::thread inputWatcher;

    if (options.stopWhenInputCloses)
    {
        // read returns 0 at end of file and −1 on error, and either ends the loop. The SIGTERM is
        // then taken by sigwait like an outside one, since every thread blocks it.
        inputWatcher = std::thread ([]
        {
            char scratch[256];
            while (::read (STDIN_FILENO, scratch, sizeof (scratch)) > 0) {}
            ::kill (::getpid(), SIGTERM);
        });
        // Detached because read may block until the process ends; nothing joins it.
        inputWatcher.detach();
    }

    int received = 0;
    // Waits for SIGINT or SIGTERM; which one arrived does not change the exit code.
    sigwait (&stopSignals, &received);

    // Raised first, so anything given stopRequested sees the stop before the servers are taken
    // down.
    stopRequested = true;
    api.stop();
    storage.stop();
    return 0;
}
