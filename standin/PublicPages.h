#pragma once

#include "HttpServer.h"

#include <mutex>
#include <string>

namespace standin
{

/**
    The public web pages beside the API: the update manifest
    "/plugins/version.txt" (the published version, plain text) and the
    download page "/plugin/". Tests change the published version with
      POST /__control/published-version   (the body is the new manifest text)
*/
class PublicPages
{
public:
    explicit PublicPages (std::string initialVersion);

    static bool isPublicPage (const HttpRequest& request);
    static bool isPublishRequest (const HttpRequest& request);

    HttpResponse handle (const HttpRequest& request) const;
    HttpResponse publish (const HttpRequest& request);

private:
    mutable std::mutex lock;
    std::string manifestText;
};

} // namespace standin
