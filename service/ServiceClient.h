#pragma once

#include "service/Endpoints.h"
#include "service/SessionText.h"

#include <mutex>

namespace lumvarella
{

/** The outcome of a sign-in. */
struct LoginResult
{
    bool success = false;
    int statusCode = 0;      // the HTTP status of the answer, 0 when there was none
    juce::String message;    // empty on success, otherwise the text shown to the user
};

//==============================================================================
/**
    Every request a plug-in instance makes to the voice-conversion service goes
    through its one ServiceClient. It holds the session opened at sign-in, the
    working project and folder, the chosen calibration and the progress of the
    running conversion.

    The blocking operations must not run on the message thread.
*/
class ServiceClient
{
public:
    /** Status codes of a conversion. */
    enum Status
    {
        idle       = 0,
        converting = 1,
        done       = 2,
        failed     = 3
    };

    ServiceClient();

    /** A client for another service than the one the build points at. */
    explicit ServiceClient (ServiceEndpoints endpointsToUse);

    const ServiceEndpoints& getEndpoints() const noexcept   { return endpoints; }

    //==============================================================================
    /** The common header set: "X-CSRF-Token" and "Cookie" once a session is
        open, then "referer" and "Content-Type", in that order.
    */
    juce::StringPairArray buildRequestHeaders() const;

    void setStatus (int code, const juce::String& message);
    int getStatusCode() const;
    juce::String getStatusMessage() const;

    void setCalibrationId (const juce::String& newCalibrationId);

    //==============================================================================
    /** Signs in and, on success, captures the CSRF token, user id and cookie. */
    LoginResult login (const juce::String& email, const juce::String& password);

    /** Lists the projects and makes the first one the working project; creates
        one when there is none. Returns the listing, or void on failure.
    */
    juce::var getProjects();

    /** Creates the project "Pro Tools plugin"; returns its id, empty on failure. */
    juce::String createProject();

    /** Lists the working project's folders; creates one when there is none.
        Returns the listing, or void on failure.
    */
    juce::var getFolders();

    /** Creates the folder "Conversions" in the working project; returns its id,
        empty on failure.
    */
    juce::String createFolder();

    /** The whole voice catalogue, fetched in pages, as an object whose "list"
        holds every voice object received.
    */
    juce::var getAllVoices();

    /** The user's calibrations, as the service answered. */
    juce::var getCalibrations();

    //==============================================================================
    SessionText csrfToken, cookie, userId, projectId, folderId, calibrationId;

private:
    ServiceEndpoints endpoints;

    mutable std::mutex statusLock;
    std::mutex fileLock;
    juce::String convertedFilePath;
    int statusCode = idle;
    juce::String statusMessage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ServiceClient)
};

} // namespace lumvarella
