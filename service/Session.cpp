#include "service/Session.h"

namespace lumvarella
{

juce::StringPairArray buildRequestHeaders (const Session& session, Exchange exchange)
{
    juce::StringPairArray headers (true);

    if (exchange != Exchange::download && session.csrfToken.isNotEmpty())
        headers.set ("X-CSRF-Token", session.csrfToken);

    if (session.cookie.isNotEmpty())
        headers.set ("Cookie", session.cookie);

    // Downloads have always spelt it capitalised; header names are read case-blind.
    headers.set (exchange == Exchange::download ? "Referer" : "referer", "plugin");

    if (exchange == Exchange::json)
        headers.set ("Content-Type", "application/json");

    return headers;
}

} // namespace lumvarella
