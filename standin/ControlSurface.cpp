/*
 * Implements the test control endpoints: scripted faults matched by method and path, and a journal
 * of received requests, all sharing one mutex. handle serves the fault and journal endpoints,
 * record appends each request with its size and trims old entries, and applyFault lets the first
 * matching fault take over, delay, drop or truncate a request. The fault lookup and the use count
 * change happen under the lock, while the delay and the real answer run outside it. Base64 bodies
 * let faults carry binary bytes.
 */
#include "ControlSurface.h"
#include "Waiting.h"

#include <algorithm>
#include <thread>

namespace standin
{
namespace
{
    // Collects six bits per alphabet character and emits a byte whenever eight or more are
    // pending; only the low bits are read, so bits shifted out at the top do not matter, and a
    // trailing partial byte is dropped.
    std::string decodeBase64 (const std::string& text)
    {
        static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string bytes;
        unsigned int bits = 0;
        int count = 0;

        for (auto c : text)
        {
            const auto value = alphabet.find (c);

            if (value == std::string::npos)
                continue;   // padding and line breaks

            bits = (bits << 6) | (unsigned int) value;
            count += 6;

            if (count >= 8)
            {
                count -= 8;
                bytes.push_back ((char) ((bits >> count) & 0xFF));
            }
        }

        return bytes;
    }

    /** A fault's path, where a final "*" stands for any rest. */
    bool matchesPath (const std::string& pattern, const std::string& path)
    {
        if (! pattern.empty() && pattern.back() == '*')
            return path.compare (0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;

        return pattern == path;
    }

    /** The body as a journal shows it: binary bytes (audio) become "?" so the
        journal stays plain JSON text that any client parses. */
    std::string printable (const std::string& body)
    {
        // Bodies over 1 MiB are not copied into the journal; body_size still records their length.
        if (body.size() > (1u << 20))
            return "<large body>";

        std::string text = body;
        for (auto& c : text)
            if ((unsigned char) c < 0x20 && c != '\r' && c != '\n' && c != '\t')
                c = '?';

        return text;
    }
} // namespace


ControlSurface::ControlSurface (const std::atomic<bool>& stop, std::size_t maxJournalBytesToKeep)
    : stopRequested (stop), maxJournalBytes (maxJournalBytesToKeep)
{
}

bool ControlSurface::isControlRequest (const HttpRequest& request)
{
    // rfind at position 0 tests only the prefix: "/__control/journal" matches, "/api/__control/"
    // does not.
    return request.path.rfind ("/__control/", 0) == 0;
}

bool ControlSurface::isAddressedToThisMachine (const HttpRequest& request)
{
    // A page whose host name was rebound to 127.0.0.1 still sends its own name as Host.
    const auto port = ":" + std::to_string (request.localPort);
    // A missing Host gives empty text, which fails every comparison below.
    auto host = request.header ("Host");
    std::transform (host.begin(), host.end(), host.begin(), [] (unsigned char c) { return (char) std::tolower (c); });

    return host == "127.0.0.1" + port || host == "localhost" + port || host == "[::1]" + port;
}

bool ControlSurface::comesFromAWebPage (const HttpRequest& request)
{
    // A browser names the page behind any cross-site post; tests and scripts send neither.
    return ! request.header ("Origin").empty() || ! request.header ("Referer").empty();
}

HttpResponse ControlSurface::handle (const HttpRequest& request)
{
    // Dispatched before taking lock, because addFault parses the body unlocked and then takes lock
    // itself.
    if (request.path == "/__control/faults" && request.method == "POST")
        return addFault (request);

    const std::lock_guard<std::mutex> guard (lock);

    if (request.path == "/__control/faults" && request.method == "DELETE")
    {
        faults.clear();
        return HttpResponse::json (200, R"({"ok": true})");
    }

    if (request.path == "/__control/journal" && request.method == "GET")
        return HttpResponse::json (200, journal.dump (-1, ' ', false, Json::error_handler_t::replace));   // audio bytes are not UTF-8

    if (request.path == "/__control/journal" && request.method == "DELETE")
    {
        // All three journal records are reset together, so journalBytes stays the sum of
        // entrySizes.
        journal = Json::array();
        entrySizes.clear();
        journalBytes = 0;
        return HttpResponse::json (200, R"({"ok": true})");
    }

    return HttpResponse::json (404, R"({"detail": "Unknown control request."})");
}

HttpResponse ControlSurface::addFault (const HttpRequest& request)
{
    // Parses without exceptions: invalid JSON gives a discarded value and a 400 answer instead of
    // a throw.
    const auto description = Json::parse (request.body, nullptr, false);

    if (description.is_discarded() || ! description.is_object()
        || ! description.value ("method", Json()).is_string() || ! description.value ("path", Json()).is_string())
        return HttpResponse::json (400, R"({"detail": "A fault needs \"method\" and \"path\"."})");

