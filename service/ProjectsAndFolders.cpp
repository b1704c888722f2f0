/*
 * Makes sure the session has a project and a folder to work in. getProjects lists projects and
 * stores the first id in the session, creating a project and listing again when the list is empty.
 * getFolders does the same for folders in the session's current project, so projectId should be
 * set first. The create methods post a fixed name and store the new id in the session, returning
 * empty text on failure.
 */
#include "service/AnswerInterpreters.h"
#include "service/ServiceClient.h"
#include "service/RequestLayer.h"
#include "storage/ApplicationLog.h"

namespace lumvarella
{
juce::var ServiceClient::getProjects()
{
    logWithTimestamp ("Initiating request to retrieve available projects.");

    const auto listing = exchangeJson (juce::URL (endpoints.projects), getSession());

    // A failed listing returns void without creating anything, so a service error never leads to a
    // new project.
    if (! listing.isListing())
    {
        recordListingProblem ("Failed to retrieve projects!", listing);
        return {};
    }

    const auto& answer = listing.value;

    // Only the first listed project becomes the session's project, while the whole listing is
    // returned.
    if (const auto firstId = findFirstListedId (answer))
    {
        changeSession ([&firstId] (Session& current) { current.projectId = *firstId; });
        logWithTimestamp ("Successfully retrieved projects. First Project ID: " + *firstId);
        return answer;
    }

    logWithTimestamp ("Empty list of projects. Creating project");

    if (createProject().isEmpty())
        return {};

    // The second listing does not touch the session, because createProject has already stored the
    // new id.
    const auto secondListing = exchangeJson (juce::URL (endpoints.projects), getSession());
    return secondListing.isListing() ? secondListing.value : juce::var();
}

juce::String ServiceClient::createProject()
{
    logWithTimestamp ("Initiating request to create a new project named 'Pro Tools plugin'");

    // The new project's owner is the session's userId, taken from this one snapshot.
    const auto session = getSession();

    juce::DynamicObject::Ptr body (new juce::DynamicObject());
    body->setProperty ("name", "Pro Tools plugin");
    body->setProperty ("owner", session.userId);
    body->setProperty ("models", juce::Array<juce::var>());

    const auto answer = exchangeJson (juce::URL (endpoints.projects), session, "POST", toJsonBody (body)).value;

    if (! isJsonObject (answer))
    {
        logWithTimestamp ("HTTP Request for project creation did not return a valid object.");
        return {};
    }

    const auto newId = findCreatedId (answer);

    if (newId.isEmpty())
    {
        logWithTimestamp ("Project creation failed or ID not received in response.");
        return {};
    }

    // Only projectId changes, so any folderId stays as it was.
    changeSession ([&newId] (Session& current) { current.projectId = newId; });
    logWithTimestamp ("Project creation successful! Project ID: " + newId);
    return newId;
}

// A void answer means the listing failed and is returned without creating a folder. An answer with
// entries is returned as it stands.
juce::var ServiceClient::getFolders()
{
    // One listing with its log lines: the answer (void when it is not an
    // object) and whether it holds a folder.
    const auto listFolders = [this]() -> std::pair<juce::var, bool>
    {
        const auto session = getSession();
        logWithTimestamp ("Initiating request to retrieve available folders for project ID: " + session.projectId);

        const auto address = juce::URL (endpoints.folders).withParameter ("project_id", session.projectId);
        const auto listing = exchangeJson (address, session);

        if (! listing.isListing())
        {
            recordListingProblem ("Failed to retrieve folders!", listing);
            return { juce::var(), false };
        }

        const auto& answer = listing.value;

        // An answer with no entries is still returned, so the caller can tell "no folders" from a
        // failed request.
        const auto found = hasListedEntries (answer);

        if (found)
            logWithTimestamp ("Successfully retrieved available folders.");

        return { answer, found };
    };

    const auto [answer, found] = listFolders();

    if (answer.isVoid() || found)
        return answer;

    logWithTimestamp ("No folders found, initiating creation of a new folder.");

    // listFolders reads the session again, but the address depends only on projectId, which
    // createFolder leaves unchanged.
    if (createFolder().isEmpty())
        return {};

    // A second listing that still finds no folder is returned as it is.
    return listFolders().first;
}

juce::String ServiceClient::createFolder()
{
    const auto session = getSession();
    logWithTimestamp ("Initiating request to create a new folder named 'Conversions' in project with ID: " + session.projectId);

    juce::DynamicObject::Ptr body (new juce::DynamicObject());
    body->setProperty ("name", "Conversions");
    // The folder goes into whatever projectId the session held when this method began.
    body->setProperty ("project_id", session.projectId);

    const auto answer = exchangeJson (juce::URL (endpoints.folders), session, "POST", toJsonBody (body)).value;

    if (! isJsonObject (answer))
    {
        logWithTimestamp ("HTTP Request for folder creation did not return a valid object.");
        return {};
    }

    const auto newId = findCreatedId (answer);

    if (newId.isEmpty())
    {
        logWithTimestamp ("Folder creation failed or ID not received in response.");
        return {};
    }

    changeSession ([&newId] (Session& current) { current.folderId = newId; });
    logWithTimestamp ("Folder creation successful! Folder ID: " + newId);
    return newId;
}

} // namespace lumvarella
