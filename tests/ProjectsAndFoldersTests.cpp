#include "helpers/ServiceFixture.h"

#include "service/AnswerInterpreters.h"
#include "service/NamedItem.h"
#include "service/RequestLayer.h"

using namespace lumvarella;

namespace
{
// Reuses the service fixture unchanged.
class Provisioning : public test::ServiceFixture {};

// firstId comes only from the first entry of an object's list, and a numeric 77 is returned as the
// text "77". entries is true for any non-empty list array, even one holding a number, and
// createdId is a top-level id.
TEST (ProvisioningAnswers, GiveTheFirstListedIdTheEntriesAndTheCreatedId)
{
    struct Case { const char* answer; std::optional<juce::String> firstId; bool entries; const char* createdId; };
    const Case cases[] = {
        { R"({"list": [{"id": 77, "name": "b"}, {"id": 5}]})", juce::String ("77"), true, "" },
        { R"({"list": [{"id": "p-1"}], "id": 9})", juce::String ("p-1"), true, "9" },
        { R"({"list": [{"name": "no id"}, {"id": 5}]})", std::nullopt, true, "" },
        { R"({"list": [7]})", std::nullopt, true, "" },
        { R"({"list": []})", std::nullopt, false, "" },
        { R"({"list": {"id": 1}})", std::nullopt, false, "" },
        { R"({"id": "fld-3"})", std::nullopt, false, "fld-3" },
        { R"([{"id": 1}])", std::nullopt, false, "" },
        { R"("text")", std::nullopt, false, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.answer);
        // Each answer is parsed from its raw text here, so the array and the bare string reach the
        // helpers as they would arrive.
        const auto answer = parseJsonAnswer (c.answer);

        EXPECT_EQ (findFirstListedId (answer), c.firstId);
        EXPECT_EQ (hasListedEntries (answer), c.entries);
        EXPECT_EQ (findCreatedId (answer), c.createdId);
    }
}

TEST_F (Provisioning, AccountWithoutProjectsGetsOneProjectAndOneFolderInOrder)
{
    signIn();

    // Order matters: the folder listing uses the project id that getProjects stores in the
    // session.
    const auto projects = client->getProjects();
    const auto folders = client->getFolders();

    const auto project = client->getSession().projectId;
    // Each kind of item is listed, created and then listed again, for six requests in all.
    EXPECT_EQ (service->getRequestLines(),
               juce::StringArray ("GET /api/projects", "POST /api/projects", "GET /api/projects",
                                  "GET /api/folders?project_id=" + project, "POST /api/folders",
                                  "GET /api/folders?project_id=" + project));

    const auto journal = service->getJournal();
    // Journal entries 1 and 4 are the two POSTs, following the request order above.
    const auto projectBody = juce::JSON::parse (journal[1]["body"].toString());
    EXPECT_EQ (projectBody["name"].toString(), "Pro Tools plugin");
    EXPECT_EQ (projectBody["owner"].toString(), client->getSession().userId);
    // The owner is sent as a string even where a user id could be numeric.
    EXPECT_TRUE (projectBody["owner"].isString());
    EXPECT_EQ (projectBody["models"].getArray()->size(), 0);

    const auto folderBody = juce::JSON::parse (journal[4]["body"].toString());
    EXPECT_EQ (folderBody["name"].toString(), "Conversions");
    // Compared as text, so a project id sent as a number would fail here.
    EXPECT_EQ (folderBody["project_id"], juce::var (project));     // the numeric id as text

    ASSERT_EQ (toNamedItems (projects["list"]).size(), 1u);
    ASSERT_EQ (toNamedItems (folders["list"]).size(), 1u);
    EXPECT_EQ (toNamedItems (folders["list"])[0].name, "Conversions");
    EXPECT_EQ (toNamedItems (folders["list"])[0].id, client->getSession().folderId);

    // The status line right after "Project creation successful!" belongs to the project relisting,
    // which logs no initiating line of its own.
    EXPECT_EQ (readNewLogMessages(), test::lines ({
                   "Initiating request to retrieve available projects.",
                   "HTTP Request completed with status code: 200",
                   "Empty list of projects. Creating project",
                   "Initiating request to create a new project named 'Pro Tools plugin'",
                   "HTTP Request completed with status code: 201",
                   "Project creation successful! Project ID: " + project,
                   "HTTP Request completed with status code: 200",
                   "Initiating request to retrieve available folders for project ID: " + project,
                   "HTTP Request completed with status code: 200",
                   "No folders found, initiating creation of a new folder.",
                   "Initiating request to create a new folder named 'Conversions' in project with ID: " + project,
                   "HTTP Request completed with status code: 201",
                   "Folder creation successful! Folder ID: " + client->getSession().folderId,
                   "Initiating request to retrieve available folders for project ID: " + project,
                   "HTTP Request completed with status code: 200",
                   "Successfully retrieved available folders." }));
}

TEST_F (Provisioning, FirstProjectOfTheListingIsUsedWhateverItsName)
{
    // No sign-in is needed because the listing answer is fixed.
    service->addFault ("GET", "/api/projects", 200,
                       json ("{'list': [{'id': 77, 'name': 'Zebra'}, {'id': 'p-2', 'name': 'Pro Tools plugin'}]}"));

    EXPECT_TRUE (client->getProjects().hasProperty ("list"));
    EXPECT_EQ (client->getSession().projectId, "77");
    EXPECT_TRUE (readLogMessages().contains ("Successfully retrieved projects. First Project ID: 77"));
    // A non-empty list leads to no creation, even when the name does not match "Pro Tools plugin".
    EXPECT_EQ (service->getRequestLines(), juce::StringArray ("GET /api/projects"));
}

TEST_F (Provisioning, FirstProjectWithoutIdLeadsToCreation)
{
    signIn();
    // The first entry has no id, so the listing is treated as empty; the later id 5 is not used.
    service->addFault ("GET", "/api/projects", 200, json ("{'list': [{'name': 'no id'}, {'id': 5, 'name': 'later'}]}"));

    client->getProjects();

    EXPECT_EQ (service->getRequestLines(), juce::StringArray ("GET /api/projects", "POST /api/projects", "GET /api/projects"));
    // The session holds the created project's id, not 5.
    EXPECT_NE (client->getSession().projectId, "5");
}

TEST_F (Provisioning, ProjectListingFailuresReturnVoid)
{
    struct Case
    {
        const char* name;
        // Each tuple is one faked answer on /api/projects, added in the order the client asks for
        // them.
        std::vector<std::tuple<const char*, int, const char*>> answers;   // method, status, body
        const char* expectedLastLine;
    };

    // Each case fails at a later step: the first listing, the creation, then the relisting. In the
    // last case the status line is the final thing logged.
    const Case cases[] = {
        { "listing is an array", { { "GET", 200, "[1]" } }, "Failed to retrieve projects!" },
        { "creation answers an array", { { "GET", 200, "{\"list\": []}" }, { "POST", 201, "[]" } },
          "HTTP Request for project creation did not return a valid object." },
        { "second listing is not an object", { { "GET", 200, "{\"list\": []}" }, { "POST", 201, "{\"id\": 9}" }, { "GET", 200, "[]" } },
          "HTTP Request completed with status code: 200" },
    };

    signIn();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (const auto& [method, status, body] : c.answers)
            service->addFault (method, "/api/projects", status, body);

        EXPECT_TRUE (client->getProjects().isVoid());
        EXPECT_EQ (readLogMessages().strings.getLast(), c.expectedLastLine);
    }
}

