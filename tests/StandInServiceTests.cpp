#include "helpers/ServiceFixture.h"

#include "service/RequestLayer.h"

using namespace lumvarella;

namespace
{
// The local service must answer bad input with a 4xx and a "detail", and
// keep serving afterwards.
class LocalServiceInput : public test::ServiceFixture
{
protected:
    juce::StringArray serviceArguments() const override    { return { "--max-body-mb", "1" }; }

    juce::var send (const juce::String& method, const juce::String& path, const juce::String& body)
    {
        return sendJsonRequest (juce::URL (service->getApiBase() + path), client->buildRequestHeaders(), method, body);
    }
};

TEST_F (LocalServiceInput, BadRequestsGetADetail)
{
    signIn();

    struct Case { const char* name; const char* method; const char* path; juce::String body; };
    const Case cases[] = {
        { "malformed JSON",        "POST", "/projects", "{\"name\": " },
        { "body not an object",    "POST", "/projects", "[1, 2]" },
        { "missing name",          "POST", "/projects", json ("{'owner': '1', 'models': []}") },
        { "someone else's owner",  "POST", "/projects", json ("{'name': 'x', 'owner': '999', 'models': []}") },
        { "unknown project",       "POST", "/folders",  json ("{'name': 'x', 'project_id': '424242'}") },
        { "folders without project_id", "GET", "/folders", {} },
        { "unknown project listing", "GET", "/folders?project_id=abc", {} },
        { "voices with a bad limit", "GET", "/v2/voices?limit=-5&offset=0", {} },
        { "unknown route",         "GET",  "/nothing-here", {} },
        { "oversized body",        "POST", "/projects", juce::String::repeatedString ("x", 2 << 20) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto answer = send (c.method, c.path, c.body);
        EXPECT_TRUE (answer["detail"].toString().isNotEmpty()) << juce::JSON::toString (answer, true);
        EXPECT_TRUE (readLogMessages().strings.getLast().matchesWildcard ("HTTP Request completed with status code: 4??", false));
    }

    EXPECT_TRUE (send ("GET", "/projects", {}).hasProperty ("list"));
}

TEST_F (LocalServiceInput, RequestsWithoutTheSessionAreRefused)
{
    signIn();
    const auto token = client->csrfToken.get();

    struct Case { const char* name; juce::String csrf; juce::String cookie; };
    const Case cases[] = {
        { "no session at all", {}, {} },
        { "cookie without the token", {}, client->cookie.get() },
        { "token of another session", "0123456789abcdef0123456789abcdef", client->cookie.get() },
        { "token without the cookie", token, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ServiceClient stranger (service->getEndpoints());
        stranger.csrfToken = c.csrf;
        stranger.cookie = c.cookie;

        const auto answer = stranger.getCalibrations();
        EXPECT_TRUE (answer["detail"].toString().isNotEmpty());
        EXPECT_FALSE (answer.hasProperty ("list"));
    }
}
} // namespace
