/*
 * Matches request paths against route patterns that hold at most one "{name}", and dispatches to
 * the first route whose pattern and method both match. Routes whose path matches but whose method
 * does not turn a 404 into a 405.
 */
#include "Router.h"
#include "Answers.h"

namespace standin
{

std::optional<PathParameters> matchPath (const std::string& pattern, const std::string& path)
{
    const auto open = pattern.find ('{');

    if (open == std::string::npos)
        return pattern == path ? std::optional<PathParameters> (PathParameters()) : std::nullopt;

    const auto close = pattern.find ('}', open);
    const auto prefix = pattern.substr (0, open);
    const auto suffix = pattern.substr (close + 1);

    // The strict "<=" leaves at least one character for the value: with "/storage/{id}.wav",
    // "/storage/.wav" is refused, while "/storage/981.wav" gives id = "981".
    if (path.size() <= prefix.size() + suffix.size()
        || path.compare (0, prefix.size(), prefix) != 0
        || path.compare (path.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;

    const auto value = path.substr (prefix.size(), path.size() - prefix.size() - suffix.size());

    if (value.find ('/') != std::string::npos)
        return std::nullopt;

    return PathParameters { { pattern.substr (open + 1, close - open - 1), value } };
}

void Router::add (std::string method, std::string pattern, Handler handler)
{
    routes.push_back ({ std::move (method), std::move (pattern), std::move (handler) });
}

HttpResponse Router::dispatch (const HttpRequest& request) const
{
    bool pathKnown = false;

    for (const auto& route : routes)
    {
        const auto parameters = matchPath (route.pattern, request.path);

        if (! parameters)
            continue;

        // Order decides ties, so an earlier route shadows a later one with the same method and a
        // matching pattern.
        if (route.method == request.method)
            return route.handler (request, *parameters);

        // Remembered so that a path known under some other method answers 405 rather than 404.
        pathKnown = true;
    }

    return pathKnown ? detail (405, "Method not allowed.") : detail (404, "Not found.");
}

} // namespace standin