TEST_F (Provisioning, UnreachableServiceLogsCreationFailuresAndStops)
{
    // The status is 0 with no server. getFolders then logs an empty project id, because
    // getProjects set none.
    ServiceClient offline (unreachableEndpoints());

    EXPECT_TRUE (offline.getProjects().isVoid());
    EXPECT_TRUE (offline.getFolders().isVoid());

    EXPECT_EQ (readLogMessages(), test::lines ({
        "Initiating request to retrieve available projects.",
        "HTTP Request failed! Status Code: 0",
        "Failed to retrieve projects!",
        "Initiating request to retrieve available folders for project ID: ",
        "HTTP Request failed! Status Code: 0",
        "Failed to retrieve folders!" }));
}

// Only a listing the service really gave may lead to creating a project or
// a folder in the user's account: a failure is not an empty account.
TEST_F (Provisioning, AFailedListingCreatesNothingAndSaysWhy)
{
    struct Case { const char* name; const char* path; int status; const char* body; const char* problem; };
    // The problem text is the answer's detail when there is one. Otherwise it names the HTTP
    // status, says the body was empty, or says the list was missing.
    const Case cases[] = {
        { "projects: a 502 page", "/api/projects", 502, "<html>Bad gateway</html>", "Request failed (HTTP 502)" },
        { "projects: a 503 with a detail", "/api/projects", 503, "{\"detail\": \"Down for maintenance\"}", "Down for maintenance" },
        { "projects: a 200 without a list", "/api/projects", 200, "{\"items\": []}", "The service's answer was not the listing asked for." },
        { "projects: an empty 200", "/api/projects", 200, "", "The service's answer was empty (HTTP 200)" },
        { "folders: a 503 with a detail", "/api/folders", 503, "{\"detail\": \"Down for maintenance\"}", "Down for maintenance" },
        { "folders: a 500 page", "/api/folders", 500, "<html></html>", "Request failed (HTTP 500)" },
    };

    signIn();
    // The first listings succeed, so the account already has its own project and folder, and
    // nothing later may create more.
    ASSERT_TRUE (client->getProjects().isObject() && client->getFolders().isObject());   // the account's own

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        service->clearJournal();
        service->addFault ("GET", c.path, c.status, c.body);

        // && stops early: for the project faults getFolders is never called.
        const auto listed = client->getProjects().isObject() && client->getFolders().isObject();

        EXPECT_FALSE (listed);
        EXPECT_EQ (client->getListingProblem(), c.problem);
        EXPECT_FALSE (service->getRequestLines().contains ("POST /api/projects"));
        EXPECT_FALSE (service->getRequestLines().contains ("POST /api/folders"));
    }
}

