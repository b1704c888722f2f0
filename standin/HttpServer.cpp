/*
 * A small blocking HTTP/1.1 server on the loopback interface that serves one request per
 * connection and then closes it. An accept thread polls the listening socket, gives each client
 * its own thread and records it in connections, which stop and reapFinishedConnections drain under
 * connectionsLock. Each connection reads the head within deadlines.headersMs, parses it with
 * parseRequestHead, and reads a Content-Length body within a deadline scaled by its size. It then
 * passes the request to handler and writes the answer with Connection: close. Requests that are
 * malformed, too large or too slow get a JSON {"detail"} refusal.
 */
#include "HttpServer.h"


#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace standin
{
namespace
{
    // A head that grows past this size without its blank line is refused with 431.
    constexpr std::size_t maxHeaderBytes = 64 * 1024;
    // Applied as SO_RCVTIMEO and SO_SNDTIMEO, so a blocking send to a client that stops reading
    // gives up after a minute.
    constexpr int socketTimeoutSeconds = 60;

    using Clock = std::chrono::steady_clock;

    /** recv, given up at the deadline: then -1 with errno ETIMEDOUT. */
    ssize_t receiveBefore (int socket, char* buffer, std::size_t size, Clock::time_point deadline)
    {
        for (;;)
        {
            // The time left is recomputed on every pass, so EINTR retries and poll wake-ups cannot
            // extend the deadline.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();

            if (left <= 0)
            {
                errno = ETIMEDOUT;
                return -1;
            }

            pollfd readable { socket, POLLIN, 0 };
            // Waits at most one second per poll, then loops to check the deadline again.
            const auto ready = ::poll (&readable, 1, (int) std::min<long long> (left, 1000));

            // Readable means recv will not block; it returns 0 when the client has closed.
            if (ready > 0)
                return ::recv (socket, buffer, size, 0);

            // An interrupted poll is retried; any other poll error ends the read with errno set by
            // poll.
            if (ready < 0 && errno != EINTR)
                return -1;
        }
    }

    // Characters pass through unsigned char because std::tolower is undefined for negative values
    // other than EOF.
    bool equalsIgnoringCase (const std::string& a, const std::string& b)
    {
        return a.size() == b.size()
            && std::equal (a.begin(), a.end(), b.begin(),
                           [] (char x, char y) { return std::tolower ((unsigned char) x) == std::tolower ((unsigned char) y); });
    }

    std::string trim (const std::string& text)
    {
        const auto first = text.find_first_not_of (" \t");
        if (first == std::string::npos)
            return {};
        // Leading spaces and tabs go, as do trailing spaces, tabs and CR: "  gzip \r" becomes
        // "gzip".
        return text.substr (first, text.find_last_not_of (" \t\r") - first + 1);
    }

    const char* reasonPhrase (int status)
    {
        switch (status)
        {
            case 100: return "Continue";
            case 200: return "OK";
            case 201: return "Created";
            case 204: return "No Content";
            case 302: return "Found";
            case 400: return "Bad Request";
            case 401: return "Unauthorized";
            case 403: return "Forbidden";
            case 404: return "Not Found";
            case 405: return "Method Not Allowed";
            case 408: return "Request Timeout";
            case 411: return "Length Required";
            case 413: return "Payload Too Large";
            case 429: return "Too Many Requests";
            case 431: return "Request Header Fields Too Large";
            case 500: return "Internal Server Error";
            case 502: return "Bad Gateway";
            case 503: return "Service Unavailable";
            // Any other status still gets a well-formed status line.
            default:  return "Status";
        }
    }

    // Loops because send may write only part of the data; MSG_NOSIGNAL makes a closed peer an
    // error return rather than SIGPIPE, and a send of zero or less ends with false.
    bool sendAll (int socket, const std::string& data)
    {
        std::size_t sent = 0;

        while (sent < data.size())
        {
            const auto n = ::send (socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += (std::size_t) n;
        }

        return true;
    }

    void setTimeouts (int socket)
    {
        timeval timeout { socketTimeoutSeconds, 0 };
        ::setsockopt (socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));
        ::setsockopt (socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof (timeout));
    }

    std::map<std::string, std::string> parseQuery (const std::string& query)
    {
        std::map<std::string, std::string> parameters;
        std::size_t start = 0;

        // Splits on '&' and then on the first '='. Empty pairs are skipped, a pair without '='
        // gets an empty value, and emplace keeps the first of repeated keys: "a=1&&b&a=2" yields
        // a="1", b="".
        while (start <= query.size() && ! query.empty())
        {
            // When no '&' remains, end is the query's size, so start then passes it and the loop
            // ends.
            const auto end = std::min (query.find ('&', start), query.size());
            const auto pair = query.substr (start, end - start);
            const auto equals = pair.find ('=');

            if (! pair.empty())
                parameters.emplace (percentDecode (pair.substr (0, equals), true),
                                    equals == std::string::npos ? std::string() : percentDecode (pair.substr (equals + 1), true));

            start = end + 1;
        }

        return parameters;
    }

    std::string serialise (const HttpResponse& response)
    {
        // The status line comes first, then the response's own headers, then Content-Length, then
        // Connection: close, since each connection serves one request.
        std::string text = "HTTP/1.1 " + std::to_string (response.status) + " " + reasonPhrase (response.status) + "\r\n";

        for (const auto& [name, value] : response.headers)
            text += name + ": " + value + "\r\n";

        // Answers with status 204 or 1xx carry no body, so they get no Content-Length.
        if (response.status != 204 && response.status >= 200)
            text += "Content-Length: " + std::to_string (response.body.size()) + "\r\n";

        text += "Connection: close\r\n\r\n";
        // Sends at most bodyBytesToSend bytes of the body while Content-Length still names its
        // full size, which is how a fault cuts a download short.
        text.append (response.body, 0, std::min (response.bodyBytesToSend, response.body.size()));
        return text;
    }

    /** Lets the client read the answer before the socket closes, so unread
        request bytes do not turn the close into a reset that loses it. */
    void closeGracefully (int socket)
    {
        ::shutdown (socket, SHUT_WR);

        // What the client still sends is read for two seconds in all, so that
        // it sees the answer rather than a reset; a client that keeps sending
        // a byte now and then does not keep the connection beyond that.
        const auto lingerUntil = Clock::now() + std::chrono::seconds (2);
        char scratch[16384];
        while (receiveBefore (socket, scratch, sizeof (scratch), lingerUntil) > 0) {}
    }
} // namespace

// Only a '%' followed by two hex digits is decoded, so "%4" or "%zz" stay literal. Paths are
// decoded with plusIsSpace false and query parts with true, so '+' survives in paths.
std::string percentDecode (const std::string& text, bool plusIsSpace)
{
    std::string decoded;
    decoded.reserve (text.size());

    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const auto c = text[i];

        if (c == '%' && i + 2 < text.size() && std::isxdigit ((unsigned char) text[i + 1]) && std::isxdigit ((unsigned char) text[i + 2]))
        {
            decoded += (char) std::stoi (text.substr (i + 1, 2), nullptr, 16);
            i += 2;
        }
        else
        {
            decoded += (plusIsSpace && c == '+') ? ' ' : c;
        }
    }

    return decoded;
}

