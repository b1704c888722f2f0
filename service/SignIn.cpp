/*
 * Signs a user in to the service and updates the client's session from the answer. login refuses
 * empty or implausible input before anything is logged or sent, checks the configured address, and
 * posts the credentials as JSON. It then sorts the outcome into a timeout, a connection failure, a
 * refused status, an unreadable answer or a success, each with the message the user sees. Only a
 * 200 whose body parses to a JSON object changes the session, and sessionAfterSignIn keeps every
 * field the answer lacks.
 */
#include "service/ServiceClient.h"
#include "service/RequestLayer.h"
#include "storage/ApplicationLog.h"

namespace lumvarella
{
namespace
{
    LoginResult failure (int statusCode, const juce::String& message)
    {
        return { false, statusCode, message };
    }

    juce::String messageForStatus (int statusCode)
    {
        switch (statusCode)
        {
            case 401:   return "Invalid email or password";
            case 403:   return "Access denied. Please contact support.";
            case 429:   return "Too many login attempts. Please try again later.";
            case 500:   return "Server error. Please try again later.";
            // Any other code is reported as it stands, e.g. 404 gives "Login failed with status
            // code: 404".
            default:    return "Login failed with status code: " + juce::String (statusCode);
        }
    }

    juce::String makeLoginBody (const juce::String& email, const juce::String& password)
    {
        juce::DynamicObject::Ptr body (new juce::DynamicObject());
        body->setProperty ("email", email);
        body->setProperty ("password", password);
        return toJsonBody (body);
    }

    /** The session a sign-in's answer opens: what the answer lacks is kept. */
    Session sessionAfterSignIn (Session session, const juce::var& answer, const juce::StringPairArray& headers)
    {
        // The answer must be a JSON object, which login checks with isJsonObject before calling; a
        // numeric user id such as 42 is kept as the text "42".
        auto* object = answer.getDynamicObject();

        if (object->hasProperty ("csrf_token"))
            session.csrfToken = object->getProperty ("csrf_token").toString();

        if (auto* user = object->getProperty ("user").getDynamicObject(); user != nullptr && user->hasProperty ("id"))
            session.userId = user->getProperty ("id").toString();

        if (const auto setCookie = headers["Set-Cookie"]; setCookie.isNotEmpty())
            session.cookie = setCookie;

        return session;
    }
} // namespace

bool isPlausibleEmailAddress (const juce::String& text)
{
    const auto at = text.indexOfChar ('@');

    // Exactly one '@' with text on both sides: "a@b" passes, while "@b", "a@" and "a@b@c" fail
    // here, and "a @b" fails on the blank below.
    if (at <= 0 || at == text.length() - 1 || text.lastIndexOfChar ('@') != at)
        return false;

    for (auto c : text)
        if (juce::CharacterFunctions::isWhitespace (c))
            return false;

    return true;
}

juce::String describeConnectionFailure (const juce::String& hostName)
{
    // A host name ending in s takes only an apostrophe: "Studios" gives "Studios'", while "Studio"
    // gives "Studio's".
    const auto possessive = hostName + (hostName.endsWithChar ('s') ? "'" : "'s");
    return "Connection failed. Please check " + possessive + " privacy settings. "
           "This error usually means " + hostName + " doesn't have permission to access the internet";
}

void ServiceClient::setHostName (const juce::String& name)
{
    const std::lock_guard<std::mutex> lock (textsLock);
    hostName = name.isNotEmpty() ? name : juce::String ("this application");
}

juce::String ServiceClient::getHostName() const
{
    const std::lock_guard<std::mutex> lock (textsLock);
    return hostName;
}

LoginResult ServiceClient::login (const juce::String& email, const juce::String& password)
{
    if (email.isEmpty() || password.isEmpty())
        return failure (0, "Enter your e-mail and password");

    if (! isPlausibleEmailAddress (email))
        return failure (0, "Enter a valid e-mail address");

    // This is logged only after both checks, so text that failed them never reaches the log.
    logWithTimestamp ("Initiating login request for user: " + email);

    const juce::URL loginAddress (endpoints.login);

    if (! loginAddress.isWellFormed())
    {
        logWithTimestamp ("ERROR: Login URL is not well formed!");
        return failure (0, "Invalid URL configuration");
    }

    if (! checkServiceAddress (loginAddress))
        return failure (0, "Invalid URL configuration");

    const auto body = makeLoginBody (email, password);
    const juce::MemoryBlock postBody (body.toRawUTF8(), body.getNumBytesAsUTF8());
    // The headers come from the current session, so a token or cookie already held travels with
    // the sign-in.
    const auto answer = sendHttpRequest (loginAddress, headersToString (buildRequestHeaders (getSession(), Exchange::json)), &postBody,
                                         serviceConnectionTimeoutMs, defaultMaxAnswerBytes, withStopCheck(), timing.answerTimeLimitMs);

    // A slow or silent service is not a refused connection: the privacy settings would send the user astray.
    if (answer.timedOut)
    {
        // For example, 29600 ms elapsed is reported as 30 s.
        const auto seconds = juce::roundToInt (answer.elapsedMs / 1000.0);
        logWithTimestamp ("Login timed out after " + juce::String (seconds) + " s. Status code: " + juce::String (answer.statusCode));
        return failure (answer.statusCode, "The service did not answer within " + juce::String (seconds) + " s");
    }

    if (! answer.answered)
    {
        logWithTimestamp ("Login connection failed. Status code: " + juce::String (answer.statusCode));
        return failure (answer.statusCode, describeConnectionFailure (getHostName()));
    }

    if (answer.statusCode != 200)
    {
        logWithTimestamp ("Login failed with status code: " + juce::String (answer.statusCode));
        return failure (answer.statusCode, messageForStatus (answer.statusCode));
    }

    const auto parsed = parseJsonAnswer (answer.body);

    if (! isJsonObject (parsed))
        return failure (200, "Invalid server response");

    // The new session is derived from the current one while the lock is held, so the project,
    // folder and calibration ids survive the sign-in.
    changeSession ([&] (Session& current) { current = sessionAfterSignIn (current, parsed, answer.headers); });

    logWithTimestamp ("Login successful: User authenticated");
    return { true, 200, {} };
}

} // namespace lumvarella