TEST_F (Provisioning, FolderCreatedButStillNotListedCreatesNoSecond)
{
    signIn();
    client->getProjects();
    service->clearJournal();

    // The last argument makes both folder listings answer an empty list. getFolders creates once
    // and then returns the second, still empty, listing without creating again.
    service->addFault ("GET", "/api/folders", 200, json ("{'list': []}"), {}, 2);

    const auto folders = client->getFolders();

    EXPECT_EQ (juce::JSON::toString (folders, true), "{\"list\": []}");
    const auto lines = service->getRequestLines();
    // The three requests are the listing, the one creation and the relisting.
    EXPECT_EQ (lines.size(), 3);
    EXPECT_EQ (lines[1], "POST /api/folders");
}

TEST_F (Provisioning, CreationAnswersWithoutIdFail)
{
    signIn();
    // A project id is set by hand so createFolder has one, and the failed createProject must leave
    // it as it is.
    auto session = client->getSession();
    session.projectId = "123";
    client->setSession (session);

    // A 201 answer without an id still yields an empty id.
    service->addFault ("POST", "/api/folders", 201, json ("{'name': 'Conversions'}"));
    EXPECT_EQ (client->createFolder(), "");
    // A refusal with a detail also yields an empty id.
    service->addFault ("POST", "/api/projects", 400, json ("{'detail': 'nope'}"));
    EXPECT_EQ (client->createProject(), "");

    EXPECT_EQ (client->getSession().projectId, "123");
    EXPECT_TRUE (readLogMessages().contains ("Folder creation failed or ID not received in response."));
    EXPECT_TRUE (readLogMessages().contains ("Project creation failed or ID not received in response."));
}
} // namespace