std::string HttpRequest::header (const std::string& name) const
{
    // Names match case-insensitively and the first of repeated headers wins; a missing header
    // comes back as empty text, which callers treat as absent.
    for (const auto& [key, value] : headers)
        if (equalsIgnoringCase (key, name))
            return value;

    return {};
}

ParsedHead parseRequestHead (const std::string& head)
{
    ParsedHead parsed;
    auto& request = parsed.request;
    // Each refusal returns a copy of what was parsed so far, with its status set; a refusalStatus
    // of 0 means the head was accepted.
    const auto refuse = [&parsed] (int status, const std::string& detail)
    {
        parsed.refusalStatus = status;
        parsed.refusalDetail = detail;
        return parsed;
    };

    std::size_t lineStart = 0;
    bool firstLine = true;

    while (lineStart < head.size())
    {
        // A line without a CRLF runs to the end of head, which the caller cuts off before the
        // blank line.
        const auto lineEnd = std::min (head.find ("\r\n", lineStart), head.size());
        const auto line = head.substr (lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;

        if (firstLine)
        {
            firstLine = false;
            const auto space1 = line.find (' ');
            // Whatever follows the second space, the protocol version, is not checked.
            const auto space2 = line.find (' ', space1 == std::string::npos ? 0 : space1 + 1);

            if (space1 == std::string::npos || space2 == std::string::npos)
                return refuse (400, "Malformed request line");

            request.method = line.substr (0, space1);
            const auto target = line.substr (space1 + 1, space2 - space1 - 1);
            const auto questionMark = target.find ('?');
            // The path is percent-decoded, while the raw query is kept alongside its decoded
            // parameters.
            request.path = percentDecode (target.substr (0, questionMark), false);
            request.query = questionMark == std::string::npos ? std::string() : target.substr (questionMark + 1);
            request.queryParameters = parseQuery (request.query);
            continue;
        }

        const auto colon = line.find (':');

        if (colon == std::string::npos)
            return refuse (400, "Malformed header line");

        // Names keep their text up to the first colon and only values are trimmed; repeated
        // headers are all kept, in order.
        request.headers.emplace_back (line.substr (0, colon), trim (line.substr (colon + 1)));
    }

    // Any Transfer-Encoding is refused, because bodies are read by Content-Length only.
    if (! request.header ("Transfer-Encoding").empty())
        return refuse (411, "Chunked request bodies are not accepted; send a Content-Length");

    if (const auto lengthText = request.header ("Content-Length"); ! lengthText.empty())
    {
        // Digits only, at most 15 of them, so std::stoull cannot overflow; "+5", "-1" and "1e3"
        // are refused.
        if (lengthText.find_first_not_of ("0123456789") != std::string::npos || lengthText.size() > 15)
            return refuse (400, "Malformed Content-Length");

        parsed.contentLength = (std::size_t) std::stoull (lengthText);
    }

    return parsed;
}

HttpResponse HttpResponse::json (int status, const std::string& body)
{
    HttpResponse response;
    response.status = status;
    // Content-Length is added later by serialise, not here.
    response.headers = { { "Content-Type", "application/json" } };
    response.body = body;
    return response;
}

//==============================================================================
HttpServer::HttpServer (Handler handlerToUse, std::size_t maxBody, RequestDeadlines deadlinesToUse)
    : handler (std::move (handlerToUse)), maxBodyBytes (maxBody), deadlines (deadlinesToUse)
{
}

// Stops and joins every thread before members are destroyed, since those threads use this object.
HttpServer::~HttpServer()
{
    stop();
}

bool HttpServer::start (int port)
{
    listenSocket = ::socket (AF_INET, SOCK_STREAM, 0);

    if (listenSocket < 0)
        return false;

    // SO_REUSEADDR lets a restarted server bind a port whose old connections are still in
    // TIME_WAIT.
    const int reuse = 1;
    ::setsockopt (listenSocket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof (reuse));

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = htons ((uint16_t) port);

    if (::bind (listenSocket, (sockaddr*) &address, sizeof (address)) != 0 || ::listen (listenSocket, 64) != 0)
    {
        ::close (listenSocket);
        listenSocket = -1;
        return false;
    }

    // Reads back the port actually bound, which is the one the system chose when port is 0.
    socklen_t length = sizeof (address);
    ::getsockname (listenSocket, (sockaddr*) &address, &length);
    boundPort = ntohs (address.sin_port);

    // Started last, after boundPort is set, because serving threads copy it into each request.
    acceptThread = std::thread ([this] { acceptConnections(); });
    return true;
}

void HttpServer::stop()
{
    // exchange makes stop run only once, whether called directly or from the destructor.
    if (stopping.exchange (true))
        return;

    // The accept thread is joined first, so no connection is added after connections is taken.
    if (acceptThread.joinable())
        acceptThread.join();

    if (listenSocket >= 0)
        ::close (listenSocket);

    std::vector<Connection> remaining;
    {
        const std::lock_guard<std::mutex> lock (connectionsLock);
        remaining.swap (connections);

        // Shutting each socket down wakes its thread out of poll or recv, so the joins below
        // finish.
        for (auto& connection : remaining)
            ::shutdown (connection.socket, SHUT_RDWR);
    }

    // Joined outside connectionsLock; each socket is closed only after its thread is done, so its
    // descriptor number cannot be reused while that thread still uses it.
    for (auto& connection : remaining)
    {
        connection.thread.join();
        ::close (connection.socket);
    }
}

void HttpServer::acceptConnections()
{
    // A descriptor held in reserve: when the process runs out, it is given up
    // for a moment to accept the waiting client and tell it so.
    auto spare = ::open ("/dev/null", O_RDONLY | O_CLOEXEC);

    while (! stopping)
    {
        // Finished threads are joined on every pass, at least every 100 ms, so ended connections
        // do not pile up.
        reapFinishedConnections();

        pollfd waiting { listenSocket, POLLIN, 0 };

        // The 100 ms poll lets the loop notice stopping instead of blocking in accept.
        if (::poll (&waiting, 1, 100) <= 0)
            continue;

        sockaddr_in peer {};
        socklen_t length = sizeof (peer);
        const auto socket = ::accept4 (listenSocket, (sockaddr*) &peer, &length, SOCK_CLOEXEC);

        if (socket < 0)
        {
            // When descriptors run out, the reserve is closed so one accept can succeed and that
            // client gets the 503; then the reserve is taken back.
            if ((errno == EMFILE || errno == ENFILE) && spare >= 0)
            {
                ::close (spare);
                turnAway (::accept (listenSocket, nullptr, nullptr));
                spare = ::open ("/dev/null", O_RDONLY | O_CLOEXEC);
            }

            continue;
        }

        // Beyond maxConnections, clients get a 503 instead of a thread.
        if (countConnections() >= maxConnections)
        {
            turnAway (socket);
            continue;
        }

        setTimeouts (socket);

        char addressText[INET_ADDRSTRLEN] {};
        ::inet_ntop (AF_INET, &peer.sin_addr, addressText, sizeof (addressText));

        // Shared with the thread so it outlives any move of Connection; it is set after
        // serveConnection returns, which marks the thread as ready to reap.
        auto finished = std::make_shared<std::atomic<bool>> (false);
        // Held while pushing, so stop and reapFinishedConnections see either all of this
        // connection or none of it.
        const std::lock_guard<std::mutex> lock (connectionsLock);

        try
        {
            connections.push_back ({ std::thread ([this, socket, remote = std::string (addressText), finished]
                                                  {
                                                      serveConnection (socket, remote);
                                                      *finished = true;
                                                  }),
                                     socket, finished });
        }
        catch (const std::system_error&)
        {
            // No thread to be had: this client is turned away, the service goes on.
            turnAway (socket);
        }
    }

    if (spare >= 0)
        ::close (spare);
}

std::size_t HttpServer::countConnections()
{
    const std::lock_guard<std::mutex> lock (connectionsLock);
    return connections.size();
}

void HttpServer::turnAway (int socket)
{
    if (socket < 0)
        return;

    // Serialised once, on first use; MSG_DONTWAIT keeps a client that does not read from blocking
    // the accept thread, and a failed send is ignored.
    static const std::string busy = serialise (HttpResponse::json (503, R"({"detail": "Too many connections; try again."})"));
    [[maybe_unused]] const auto sent = ::send (socket, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::close (socket);
}

void HttpServer::reapFinishedConnections()
{
    std::vector<Connection> done;
    {
        const std::lock_guard<std::mutex> lock (connectionsLock);
        // partition moves entries whose flag is set to the end; those are joined and closed
        // outside the lock, which is quick because setting the flag is their thread's last act.
        auto firstDone = std::partition (connections.begin(), connections.end(),
                                         [] (const Connection& c) { return ! *c.finished; });
        std::move (firstDone, connections.end(), std::back_inserter (done));
        connections.erase (firstDone, connections.end());
    }

    for (auto& connection : done)
    {
        connection.thread.join();
        ::close (connection.socket);
    }
}

void HttpServer::serveConnection (int socket, std::string remoteAddress)
{
    // Every answer closes the connection after it is sent: one request per connection.
    const auto answer = [socket] (const HttpResponse& response)
    {
        sendAll (socket, serialise (response));
        closeGracefully (socket);
    };

    const auto refuse = [&answer] (int status, const std::string& detail)
    {
        answer (HttpResponse::json (status, "{\"detail\": \"" + detail + "\"}"));
    };

    std::string received;
    std::size_t headerEnd = std::string::npos;
    char buffer[65536];
    // One deadline covers the whole head, so a client that sends a byte at a time cannot stretch
    // it.
    const auto headersDue = Clock::now() + std::chrono::milliseconds (deadlines.headersMs);

    while (headerEnd == std::string::npos)
    {
        const auto n = receiveBefore (socket, buffer, sizeof (buffer), headersDue);

        if (n < 0 && errno == ETIMEDOUT)
            return refuse (408, "Request headers took too long");

        // The client closed or failed before a full head arrived: no answer is sent, and the
        // socket is closed when the thread is reaped.
        if (n <= 0)
        {
            ::shutdown (socket, SHUT_RDWR);
            return;
        }

        received.append (buffer, (std::size_t) n);
        headerEnd = received.find ("\r\n\r\n");

        // Checked only while the blank line is missing, so a head found inside one large read is
        // still accepted.
        if (headerEnd == std::string::npos && received.size() > maxHeaderBytes)
            return refuse (431, "Request headers too large");
    }

    auto head = parseRequestHead (received.substr (0, headerEnd));

    if (head.refusalStatus != 0)
        return refuse (head.refusalStatus, head.refusalDetail);

    auto& request = head.request;
    const auto contentLength = head.contentLength;
    request.remoteAddress = std::move (remoteAddress);
    // localPort is the listening port, which Host checks compare against.
    request.localPort = boundPort;

    // Checked before any 100 Continue is sent, so a client that waits for it never sends an
    // oversized body.
    if (contentLength > maxBodyBytes)
        return refuse (413, "Request body too large");

    if (equalsIgnoringCase (request.header ("Expect"), "100-continue"))
        sendAll (socket, "HTTP/1.1 100 Continue\r\n\r\n");

    // Body bytes that arrived along with the head are kept.
    request.body = received.substr (headerEnd + 4);
    request.body.reserve (contentLength);

    // The grace period plus the time the body needs at the minimum rate: with bodyGraceMs 5000,
    // 1,000,000 bytes at 100,000 bytes per second give 15 s; the max keeps a zero rate from
    // dividing by zero.
    const auto bodyDue = Clock::now() + std::chrono::milliseconds (deadlines.bodyGraceMs)
                       + std::chrono::milliseconds (contentLength * 1000 / std::max<std::size_t> (deadlines.minimumBodyBytesPerSecond, 1));

    while (request.body.size() < contentLength)
    {
        // Asks for no more than the bytes still owed.
        const auto n = receiveBefore (socket, buffer, std::min (sizeof (buffer), contentLength - request.body.size()), bodyDue);

        if (n < 0 && errno == ETIMEDOUT)
            return refuse (408, "Request body arrived too slowly");

        // The client closed before sending contentLength bytes.
        if (n <= 0)
            return refuse (400, "Incomplete request body");

        request.body.append (buffer, (std::size_t) n);
    }

    // Bytes past contentLength that came in the first read are dropped.
    if (request.body.size() > contentLength)
        request.body.resize (contentLength);

    HttpResponse response;

    // Any std::exception from the handler, such as a JSON type error, becomes a 400 answer.
    try
    {
        response = handler (request);
    }
    catch (const std::exception&)
    {
        // Bad input must never bring the service down.
        response = HttpResponse::json (400, std::string ("{\"detail\": \"Request not understood.\"}"));
    }

    // A dropped connection is shut without any response, so the client sees the stream end with
    // nothing.
    if (response.dropConnection)
        ::shutdown (socket, SHUT_RDWR);
    else
        answer (response);
}

} // namespace standin
