// Starts the local service for tests that cannot start it themselves: a
// Windows build's tests under wine, where a Windows process cannot run a
// program of the build machine. Each connection to the launcher is one
// service: its first line gives the service's extra arguments (separated by
// tabs), the launcher answers with the service's first line of output (its
// addresses), and the service stops when the connection closes; the
// connection is closed from this side once it has stopped.
//
//   lumvarella-standin-launcher      prints "port=N", then serves until stopped

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
std::string readLine (int fd)
{
    std::string line;
    char c;

    while (::read (fd, &c, 1) == 1 && c != '\n')
        line += c;

    return line;
}

std::vector<std::string> splitAtTabs (const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;

    while (start < text.size())
    {
        const auto end = std::min (text.find ('\t', start), text.size());

        if (end > start)
            parts.push_back (text.substr (start, end - start));

        start = end + 1;
    }

    return parts;
}

void serve (int connection)
{
    std::vector<std::string> arguments { LUMVARELLA_STANDIN_PATH, "--api-port", "0", "--storage-port", "0",
                                         "--stop-when-input-closes" };

    for (auto& extra : splitAtTabs (readLine (connection)))
        arguments.push_back (std::move (extra));

    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    int output[2];
    if (::pipe2 (output, O_CLOEXEC) != 0)
    {
        ::close (connection);
        return;
    }

    // The connection is the service's input: it stops when the test closes it.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, connection, STDIN_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, output[1], STDOUT_FILENO);

    pid_t child = -1;
    const auto started = posix_spawn (&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy (&actions);
    ::close (output[1]);

    const auto addresses = (started ? readLine (output[0]) : std::string ("failed to start")) + "\n";
    [[maybe_unused]] const auto sent = ::write (connection, addresses.data(), addresses.size());

    // Whatever else the service prints is read and dropped, so it never blocks.
    char buffer[4096];
    while (::read (output[0], buffer, sizeof (buffer)) > 0) {}
    ::close (output[0]);

    if (started)
        ::waitpid (child, nullptr, 0);

    ::close (connection);
}
} // namespace

int main()
{
    std::signal (SIGPIPE, SIG_IGN);

    const auto listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);

    if (listener < 0 || ::bind (listener, (sockaddr*) &address, sizeof (address)) != 0 || ::listen (listener, 16) != 0
        || ::getsockname (listener, (sockaddr*) &address, &length) != 0)
    {
        std::perror ("lumvarella-standin-launcher");
        return 1;
    }

    std::printf ("port=%d\n", ntohs (address.sin_port));
    std::fflush (stdout);

    for (;;)
    {
        const auto connection = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);

        if (connection >= 0)
            std::thread (serve, connection).detach();
        else if (errno != EINTR)
            return 1;
    }
}
