#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace standin
{

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest
{
    std::string method;
    std::string path;           // without the query, percent-decoded
    std::string query;          // as sent, without the "?"
    std::map<std::string, std::string> queryParameters;
    HeaderList headers;         // in the order and spelling they were sent
    std::string body;
    std::string remoteAddress;
    int localPort = 0;          // the port the request came in on

    /** The first header of that name, compared without regard to case. */
    std::string header (const std::string& name) const;
};

struct HttpResponse
{
    int status = 200;
    HeaderList headers;         // sent first, in this order
    std::string body;
    bool dropConnection = false;    // close the socket without answering
    std::size_t bodyBytesToSend = std::string::npos;   // fewer cuts the body short, its whole length still announced

    static HttpResponse json (int status, const std::string& body);
};

/** What the head of a request (its lines before the blank one) says, or why
    it cannot be read. */
struct ParsedHead
{
    HttpRequest request;
    std::size_t contentLength = 0;
    int refusalStatus = 0;          // 0 when the head was read
    std::string refusalDetail;
};

ParsedHead parseRequestHead (const std::string& head);

/** How long a client may take over its request: its request line and
    headers within a fixed time, its body at a minimum rate. A client that
    holds a connection without finishing its request loses it. */
struct RequestDeadlines
{
    int headersMs = 10 * 1000;
    int bodyGraceMs = 10 * 1000;
    std::size_t minimumBodyBytesPerSecond = 16 * 1024;
};

/**
    A small HTTP/1.1 server bound to 127.0.0.1. One request per connection
    ("Connection: close"), each on its own thread. Unlike general-purpose
    servers it keeps the request headers in the order they were sent and
    writes the response headers in the order the handler gives, which the
    tests of the client rely on.
*/
class HttpServer
{
public:
    using Handler = std::function<HttpResponse (const HttpRequest&)>;

    HttpServer (Handler handler, std::size_t maxBodyBytes, RequestDeadlines deadlines = {});
    ~HttpServer();

    /** Binds 127.0.0.1:port (0 picks a free port) and starts accepting. */
    bool start (int port);

    /** Stops accepting, ends open connections and joins every thread. */
    void stop();

    int getPort() const noexcept    { return boundPort; }

private:
    void acceptConnections();
    void serveConnection (int socket, std::string remoteAddress);
    void reapFinishedConnections();
    std::size_t countConnections();

    /** Answers 503 without waiting and closes: for a client that does not fit. */
    static void turnAway (int socket);

    /** Connections served at once; idle clients beyond it are turned away
        rather than using up the process's descriptors. */
    static constexpr std::size_t maxConnections = 256;

    Handler handler;
    std::size_t maxBodyBytes;
    RequestDeadlines deadlines;
    int listenSocket = -1;
    int boundPort = 0;
    std::atomic<bool> stopping { false };
    std::thread acceptThread;

    struct Connection
    {
        std::thread thread;
        int socket = -1;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    std::mutex connectionsLock;
    std::vector<Connection> connections;
};

std::string percentDecode (const std::string& text, bool plusIsSpace);

} // namespace standin
