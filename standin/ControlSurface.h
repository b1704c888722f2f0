#pragma once

#include "ServiceState.h"

#include <atomic>

namespace standin
{

/**
    What tests use to steer and observe the service, under "/__control/" on
    the API port:
      POST   /__control/faults   {"method", "path", "status"?, "body"?, "headers"?: [[name, value], ...],
                                  "delay_ms"?, "drop"?, "times"?}
      DELETE /__control/faults
      GET    /__control/journal  every request received since the last DELETE
      DELETE /__control/journal
      POST   /__control/finished-conversion {"recording_id", "voice_id"}   (handled by the service state)
    A fault answers the next "times" requests for that method and path in
    place of the service; with only "delay_ms" it delays them and lets the
    service answer.
*/
class ControlSurface
{
public:
    explicit ControlSurface (const std::atomic<bool>& stopRequested);

    static bool isControlRequest (const HttpRequest& request);
    HttpResponse handle (const HttpRequest& request);

    void record (const HttpRequest& request);

    /** The scripted answer for this request, if a fault takes it. */
    std::optional<HttpResponse> applyFault (const HttpRequest& request);

private:
    struct Fault
    {
        std::string method, path;
        int status = 0;              // 0: delay only, the service answers
        std::string body;
        HeaderList headers;
        int delayMs = 0;
        bool drop = false;
        int remaining = 1;
    };

    HttpResponse addFault (const HttpRequest& request);
    void sleepUnlessStopping (int milliseconds) const;

    const std::atomic<bool>& stopRequested;
    std::mutex lock;
    std::vector<Fault> faults;
    Json journal = Json::array();
};

} // namespace standin
