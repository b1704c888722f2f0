#pragma once

#include "HttpServer.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace standin
{

/** What a path pattern captured, by name: "/storage/{id}.wav" captures "id". */
using PathParameters = std::map<std::string, std::string>;

/** Matches a path against a pattern of literal text holding at most one
    "{name}", which stands for non-empty text without "/". */
std::optional<PathParameters> matchPath (const std::string& pattern, const std::string& path);

/** The service's routes: method, path pattern and handler, tried in the order
    they were added. */
class Router
{
public:
    using Handler = std::function<HttpResponse (const HttpRequest&, const PathParameters&)>;

    void add (std::string method, std::string pattern, Handler handler);

    /** The first matching route's answer; 404 when no route has the path, 405
        when routes have the path but none has the method. */
    HttpResponse dispatch (const HttpRequest& request) const;

private:
    struct Route
    {
        std::string method, pattern;
        Handler handler;
    };

    std::vector<Route> routes;
};

} // namespace standin
