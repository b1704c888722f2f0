// What a client may send the local service: a request head (and the path
// its routes match), and a multipart body with the content type it claims.
// The first byte splits the input.
#include "HttpServer.h"
#include "Multipart.h"
#include "Router.h"
#include "Wav.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    const std::string input (reinterpret_cast<const char*> (data) + 1, size - 1);
    const auto split = std::min<std::size_t> (data[0] * 4u, input.size());

    const auto head = standin::parseRequestHead (input.substr (0, split));
    const auto body = input.substr (split);

    standin::matchPath ("/storage/{id}.wav", head.request.path);

    standin::parseMultipart (head.request.header ("Content-Type"), body);
    if (const auto parts = standin::parseMultipart ("multipart/form-data; boundary=b", body))
        for (const auto& part : *parts)
            standin::decodeWav (part.content);     // an uploaded recording

    standin::decodeWav (body);
    return 0;
}
