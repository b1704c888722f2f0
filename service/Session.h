#pragma once

#include <juce_core/juce_core.h>

namespace lumvarella
{

/** What a sign-in opens, and the choices made within it. The client keeps one
    and replaces it whole, so an exchange never meets one sign-in's token with
    another's cookie. */
struct Session
{
    juce::String csrfToken, cookie, userId;     // from the sign-in
    juce::String projectId, folderId;           // the working project and folder
    juce::String calibrationId;                 // the calibration an order may apply
};

/** The kinds of exchange whose header lines differ. */
enum class Exchange
{
    json,       // every JSON request and the sign-in
    upload,     // a multipart form; curl names its content type
    download    // converted audio; the token travels in the address instead
};

/** The header lines of an exchange, in the order the service has always been
    sent them: "X-CSRF-Token" (not for downloads) and "Cookie" once the
    session has them, the referer, and for JSON "Content-Type". */
juce::StringPairArray buildRequestHeaders (const Session& session, Exchange exchange);

} // namespace lumvarella
