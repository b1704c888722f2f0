/*
 * Exercises ServiceClient::login against the fixture's service: the session it keeps, the request
 * it sends, the message for each status, inputs refused before sending, connection and timeout
 * failures, and throttling after repeated wrong passwords. Faults queued with addFault replace the
 * service's answer to a matching request, letting a test choose status, body, headers or delay.
 * The journal and request lines show what reached the service, and the log helpers show what the
 * client wrote, including that no password was logged.
 */
#include "helpers/ServiceFixture.h"

#include "engine/LumvarellaAudioProcessor.h"

using namespace lumvarella;

namespace
{
class SignIn : public test::ServiceFixture {};


TEST_F (SignIn, SucceedsAndCapturesTheSessionFromTheRealService)
{
    const auto result = client->login (test::StandInService::demoEmail, test::StandInService::demoPassword);

    EXPECT_TRUE (result.success);
    EXPECT_EQ (result.statusCode, 200);
    EXPECT_EQ (result.message, "");
    // The token comes from the answer's body; only its length, 36, is fixed here.
    EXPECT_EQ (client->getSession().csrfToken.length(), 36);
    EXPECT_EQ (client->getSession().userId, "1");
    // The service sends its Set-Cookie as the very first header.
    EXPECT_TRUE (client->getSession().cookie.startsWith ("session="));
    EXPECT_TRUE (client->getSession().cookie.contains ("HttpOnly"));

    // The session works for the next request.
    EXPECT_TRUE (client->getCalibrations().hasProperty ("list"));

    // The first two log lines name the user and the outcome.
    EXPECT_EQ (readLogMessages()[0], juce::String ("Initiating login request for user: ") + test::StandInService::demoEmail);
    EXPECT_EQ (readLogMessages()[1], "Login successful: User authenticated");
    EXPECT_FALSE (readLogText().contains (test::StandInService::demoPassword));
}

TEST_F (SignIn, SendsTheBodyAndHeadersInOrder)
{
    // The quote in the password must be escaped in the JSON body for it to parse back unchanged.
    client->login ("who@x.io", "pw\"with quote");

    const auto journal = service->getJournal();
    ASSERT_EQ (journal.size(), 1);
    EXPECT_EQ (journal[0]["method"].toString(), "POST");
    EXPECT_EQ (journal[0]["path"].toString(), "/api/login");
    const auto body = juce::JSON::parse (journal[0]["body"].toString());
    ASSERT_NE (body.getDynamicObject(), nullptr);
    // DynamicObject keeps properties in insertion order, so the names at indices 0 and 1 show
    // email was written before password.
    const auto& members = body.getDynamicObject()->getProperties();
    ASSERT_EQ (members.size(), 2);
    EXPECT_EQ (members.getName (0).toString(), "email");
    EXPECT_EQ (members.getName (1).toString(), "password");
    EXPECT_EQ (body["email"].toString(), "who@x.io");
    EXPECT_EQ (body["password"].toString(), "pw\"with quote");
}

TEST_F (SignIn, StatusesMapToTheirMessages)
{
    // 401, 403, 429 and 500 have their own messages; the other statuses here, 201 and 302
    // included, get the generic text with the number.
    const std::tuple<int, const char*> cases[] = {
        { 401, "Invalid email or password" },
        { 403, "Access denied. Please contact support." },
        { 429, "Too many login attempts. Please try again later." },
        { 500, "Server error. Please try again later." },
        { 404, "Login failed with status code: 404" },
        { 201, "Login failed with status code: 201" },
        { 302, "Login failed with status code: 302" },
        { 502, "Login failed with status code: 502" },
    };

    for (const auto& [status, message] : cases)
    {
        SCOPED_TRACE (status);
        // The fault body holds a csrf_token, yet the token must stay empty: a failed status takes
        // nothing from the body.
        service->addFault ("POST", "/api/login", status, "{\"csrf_token\": \"x\"}");

        const auto result = client->login ("a@b.c", "pw");

        EXPECT_FALSE (result.success);
        EXPECT_EQ (result.statusCode, status);
        EXPECT_EQ (result.message, message);
        EXPECT_EQ (readLogMessages().strings.getLast(), "Login failed with status code: " + juce::String (status));
        EXPECT_TRUE (client->getSession().csrfToken.isEmpty());
    }
}

TEST_F (SignIn, SuccessStatusWithoutAJsonObjectIsInvalidResponse)
{
    // An array, HTML and an empty body are all not JSON objects, so a 200 still fails, with
    // statusCode kept at 200.
    for (const auto* body : { "[1, 2]", "<html>welcome</html>", "" })
    {
        SCOPED_TRACE (body);
        service->addFault ("POST", "/api/login", 200, body);

        const auto result = client->login ("a@b.c", "pw");

        EXPECT_FALSE (result.success);
        EXPECT_EQ (result.statusCode, 200);
        EXPECT_EQ (result.message, "Invalid server response");
    }
}

// A service that is slow or silent is not a connection the host refused.
TEST_F (SignIn, ASlowAnswerSaysTheServiceDidNotAnswerInTime)
{
    // The 4 s delay outlasts the one second the expected message names, so the request is cut off
    // rather than refused.
    service->addFault (juce::JSON::parse (R"({"method": "POST", "path": "/api/login", "delay_ms": 4000})"));
    ServiceClient impatient (service->getEndpoints(), { 5, 5, 1000 });

    const auto result = impatient.login ("a@b.c", "pw");

    EXPECT_FALSE (result.success);
    EXPECT_EQ (result.message, "The service did not answer within 1 s");
    EXPECT_FALSE (result.message.contains ("privacy"));
}

// The message names the application whose privacy settings to check: Pro
// Tools only where the plug-in runs in it.
TEST_F (SignIn, NoConnectionGivesThePrivacySettingsMessageOfTheHost)
{
    ServiceClient offline (unreachableEndpoints());
    // No service answers these endpoints, so the request fails before any status and statusCode
    // stays 0.
    const auto result = offline.login ("a@b.c", "pw");

    EXPECT_FALSE (result.success);
    EXPECT_EQ (result.statusCode, 0);
    EXPECT_EQ (result.message, "Connection failed. Please check this application's privacy settings. "
                               "This error usually means this application doesn't have permission to access the internet");
    EXPECT_EQ (readLogMessages().strings.getLast(), "Login connection failed. Status code: 0");

    // The AAX wrapper type is named Pro Tools; another host name, such as Ardour, is put into the
    // message as given.
    EXPECT_EQ (describeConnectionFailure (LumvarellaAudioProcessor::describeHost (juce::AudioProcessor::wrapperType_AAX)),
               "Connection failed. Please check Pro Tools' privacy settings. "
               "This error usually means Pro Tools doesn't have permission to access the internet");
    EXPECT_EQ (describeConnectionFailure ("Ardour"),
               "Connection failed. Please check Ardour's privacy settings. "
               "This error usually means Ardour doesn't have permission to access the internet");
}

// A password typed into the e-mail field must never travel or reach the log.
TEST_F (SignIn, EmptyFieldsAndAddressesThatAreNotOneAreRefusedUnsentAndUnlogged)
{
    struct Case { const char* email; const char* password; const char* message; };
    // Empty fields get one message; text that is not a single address, such as one without a local
    // part or domain, with a space, or with two @, gets another.
    const Case cases[] = {
        { "", "demo-password", "Enter your e-mail and password" },
        { "demo@lumvarella.test", "", "Enter your e-mail and password" },
        { "hunter2-secret", "demo-password", "Enter a valid e-mail address" },
        { "@lumvarella.test", "demo-password", "Enter a valid e-mail address" },
        { "demo@", "demo-password", "Enter a valid e-mail address" },
        { "demo@lumvarella.test hunter2", "demo-password", "Enter a valid e-mail address" },
        { "demo@x@lumvarella.test", "demo-password", "Enter a valid e-mail address" },
    };

    // Clearing the journal first lets the check below show that no refused attempt reached the
    // service.
    service->clearJournal();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.email);
        const auto result = client->login (c.email, c.password);
        EXPECT_FALSE (result.success);
        EXPECT_EQ (result.statusCode, 0);
        EXPECT_EQ (result.message, c.message);
    }

    EXPECT_TRUE (service->getRequestLines().isEmpty());
    EXPECT_FALSE (readLogText().contains ("hunter2"));
    // The same client still signs in, so the refusals left nothing that blocks a real attempt.
    EXPECT_TRUE (client->login (test::StandInService::demoEmail, test::StandInService::demoPassword).success);
}

