#pragma once

#include "helpers/StandInService.h"
#include "helpers/TestEnvironment.h"

#include "service/ServiceClient.h"

#include <memory>

namespace lumvarella::test
{

/** A session holding only what a sign-in gives an exchange: token, cookie and user. */
inline Session sessionWith (const juce::String& csrfToken, const juce::String& cookie, const juce::String& userId = {})
{
    Session session;
    session.csrfToken = csrfToken;
    session.cookie = cookie;
    session.userId = userId;
    return session;
}

/** The sign-in of another client, as a second client of the same user would hold it. */
inline Session sharedSignIn (const ServiceClient& signedIn)
{
    const auto session = signedIn.getSession();
    return sessionWith (session.csrfToken, session.cookie);
}

/** A fresh home, a running local service, the daily log and a client of it. */
class ServiceFixture : public FreshHome
{
protected:
    void SetUp() override
    {
        FreshHome::SetUp();
        service = std::make_unique<StandInService> (serviceArguments());
        ASSERT_TRUE (service->isRunning());
        client = std::make_unique<ServiceClient> (service->getEndpoints(), quickRetries);
        startLog();
    }

    void TearDown() override
    {
        client.reset();
        service.reset();
        FreshHome::TearDown();
    }

    virtual juce::StringArray serviceArguments() const  { return { "--processing-delay-ms", "200" }; }

    /** The same retries as production, with short pauses. */
    static constexpr RetryTiming quickRetries { 5, 5 };

    /** Signs in and provisions a project and folder; returns the folder id. */
    juce::String signInWithFolder()
    {
        signIn();
        client->getProjects();
        client->getFolders();
        service->clearJournal();
        markLog();
        return client->getSession().folderId;
    }

    void signIn()
    {
        ASSERT_TRUE (client->login (StandInService::demoEmail, StandInService::demoPassword).success);
        service->clearJournal();
        markLog();
    }

    /** A JSON body as the tests write it: single quotes for double ones. */
    static juce::String json (const char* text)     { return juce::String (text).replaceCharacter ('\'', '"'); }

    static ServiceEndpoints unreachableEndpoints()     { return test::unreachableEndpoints(); }

    std::unique_ptr<StandInService> service;
    std::unique_ptr<ServiceClient> client;
};

} // namespace lumvarella::test
