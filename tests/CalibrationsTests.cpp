/*
 * Runs the client's calibration listing against the test service from test::ServiceFixture and
 * checks both the items toNamedItems builds and the log lines each request leaves.
 * serviceArguments gives the service one account with two calibrations. In one test, addFault
 * makes each request get a chosen status and body instead, to show the client passes answers
 * through unchanged. A client built on unreachable endpoints covers the offline case.
 */
#include "helpers/ServiceFixture.h"

#include "service/NamedItem.h"

using namespace lumvarella;

namespace
{
class Calibrations : public test::ServiceFixture
{
protected:
    juce::StringArray serviceArguments() const override
    {
        const auto accounts = getHome().getChildFile ("accounts.json");
        // The account the tests log in with; its calibration names come back in this order.
        accounts.replaceWithText (json ("{'accounts': [{'email': 'cal@x.io', 'password': 'pw',"
                                        " 'calibrations': ['Studio', 'Booth']}]}"));
        // The fixture asks for these arguments when it starts the service.
        return { "--no-demo-account", "--accounts", accounts.getFullPathName() };
    }
};

TEST_F (Calibrations, ListingYieldsNamedItemsInAnswerOrder)
{
    ASSERT_TRUE (client->login ("cal@x.io", "pw").success);
    // Marks the log here, so readNewLogMessages sees only the listing's lines and none of the
    // login's.
    markLog();

    const auto items = toNamedItems (client->getCalibrations()["list"]);

    ASSERT_EQ (items.size(), 2u);
    EXPECT_EQ (items[0].name, "Studio");
    EXPECT_EQ (items[1].name, "Booth");
    EXPECT_EQ (items[0].id, "7001");     // numeric ids as their decimal text
    EXPECT_EQ (items[1].id, "cal-2");
    EXPECT_EQ (readNewLogMessages(), test::lines ({ "Initiating request to retrieve available calibrations.",
                                                    "HTTP Request completed with status code: 200",
                                                    "Successfully retrieved available calibrations." }));
}

TEST_F (Calibrations, AnswersAreReturnedAsReceived)
{
    struct Case { const char* name; int status; const char* body; size_t items; const char* lastLine; };
    const Case cases[] = {
        { "entry without a name", 200, "{\"list\": [{\"id\": 3}, 7]}", 1, "Successfully retrieved available calibrations." },
        { "array answer", 200, "[{\"id\": 3, \"name\": \"x\"}]", 0, "Failed to retrieve available calibrations." },
        { "error object", 500, "{\"detail\": \"down\"}", 0, "Successfully retrieved available calibrations." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The next GET on this path gets this status and body instead.
        service->addFault ("GET", "/api/calibration", c.status, c.body);

        const auto answer = client->getCalibrations();
        const auto items = toNamedItems (answer["list"]);

        // The answer equals the parsed body whatever the status, 500 included.
        EXPECT_EQ (juce::JSON::toString (answer, true), juce::JSON::toString (juce::JSON::parse (c.body), true));
        // An array answer has no "list", so it gives 0 items; in the first case only the object
        // entry gives an item, with an empty name.
        EXPECT_EQ (items.size(), c.items);
        if (! items.empty())
        {
            EXPECT_EQ (items[0].name, "");
        }
        // The last line goes by the body's shape, not the status: the 500 object ends in the
        // success line, the 200 array in the failure line.
        EXPECT_EQ (readLogMessages().strings.getLast(), c.lastLine);
    }
}

TEST_F (Calibrations, UnreachableServiceIsLoggedAsASuccessfulEmptyListing)
{
    ServiceClient offline (unreachableEndpoints());
    EXPECT_TRUE (toNamedItems (offline.getCalibrations()["list"]).empty());
    // With no connection the status is logged as 0, and the empty listing is still logged as
    // retrieved.
    EXPECT_EQ (readLogMessages(), test::lines ({ "Initiating request to retrieve available calibrations.",
                                                 "HTTP Request failed! Status Code: 0",
                                                 "Successfully retrieved available calibrations." }));
}
} // namespace
