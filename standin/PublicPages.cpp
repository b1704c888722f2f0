/*
 * Serves the update manifest and the download page, and lets tests replace the manifest text.
 * handle and publish share manifestText under one mutex, so a publish is seen whole by the next
 * GET.
 */
#include "PublicPages.h"

namespace standin
{
namespace
{
    HttpResponse page (const std::string& contentType, std::string body)
    {
        HttpResponse response;
        response.headers = { { "Content-Type", contentType } };
        response.body = std::move (body);
        return response;
    }

    const char* const downloadPage =
        "<!doctype html><html><head><title>Lumvarella downloads</title></head>"
        "<body><h1>Lumvarella</h1><p>This local service publishes no installers.</p></body></html>\n";
} // namespace

PublicPages::PublicPages (std::string initialVersion)
    : manifestText (std::move (initialVersion) + "\n")
{
}

bool PublicPages::isPublicPage (const HttpRequest& request)
{
    return request.path == "/plugins/version.txt" || request.path == "/plugin/";
}

bool PublicPages::isPublishRequest (const HttpRequest& request)
{
    return request.path == "/__control/published-version";
}

HttpResponse PublicPages::handle (const HttpRequest& request) const
{
    // Any GET path other than "/plugin/" gets the manifest text, so the path has to be checked
    // with isPublicPage before this is called.
    if (request.method != "GET")
        return HttpResponse::json (405, R"({"detail": "Method not allowed."})");

    if (request.path == "/plugin/")
        return page ("text/html; charset=utf-8", downloadPage);

    // page takes its body by value, so the text is copied while the lock is held and a concurrent
    // publish cannot change it mid-copy.
    const std::lock_guard<std::mutex> guard (lock);
    return page ("text/plain", manifestText);
}

HttpResponse PublicPages::publish (const HttpRequest& request)
{
    if (request.method != "POST")
        return HttpResponse::json (405, R"({"detail": "Method not allowed."})");

    const std::lock_guard<std::mutex> guard (lock);
    // The body is stored as sent, with no newline added, unlike the initial version.
    manifestText = request.body;
    return HttpResponse::json (200, R"({"ok": true})");
}

} // namespace standin
