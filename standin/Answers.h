#pragma once

#include "HttpServer.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace standin
{

using Json = nlohmann::ordered_json;

/** A JSON answer. */
inline HttpResponse answer (int status, const Json& body)
{
    return HttpResponse::json (status, body.dump());
}

/** A refusal as the service words them: {"detail": "..."}. */
inline HttpResponse detail (int status, const std::string& text)
{
    return answer (status, Json { { "detail", text } });
}

/** An id as text, whether it was sent as a number or as text; empty otherwise. */
std::string idText (const Json& id);

/** An id sent as a number or as its decimal text. */
std::optional<int> toNumericId (const Json& id);

} // namespace standin