    Fault fault;
    fault.method = description["method"];
    fault.path = description["path"];
    // Missing fields take defaults: status 0, no delay, no drop, one use, and cut_at -1 so the
    // body is sent whole; a field of the wrong type makes value() throw, which the server answers
    // with a 400.
    fault.status = description.value ("status", 0);
    // body_base64 wins over body when both are given.
    fault.body = description.contains ("body_base64") && description["body_base64"].is_string()
                     ? decodeBase64 (description["body_base64"].get<std::string>())
                     : description.value ("body", std::string());
    fault.cutAt = description.value ("cut_at", -1.0);
    fault.delayMs = description.value ("delay_ms", 0);
    fault.drop = description.value ("drop", false);
    fault.remaining = description.value ("times", 1);

    // Header entries that are not pairs of two strings are skipped.
    for (const auto& header : description.value ("headers", Json::array()))
        if (header.is_array() && header.size() == 2 && header[0].is_string() && header[1].is_string())
            fault.headers.emplace_back (header[0], header[1]);

    const std::lock_guard<std::mutex> guard (lock);
    faults.push_back (std::move (fault));
    return HttpResponse::json (200, R"({"ok": true})");
}


void ControlSurface::record (const HttpRequest& request)
{
    auto headers = Json::array();

    for (const auto& [name, value] : request.headers)
        headers.push_back ({ name, value });

    Json entry { { "method", request.method }, { "path", request.path }, { "query", request.query },
                 { "headers", headers }, { "body", printable (request.body) },
                 { "body_size", request.body.size() } };

    // The whole request counts: headers alone can be megabytes.
    auto size = request.method.size() + request.path.size() + request.query.size() + request.body.size();

    for (const auto& [name, value] : request.headers)
        size += name.size() + value.size();

    // The size is worked out before locking, so only the append and the trimming hold the lock.
    const std::lock_guard<std::mutex> guard (lock);
    journalBytes += size;
    journal.push_back (std::move (entry));
    entrySizes.push_back (size);

    // Only the latest requests are kept: a long session must not grow the service without end.
    while (journal.size() > 1 && (journal.size() > maxJournalEntries || journalBytes > maxJournalBytes))
    {
        // Oldest entries go first; the journal.size() > 1 test keeps the newest entry even when it
        // alone exceeds maxJournalBytes.
        journalBytes -= entrySizes.front();
        entrySizes.pop_front();
        journal.erase (journal.begin());
    }
}

// The first matching fault in insertion order wins; it is copied and its use is counted under the
// lock, so two concurrent requests cannot both spend a fault's last use.
std::optional<HttpResponse> ControlSurface::applyFault (const HttpRequest& request,
                                                       const std::function<HttpResponse()>& answerForReal)
{
    Fault fault;
    {
        const std::lock_guard<std::mutex> guard (lock);
        auto found = std::find_if (faults.begin(), faults.end(), [&] (const Fault& f)
        {
            return f.remaining > 0 && f.method == request.method && matchesPath (f.path, request.path);
        });

        if (found == faults.end())
            return std::nullopt;

        fault = *found;

        // A fault with times 3 answers three requests and is then removed; one created with times
        // 0 or less is never matched, since remaining > 0 is required.
        if (--found->remaining == 0)
            faults.erase (found);
    }

    // The delay runs after the lock is released, so other requests are not held up.
    waitUnlessStopping (fault.delayMs, stopRequested);

    // drop is checked first, so it overrides status and cut_at.
    if (fault.drop)
    {
        HttpResponse dropped;
        dropped.dropConnection = true;
        return dropped;
    }

    // cut_at applies only when no status is scripted.
    if (fault.status == 0 && fault.cutAt >= 0)
    {
        auto real = answerForReal();
        // Example: a 1000-byte body with cut_at 0.25 sends 250 bytes while serialise still
        // announces Content-Length 1000; a cut_at above 1 is clamped to the whole body.
        real.bodyBytesToSend = (std::size_t) ((double) real.body.size() * std::min (fault.cutAt, 1.0));
        return real;
    }

    // A delay-only fault: the caller answers for real.
    if (fault.status == 0)
        return std::nullopt;

    // The scripted answer carries only the fault's own headers; serialise adds Content-Length and
    // Connection.
    HttpResponse response;
    response.status = fault.status;
    response.headers = fault.headers;
    response.body = fault.body;
    return response;
}

} // namespace standin
