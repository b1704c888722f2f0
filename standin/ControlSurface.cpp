#include "ControlSurface.h"

#include <algorithm>
#include <thread>

namespace standin
{

ControlSurface::ControlSurface (const std::atomic<bool>& stop)
    : stopRequested (stop)
{
}

bool ControlSurface::isControlRequest (const HttpRequest& request)
{
    return request.path.rfind ("/__control/", 0) == 0;
}

HttpResponse ControlSurface::handle (const HttpRequest& request)
{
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
        journal = Json::array();
        return HttpResponse::json (200, R"({"ok": true})");
    }

    return HttpResponse::json (404, R"({"detail": "Unknown control request."})");
}

HttpResponse ControlSurface::addFault (const HttpRequest& request)
{
    const auto description = Json::parse (request.body, nullptr, false);

    if (description.is_discarded() || ! description.is_object()
        || ! description.value ("method", Json()).is_string() || ! description.value ("path", Json()).is_string())
        return HttpResponse::json (400, R"({"detail": "A fault needs \"method\" and \"path\"."})");

    Fault fault;
    fault.method = description["method"];
    fault.path = description["path"];
    fault.status = description.value ("status", 0);
    fault.body = description.value ("body", std::string());
    fault.delayMs = description.value ("delay_ms", 0);
    fault.drop = description.value ("drop", false);
    fault.remaining = description.value ("times", 1);

    for (const auto& header : description.value ("headers", Json::array()))
        if (header.is_array() && header.size() == 2 && header[0].is_string() && header[1].is_string())
            fault.headers.emplace_back (header[0], header[1]);

    const std::lock_guard<std::mutex> guard (lock);
    faults.push_back (std::move (fault));
    return HttpResponse::json (200, R"({"ok": true})");
}

namespace
{
    /** The body as a journal shows it: binary bytes (audio) become "?" so the
        journal stays plain JSON text that any client parses. */
    std::string printable (const std::string& body)
    {
        if (body.size() > (1u << 20))
            return "<large body>";

        std::string text = body;
        for (auto& c : text)
            if ((unsigned char) c < 0x20 && c != '\r' && c != '\n' && c != '\t')
                c = '?';

        return text;
    }
} // namespace

void ControlSurface::record (const HttpRequest& request)
{
    auto headers = Json::array();

    for (const auto& [name, value] : request.headers)
        headers.push_back ({ name, value });

    Json entry { { "method", request.method }, { "path", request.path }, { "query", request.query },
                 { "headers", headers }, { "body", printable (request.body) },
                 { "body_size", request.body.size() } };

    const std::lock_guard<std::mutex> guard (lock);
    journal.push_back (std::move (entry));
}

std::optional<HttpResponse> ControlSurface::applyFault (const HttpRequest& request)
{
    Fault fault;
    {
        const std::lock_guard<std::mutex> guard (lock);
        auto found = std::find_if (faults.begin(), faults.end(), [&] (const Fault& f)
        {
            return f.remaining > 0 && f.method == request.method && f.path == request.path;
        });

        if (found == faults.end())
            return std::nullopt;

        fault = *found;

        if (--found->remaining == 0)
            faults.erase (found);
    }

    sleepUnlessStopping (fault.delayMs);

    if (fault.drop)
    {
        HttpResponse dropped;
        dropped.dropConnection = true;
        return dropped;
    }

    if (fault.status == 0)
        return std::nullopt;

    HttpResponse response;
    response.status = fault.status;
    response.headers = fault.headers;
    response.body = fault.body;
    return response;
}

void ControlSurface::sleepUnlessStopping (int milliseconds) const
{
    for (int waited = 0; waited < milliseconds && ! stopRequested; waited += 20)
        std::this_thread::sleep_for (std::chrono::milliseconds (std::min (20, milliseconds - waited)));
}

} // namespace standin
