// The local stand-in for the voice-conversion service: the same protocol on
// 127.0.0.1, for tests, the demo and evaluation without an account.

#include "ControlSurface.h"
#include "PublicPages.h"
#include "ServiceState.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace
{
    constexpr const char* demoEmail = "demo@lumvarella.test";
    constexpr const char* demoPassword = "demo-password";

    struct Options
    {
        int apiPort = 8470;
        int storagePort = 8471;
        int maxLoginFailures = 5;
        int processingDelayMs = 3000;
        std::size_t maxBodyBytes = 512u << 20;
        bool demoAccount = true;
        bool stopWhenInputCloses = false;
        std::vector<std::pair<std::string, std::string>> accounts;
        std::string accountsFile;
    };

    void printUsage()
    {
        std::cerr << "usage: lumvarella-standin [--api-port N] [--storage-port N] [--account EMAIL:PASSWORD]...\n"
                     "                          [--accounts FILE] [--no-demo-account] [--max-login-failures N]\n"
                     "                          [--max-body-mb N] [--processing-delay-ms N] [--stop-when-input-closes]\n"
                     "Port 0 picks a free port. The first line on stdout names both base addresses.\n";
    }

    bool parseOptions (int argc, char** argv, Options& options)
    {
        for (int i = 1; i < argc; ++i)
        {
            const std::string flag = argv[i];
            const auto next = [&] () -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };

            if (flag == "--no-demo-account")
            {
                options.demoAccount = false;
                continue;
            }

            if (flag == "--stop-when-input-closes")
            {
                options.stopWhenInputCloses = true;
                continue;
            }

            const auto* value = next();

            if (value == nullptr)
                return false;

            if (flag == "--api-port")                   options.apiPort = std::atoi (value);
            else if (flag == "--storage-port")          options.storagePort = std::atoi (value);
            else if (flag == "--max-login-failures")    options.maxLoginFailures = std::atoi (value);
            else if (flag == "--processing-delay-ms")   options.processingDelayMs = std::atoi (value);
            else if (flag == "--max-body-mb")           options.maxBodyBytes = (std::size_t) std::atol (value) << 20;
            else if (flag == "--accounts")              options.accountsFile = value;
            else if (flag == "--account")
            {
                const std::string pair = value;
                const auto colon = pair.find (':');

                if (colon == std::string::npos)
                    return false;

                options.accounts.emplace_back (pair.substr (0, colon), pair.substr (colon + 1));
            }
            else
            {
                return false;
            }
        }

        return true;
    }
} // namespace

int main (int argc, char** argv)
{
    Options options;

    if (! parseOptions (argc, argv, options))
    {
        printUsage();
        return 2;
    }

    // Every thread inherits this mask, so only sigwait below sees the signals.
    sigset_t stopSignals;
    sigemptyset (&stopSignals);
    sigaddset (&stopSignals, SIGINT);
    sigaddset (&stopSignals, SIGTERM);
    pthread_sigmask (SIG_BLOCK, &stopSignals, nullptr);

    standin::ServiceState state (options.maxLoginFailures, options.processingDelayMs);

    if (options.demoAccount)
        state.addAccount (demoEmail, demoPassword, 3600.0, { "Studio voice", "Booth voice" });

    for (const auto& [email, password] : options.accounts)
        state.addAccount (email, password, 3600.0);

    if (std::string error; ! options.accountsFile.empty() && ! state.loadAccountsFile (options.accountsFile, error))
    {
        std::cerr << "lumvarella-standin: " << error << "\n";
        return 2;
    }

    std::atomic<bool> stopRequested { false };
    standin::ControlSurface control (stopRequested);

    standin::PublicPages publicPages (LUMVARELLA_PLUGIN_VERSION);

    standin::HttpServer api ([&] (const standin::HttpRequest& request)
    {
        if (standin::PublicPages::isPublishRequest (request))
            return publicPages.publish (request);

        if (request.path == "/__control/finished-conversion" && request.method == "POST")
        {
            const auto wanted = standin::Json::parse (request.body, nullptr, false);
            const auto id = wanted.is_object() ? state.addFinishedConversion (wanted.value ("recording_id", 0),
                                                                            wanted.value ("voice_id", std::string()))
                                             : 0;
            return id != 0 ? standin::HttpResponse::json (200, standin::Json { { "id", id } }.dump())
                           : standin::HttpResponse::json (404, R"({"detail": "Unknown recording."})");
        }

        if (standin::ControlSurface::isControlRequest (request))
            return control.handle (request);

        control.record (request);

        const auto answerForReal = [&]
        {
            return standin::PublicPages::isPublicPage (request) ? publicPages.handle (request) : state.handle (request);
        };

        if (auto scripted = control.applyFault (request, answerForReal))
            return *scripted;

        return answerForReal();
    }, options.maxBodyBytes);

    standin::HttpServer storage ([&] (const standin::HttpRequest& request)
    {
        control.record (request);

        const auto answerForReal = [&] { return state.handleStorage (request); };

        if (auto scripted = control.applyFault (request, answerForReal))
            return *scripted;

        return answerForReal();
    }, options.maxBodyBytes);

    if (! api.start (options.apiPort) || ! storage.start (options.storagePort))
    {
        std::cerr << "lumvarella-standin: cannot listen on 127.0.0.1 port " << options.apiPort
                  << " or " << options.storagePort << "\n";
        return 1;
    }

    std::cout << "lumvarella-standin api=http://127.0.0.1:" << api.getPort() << "/api"
              << " storage=http://127.0.0.1:" << storage.getPort() << "/storage/" << std::endl;

    // A test that starts the service holds its standard input open; if the test
    // dies, the pipe closes and the service does not outlive it.
    std::thread inputWatcher;

    if (options.stopWhenInputCloses)
    {
        inputWatcher = std::thread ([]
        {
            char scratch[256];
            while (::read (STDIN_FILENO, scratch, sizeof (scratch)) > 0) {}
            ::kill (::getpid(), SIGTERM);
        });
        inputWatcher.detach();
    }

    int received = 0;
    sigwait (&stopSignals, &received);

    stopRequested = true;
    api.stop();
    storage.stop();
    return 0;
}
