#pragma once

#include "Answers.h"
#include "HttpServer.h"

#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include <atomic>
#include <functional>

namespace standin
{

/**
    What tests use to steer and observe the service, under "/__control/" on
    the API port:
      POST   /__control/faults   {"method", "path", "status"?, "body"?, "headers"?: [[name, value], ...],
                                  "body_base64"?, "delay_ms"?, "drop"?, "cut_at"?, "times"?}
      DELETE /__control/faults
      GET    /__control/journal  every request received since the last DELETE
      DELETE /__control/journal
      POST   /__control/finished-conversion {"recording_id", "voice_id"}   (handled by the service state)
    A fault answers the next "times" requests for that method and path in
    place of the service; with only "delay_ms" it delays them and lets the
    service answer. A path ending in "*" matches every path it begins. "cut_at" (0 to 1) lets the service answer but sends only
    that fraction of the body, announcing its whole length, then closes:
    a download cut short. The journal keeps the latest requests only.
*/
class ControlSurface
{
public:
    ControlSurface (const std::atomic<bool>& stopRequested, std::size_t maxJournalBytes);

    static bool isControlRequest (const HttpRequest& request);

    /** A request that names a web page (Origin or Referer): a page in a
        browser on the machine may post to loopback, and must not steer the
        service. */
    static bool comesFromAWebPage (const HttpRequest& request);

    /** True when Host names this machine by a loopback name and the port the
        request came in on; a rebound name (DNS rebinding) does not. */
    static bool isAddressedToThisMachine (const HttpRequest& request);
    HttpResponse handle (const HttpRequest& request);

    void record (const HttpRequest& request);

    /** The scripted answer for this request, if a fault takes it; a fault
        that alters the service's own answer asks for it. */
    std::optional<HttpResponse> applyFault (const HttpRequest& request,
                                            const std::function<HttpResponse()>& answerForReal);

private:
    struct Fault
    {
        std::string method, path;
        int status = 0;              // 0: delay only, the service answers
        std::string body;
        HeaderList headers;
        int delayMs = 0;
        bool drop = false;
        double cutAt = -1;           // < 0: the body is sent whole
        int remaining = 1;
    };

    HttpResponse addFault (const HttpRequest& request);

    const std::atomic<bool>& stopRequested;
    std::mutex lock;
    std::vector<Fault> faults;
    Json journal = Json::array();
    std::deque<std::size_t> entrySizes;     // each journal entry's share of journalBytes
    std::size_t journalBytes = 0;

    static constexpr std::size_t maxJournalEntries = 2000;
    const std::size_t maxJournalBytes;
};

} // namespace standin
