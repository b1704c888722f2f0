#include "helpers/ServiceFixture.h"

#include "service/RequestLayer.h"
#include "storage/Utf8Text.h"

using namespace lumvarella;

namespace
{
class RequestLayer : public test::ServiceFixture {};

TEST (RequestHeaders, EachExchangeSendsItsSetFromTheOneSession)
{
    const Session none;
    // A session that has a token and a cookie. The other fields do not affect the headers below.
    const Session open { "tok", "session=abc; Path=/", "1", "p", "f", "c" };

    struct Case { const Session* session; Exchange exchange; const char* expected; };
    // JSON and upload exchanges send the CSRF token and cookie when the session has them, then a
    // lowercase referer. Only JSON adds a content type. Downloads send the cookie but no token,
    // and spell the header "Referer".
    const Case cases[] = {
        { &none, Exchange::json,     "referer: plugin\nContent-Type: application/json\n" },
        { &open, Exchange::json,     "X-CSRF-Token: tok\nCookie: session=abc; Path=/\nreferer: plugin\nContent-Type: application/json\n" },
        { &none, Exchange::upload,   "referer: plugin\n" },
        { &open, Exchange::upload,   "X-CSRF-Token: tok\nCookie: session=abc; Path=/\nreferer: plugin\n" },
        { &none, Exchange::download, "Referer: plugin\n" },
        { &open, Exchange::download, "Cookie: session=abc; Path=/\nReferer: plugin\n" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (headersToString (buildRequestHeaders (*c.session, c.exchange)), c.expected) << (int) c.exchange;
}

TEST (RequestHeaders, NewClientIsIdle)
{
    // A client no request has been made through reports status code 0 and an empty message.
    ServiceClient client;
    EXPECT_EQ (client.getStatus().getCode(), 0);
    EXPECT_EQ (client.getStatus().getMessage(), "");
}

TEST (Endpoints, AreConcatenatedFromTheTwoBases)
{
    // Paths are appended to the API base as written. The storage base is kept exactly, trailing
    // slash included.
    const auto e = ServiceEndpoints::fromBases ("https://api.example/api", "https://files.example/storage/");
    EXPECT_EQ (e.login, "https://api.example/api/login");
    EXPECT_EQ (e.voices, "https://api.example/api/v2/voices");
    EXPECT_EQ (e.orders, "https://api.example/api/v2/orders");
    EXPECT_EQ (e.conversions, "https://api.example/api/recordings/conversions");
    EXPECT_EQ (e.calibration, "https://api.example/api/calibration");
    EXPECT_EQ (e.storageBase, "https://files.example/storage/");

    // The compiled-in constants are built from API_BASE_URL in the same way.
    EXPECT_EQ (LOGIN_URL, API_BASE_URL + "/login");
    EXPECT_EQ (CONVERSIONS_URL, API_BASE_URL + "/recordings/conversions");
}

TEST (Endpoints, PlainHttpOnlyForLoopback)
{
    // Each case is (address, permitted). HTTPS is permitted for any host. Plain HTTP is permitted
    // only when the host is a 127.x.x.x literal, localhost or [::1]. Host names that start with
    // "127.", user-info before "@", an octet above 255 and other schemes are refused.
    const std::pair<const char*, bool> cases[] = {
        { "https://voices.example.com/api", true },
        { "http://127.0.0.1:8470/api", true },
        { "http://localhost:8470/api", true },
        { "http://voices.example.com/api", false },
        { "http://10.0.0.5/api", false },
        { "ftp://127.0.0.1/api", false },
        { "http://127.evil.example/api", false },       // a name anyone may own, not a loopback address
        { "http://127.0.0.1.nip.io/api", false },
        { "http://127.0.0.1@evil.example/api", false },
        { "http://127.0.0.256/api", false },
        { "http://[::1]:8470/api", true },
        { "http://127.1.2.3/api", true },
    };

    for (const auto& [address, permitted] : cases)
        EXPECT_EQ (isPermittedServiceAddress (juce::URL (address)), permitted) << address;
}

// Invalid UTF-8 must be rejected before any code walks the text, both through readValidUtf8 and
// through the JSON parser.
TEST (AnswerText, BytesThatAreNotUtf8AreRefusedWholeBeforeAnyoneWalksThem)
{
    struct Case { const char* name; std::string bytes; bool valid; };
    // U+10FFFF (f4 8f bf bf) is the last valid code point and is accepted. One step past it (f4 90
    // 80 80) is refused, as are surrogates and overlong forms.
    const Case cases[] = {
        { "found by the order-answer fuzz target", std::string ("{\"rror\xff\xff\xff\xff\xff\"", 12), false },
        { "cut-off three-byte sequence at the end", "{\"detail\": \"\xe2\x82", false },
        { "lone continuation byte", "{\"detail\": \"\x80\"}", false },
        // Found by the version-and-headers fuzz target: JUCE takes an overlong
        // sequence as valid, then copies such a string past its allocation.
        { "overlong two-byte sequence", "{\"detail\": \"\xc1\x9f\"}", false },
        { "overlong three-byte slash", "{\"detail\": \"\xe0\x80\xaf\"}", false },
        { "a surrogate", "{\"detail\": \"\xed\xa0\x80\"}", false },
        { "past U+10FFFF", "{\"detail\": \"\xf4\x90\x80\x80\"}", false },
        { "the largest code point", "{\"detail\": \"\xf4\x8f\xbf\xbf\"}", true },
        { "valid accents", "{\"detail\": \"caf\xc3\xa9\"}", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // An empty result marks refused bytes, so valid input here is never empty.
        const auto text = readValidUtf8 (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (text.isNotEmpty(), c.valid);

        // Text that reached a juce::String some other way is refused by the parser itself.
        const auto raw = juce::String::fromUTF8 (c.bytes.data(), (int) c.bytes.size());
        EXPECT_EQ (parseJsonAnswer (raw).isVoid(), ! c.valid);
    }

    // Found by fuzzing: a zero byte ends the text for anyone who walks it,
    // while JUCE's JSON parser reads on past it.
    const std::string withZero ("[-\0" "22222222222222222222]", 24);
    // The text is 24 bytes with a zero at index 2, so the whole input is refused even though every
    // byte is valid UTF-8.
    EXPECT_TRUE (readValidUtf8 (withZero.data(), withZero.size()).isEmpty());
}

// One scripted answer: the status and body the service sends and the value sendJsonRequest should
// return. A null body stands for the deeply nested input.
struct ScriptedAnswer
{
    const char* name;
    int status;
    const char* body;
    juce::var expected;
};

TEST_F (RequestLayer, AnswersOfAnyStatusAreParsedOrBecomeErrorObjects)
{
    // The error object returned for any body that cannot be parsed as JSON.
    const auto invalid = makeObjectWith ("error", "Invalid response format");

    // The status does not decide the outcome: any parsed body is returned as it is. Unparseable
    // bodies become `invalid`, and an empty body becomes an error naming the status. The long
    // fraction 0.500…1 × 10^1 reads as 5.0. A minus sign followed by a space and a digit reads as
    // a negative number, but numbers too long to read are refused.
    const ScriptedAnswer cases[] = {
        { "404 with a JSON detail",  404, "{\"detail\": \"Not found.\"}", makeObjectWith ("detail", "Not found.") },
        { "500 with HTML",           500, "<html><body>Oops</body></html>", invalid },
        { "204 without a body",      204, "", makeObjectWith ("error", "The service's answer was empty (HTTP 204)") },
        { "200 with a JSON array",   200, "[1, 2, 3]", juce::var (juce::Array<juce::var> { 1, 2, 3 }) },
        { "302 is not followed",     302, "{\"moved\": true}", makeObjectWith ("moved", true) },
        { "200 with plain text",     200, "OK", invalid },
        { "nested too deeply",       200, nullptr, invalid },
        { "number too long to read", 200, "{\"id\": 1234567890123456789012}", invalid },
        { "long fraction is read",   200, "{\"seconds\": 0.50000000000000000000001e+00000000001}", makeObjectWith ("seconds", 5.0) },
        { "exponent too long",       200, "[0e8888888888888888830]", invalid },
        { "minus without a digit",   200, "[-\"77777777777777777777\"]", invalid },
        { "minus, space, long run",  200, "[- 44444444444444444444]", invalid },
        { "minus at the very end",   200, "[1, -", invalid },
        { "negative numbers read",   200, "[-1, - 2, -3.5e-2]", juce::var (juce::Array<juce::var> { -1, -2, -0.035 }) },
        { "quotes of either kind",   200, "['\"', 12345678901234567890123]", invalid },
    };

    // A hundred thousand levels would use up the parsing thread's stack.
    const auto deeplyNested = juce::String::repeatedString ("[", 100000);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StringPairArray headers;
        headers.set ("Content-Type", "application/json");

        // The 302 answer points at a real path. The returned body then proves that the client did
        // not follow it.
        if (c.status == 302)
            headers.set ("Location", service->getApiBase() + "/projects");

        // The fault replaces the answer for this path, and the journal is cleared, so the
        // request-line check sees only this case's single GET.
        service->addFault ("GET", "/api/projects", c.status, c.body != nullptr ? juce::String (c.body) : deeplyNested, headers);
        service->clearJournal();

        const auto result = sendJsonRequest (juce::URL (client->getEndpoints().projects),
                                             buildRequestHeaders (client->getSession(), Exchange::json), "GET", {});

        EXPECT_EQ (juce::JSON::toString (result, true), juce::JSON::toString (c.expected, true));
        // The completion log line must name the scripted status, whatever it was.
        EXPECT_TRUE (readLogMessages().contains ("HTTP Request completed with status code: " + juce::String (c.status)));
        EXPECT_EQ (service->getRequestLines(), juce::StringArray ("GET /api/projects"));
    }
}

TEST_F (RequestLayer, RefusedConnectionIsFailedToConnect)
{
    // Nothing listens at the unreachable endpoints, so no status is ever received and the log
    // reports 0.
    const auto result = sendJsonRequest (juce::URL (unreachableEndpoints().projects), {}, "GET", {});

    EXPECT_EQ (juce::JSON::toString (result, true), "{\"error\": \"Failed to connect to server\"}");
    EXPECT_EQ (readLogMessages(), juce::StringArray ("HTTP Request failed! Status Code: 0"));
}

TEST_F (RequestLayer, DroppedConnectionIsFailedToConnect)
{
    auto fault = new juce::DynamicObject();
    fault->setProperty ("method", "GET");
    fault->setProperty ("path", "/api/projects");
    fault->setProperty ("drop", true);
    // The service accepts the request and closes the connection without answering. This is
    // expected to produce the same error as a refused connection.
    service->addFault (juce::var (fault));

    const auto result = sendJsonRequest (juce::URL (client->getEndpoints().projects), {}, "GET", {});
    EXPECT_EQ (result["error"].toString(), "Failed to connect to server");
}

TEST_F (RequestLayer, AnAnswerThatBreaksOffIsAFailedRequestNotItsFirstHalf)
{
    // The real listing, its announced length kept, cut after half of its bytes.
    signIn();
    service->addFault (juce::JSON::parse (R"({"method": "GET", "path": "/api/projects", "cut_at": 0.5})"));

    const auto result = sendJsonRequest (juce::URL (client->getEndpoints().projects),
                                             buildRequestHeaders (client->getSession(), Exchange::json), "GET", {});

    // A body shorter than its announced length becomes a failure naming the status, not a parse of
    // the bytes that did arrive.
    EXPECT_EQ (juce::JSON::toString (result, true), "{\"detail\": \"Request failed (HTTP 200)\"}");
    EXPECT_EQ (readLogMessages().strings.getLast(), "HTTP Request failed! Status Code: 200");
}

// An answer that comes too slowly, or trickles under a huge announced
// length (never slow enough for the stall limit), must not hold the caller.
TEST_F (RequestLayer, AJsonExchangeIsBrokenOffAtItsTimeLimit)
{
    signIn();
    // A client with its own, shorter limits, sharing the signed-in session so the request itself
    // would otherwise succeed.
    ServiceClient limited (service->getEndpoints(), { 5, 5, 400 });
    limited.setSession (client->getSession());

    // The service holds its answer for 20 s, well past the limited client's limits.
    service->addFault (juce::JSON::parse (R"({"method": "GET", "path": "/api/projects", "delay_ms": 20000})"));
    const auto startedAt = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (limited.getProjects().isObject());
    EXPECT_LT (juce::Time::getMillisecondCounter() - startedAt, 10000u) << "well before the service's 20 s";
    EXPECT_TRUE (readLogMessages().strings.contains ("HTTP Request failed! Status Code: 0"));
}

TEST_F (RequestLayer, AJsonAnswerLargerThanTheLimitIsRefused)
{
    // The run of "x" alone is defaultMaxAnswerBytes long. With the JSON wrapped around it, the
    // body is larger than the limit.
    const auto huge = "{\"list\": [\"" + juce::String::repeatedString ("x", (int) defaultMaxAnswerBytes) + "\"]}";
    service->addFault ("GET", "/api/projects", 200, huge);

    const auto result = sendJsonRequest (juce::URL (client->getEndpoints().projects), {}, "GET", {});
    // The oversized body is not parsed, and the log records a failure with the 200 status.
    EXPECT_FALSE (result.hasProperty ("list"));
    EXPECT_EQ (readLogMessages().strings.getLast(), "HTTP Request failed! Status Code: 200");
}

// Each header line is merged by name: tens of thousands of them must not
// cost quadratic time. The first ones, where the session's are, are kept.
TEST_F (RequestLayer, AnswerHeadersPastTheCapAreNotRead)
{
    juce::Array<juce::var> headers;
    headers.add (juce::Array<juce::var> { "X-First", "kept" });

    // 20000 lines plus X-First make 20001 header lines after the status line.
    for (int i = 0; i < 20000; ++i)   // under curl's own cap on a header block
        headers.add (juce::Array<juce::var> { "X-" + juce::String (i), "v" });

    auto fault = new juce::DynamicObject();
    fault->setProperty ("method", "GET");
    fault->setProperty ("path", "/api/projects");
    fault->setProperty ("status", 200);
    // The body is sent base64-encoded in the fault description, and the service decodes it before
    // sending.
    fault->setProperty ("body_base64", juce::Base64::toBase64 ("{\"list\": []}"));
    fault->setProperty ("headers", headers);
    service->addFault (juce::var (fault));

    const auto answer = sendHttpRequest (juce::URL (client->getEndpoints().projects), {}, nullptr);
    // The answer still completes. Only the header lines beyond the cap are left unread.
    EXPECT_TRUE (answer.complete);
    EXPECT_EQ (answer.headers["X-First"], "kept");
    EXPECT_LE (answer.headers.size(), maxAnswerHeaderLines);
}

TEST_F (RequestLayer, PlainHttpToAnotherHostIsNeverSent)
{
    // A plain HTTP address to a non-loopback host is refused before any connection, so the result
    // and log match a connection that never got a status.
    const auto result = sendJsonRequest (juce::URL ("http://voices.example.com/api/projects"), {}, "GET", {});

    EXPECT_EQ (result["error"].toString(), "Failed to connect to server");
    EXPECT_EQ (readLogMessages().strings.getLast(), "HTTP Request failed! Status Code: 0");
}

TEST_F (RequestLayer, GetAndPostCarryTheHeaderSetAndBodyAsSent)
{
    // A session with a known token and cookie, so the exact header lines can be checked in the
    // journal.
    client->setSession (test::sessionWith ("token-1", "session=s1; Path=/"));

    // The body given with this GET is not sent. The journal shows an empty body and only the query
    // parameter.
    sendJsonRequest (juce::URL (client->getEndpoints().folders).withParameter ("project_id", "7"),
                     buildRequestHeaders (client->getSession(), Exchange::json), "GET", "ignored for GET");
    sendJsonRequest (juce::URL (client->getEndpoints().projects), buildRequestHeaders (client->getSession(), Exchange::json),
                     "POST", "{\"a\": 1}");

    const auto journal = service->getJournal();
    ASSERT_EQ (journal.size(), 2);

    // Both requests carry the same four header lines, in the order buildRequestHeaders produced
    // them.
    for (const auto& entry : journal)
        EXPECT_EQ (test::StandInService::getClientHeaderLines (entry),
                   juce::StringArray ("X-CSRF-Token: token-1", "Cookie: session=s1; Path=/",
                                      "referer: plugin", "Content-Type: application/json"));

    EXPECT_EQ (journal[0]["method"].toString(), "GET");
    EXPECT_EQ (journal[0]["query"].toString(), "project_id=7");
    EXPECT_EQ (journal[0]["body"].toString(), "");
    EXPECT_EQ (journal[1]["method"].toString(), "POST");
    EXPECT_EQ (journal[1]["body"].toString(), "{\"a\": 1}");
}
} // namespace