TEST_F (SignIn, AddressesThatAreNotUsableAreAConfigurationError)
{
    for (const auto* base : { "not a url", "http://voices.example.com/api" })
    {
        SCOPED_TRACE (base);
        // Text that is not a URL and a plain http base are both refused as configuration, with
        // status 0 and before any request.
        ServiceClient misconfigured (ServiceEndpoints::fromBases (base, "https://x/storage/"));
        const auto result = misconfigured.login ("a@b.c", "pw");

        EXPECT_FALSE (result.success);
        EXPECT_EQ (result.statusCode, 0);
        EXPECT_EQ (result.message, "Invalid URL configuration");
    }
}

// One login answer, as the body and header pairs the service sends, with the session fields
// expected after it.
struct SessionCase
{
    const char* name;
    const char* body;
    std::vector<std::pair<const char*, const char*>> headers;
    const char* expectedToken;
    const char* expectedUser;
    const char* expectedCookie;
};

TEST_F (SignIn, OnlyTheFieldsWhoseSourceIsPresentChange)
{
    // Each case starts from the old- values; a field changes only when its source is present:
    // csrf_token or user.id in the body, Set-Cookie in the headers in any letter case. Two cookies
    // are joined with a comma, and numbers are kept as their text, e.g. 42 becomes "42".
    const SessionCase cases[] = {
        { "empty object keeps everything", "{}", {}, "old-token", "old-user", "old-cookie" },
        { "empty object with a cookie", "{}", { { "Set-Cookie", "s=1; Path=/" } }, "old-token", "old-user", "s=1; Path=/" },
        { "lower-case set-cookie sent first", "{}", { { "set-cookie", "s=2" }, { "Content-Type", "application/json" } },
          "old-token", "old-user", "s=2" },
        { "two cookies are merged", "{}", { { "Set-Cookie", "a=1; Path=/" }, { "Set-Cookie", "b=2; HttpOnly" } },
          "old-token", "old-user", "a=1; Path=/,b=2; HttpOnly" },
        { "numeric user id", "{\"csrf_token\": \"t2\", \"user\": {\"id\": 42}}", {}, "t2", "42", "old-cookie" },
        { "numeric token", "{\"csrf_token\": 12345}", {}, "12345", "old-user", "old-cookie" },
        { "user as a plain string", "{\"user\": \"someone\"}", {}, "old-token", "old-user", "old-cookie" },
        { "user without id", "{\"user\": {\"name\": \"x\"}}", {}, "old-token", "old-user", "old-cookie" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Resetting the session each round keeps one case's result out of the next.
        client->setSession (test::sessionWith ("old-token", "old-cookie", "old-user"));

        juce::StringPairArray headers;
        auto fault = new juce::DynamicObject();
        juce::Array<juce::var> headerPairs;
        for (const auto& [name, value] : c.headers)
            headerPairs.add (juce::Array<juce::var> { name, value });

        fault->setProperty ("method", "POST");
        fault->setProperty ("path", "/api/login");
        fault->setProperty ("status", 200);
        fault->setProperty ("body", c.body);
        // Headers go as an array of two-item arrays, name then value, in the order sent.
        fault->setProperty ("headers", headerPairs);
        service->addFault (juce::var (fault));

        EXPECT_TRUE (client->login ("a@b.c", "pw").success);
        EXPECT_EQ (client->getSession().csrfToken, c.expectedToken);
        EXPECT_EQ (client->getSession().userId, c.expectedUser);
        EXPECT_EQ (client->getSession().cookie, c.expectedCookie);
    }
}

TEST_F (SignIn, SecondSignInSendsTheFirstSession)
{
    // signIn leaves a session whose token and cookie the second login must send, before referer
    // and Content-Type and in this order.
    signIn();
    const auto token = client->getSession().csrfToken;
    const auto cookie = client->getSession().cookie;

    client->login (test::StandInService::demoEmail, test::StandInService::demoPassword);

    const auto journal = service->getJournal();
    ASSERT_EQ (journal.size(), 1);
    EXPECT_EQ (test::StandInService::getClientHeaderLines (journal[0]),
               juce::StringArray ("X-CSRF-Token: " + token, "Cookie: " + cookie,
                                  "referer: plugin", "Content-Type: application/json"));
}

TEST_F (SignIn, WrongPasswordIsRefusedThenRepeatedFailuresAreThrottled)
{
    // Five wrong passwords each get the 401 message; the sixth attempt is answered 429 even with
    // the right password.
    for (int attempt = 0; attempt < 5; ++attempt)
        EXPECT_EQ (client->login (test::StandInService::demoEmail, "wrong").message, "Invalid email or password");

    const auto throttled = client->login (test::StandInService::demoEmail, test::StandInService::demoPassword);
    EXPECT_EQ (throttled.statusCode, 429);
    EXPECT_EQ (throttled.message, "Too many login attempts. Please try again later.");
    // The wrong password must not appear in the log either.
    EXPECT_FALSE (readLogText().contains ("wrong"));
}
} // namespace
