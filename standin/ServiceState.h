#pragma once

#include "Accounts.h"
#include "Catalogue.h"
#include "HttpServer.h"
#include "Multipart.h"
#include "Recordings.h"
#include "Router.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace standin
{

/** A multipart upload holding a WAV "data" part, parsed and decoded; or the
    answer that refuses it. */
struct ParsedUpload
{
    std::vector<FormPart> parts;
    std::shared_ptr<const Audio> audio;
    std::optional<HttpResponse> refusal;
};

/**
    The service: its routes on the API host and on the storage host, and the
    stores they use. Each store has a lock of its own and no route holds two at
    once; request bodies are parsed before any lock is taken, so a large upload
    holds up nobody else.
*/
class ServiceState
{
public:
    /** processingDelayMs: how long a conversion waits in the queue, so that
        clients see it running for a few polls. */
    ServiceState (int maxLoginFailures, int processingDelayMs);

    /** Accounts from a JSON file: {"accounts": [{"email", "password",
        "credit_seconds"?, "calibrations"?: ["name", ...]}]}. */
    bool loadAccountsFile (const std::string& path, std::string& error);
    void addAccount (const std::string& email, const std::string& password, double creditSeconds,
                     const std::vector<std::string>& calibrationNames = {});

    /** The API host. */
    HttpResponse handle (const HttpRequest& request)            { return api.dispatch (request); }

    /** The storage host: GET /storage/{id}.wav?token={csrf}. */
    HttpResponse handleStorage (const HttpRequest& request);

    /** For benchmarks: a finished conversion of a recording that holds the
        recording's own audio, made without the DSP. Returns its id, or 0. */
    int addFinishedConversion (int recordingId, const std::string& voiceId);

    const Json& getVoiceCatalogue() const noexcept              { return catalogue.getVoices(); }

private:
    using SignedInHandler = HttpResponse (ServiceState::*) (int userId, const HttpRequest&);
    using JsonHandler = HttpResponse (ServiceState::*) (int userId, const Json& body);
    using UploadHandler = HttpResponse (ServiceState::*) (int userId, const ParsedUpload&);

    void addApiRoutes();
    void addStorageRoutes();

    /** Answers 401 unless the request comes from a signed-in user. */
    HttpResponse asSignedInUser (const HttpRequest&, const std::function<HttpResponse (int userId)>& handle);

    /** Routes for signed-in users, the last two with their body read first (400 when it cannot be). */
    Router::Handler signedIn (SignedInHandler);
    Router::Handler signedInWithJsonBody (JsonHandler);
    Router::Handler signedInWithUpload (UploadHandler);

    HttpResponse login (const HttpRequest&);
    HttpResponse listProjects (int userId, const HttpRequest&);
    HttpResponse createProject (int userId, const Json& body);
    HttpResponse listFolders (int userId, const HttpRequest&);
    HttpResponse createFolder (int userId, const Json& body);
    HttpResponse listVoices (int userId, const HttpRequest&);
    HttpResponse listCalibrations (int userId, const HttpRequest&);
    HttpResponse uploadCalibration (int userId, const ParsedUpload&);
    HttpResponse uploadRecording (int userId, const ParsedUpload&);
    HttpResponse postOrder (int userId, const Json& body);
    HttpResponse listConversions (int userId, const HttpRequest&);
    HttpResponse serveConvertedFile (const HttpRequest&, const PathParameters&);

    Accounts accounts;
    Catalogue catalogue;
    Recordings recordings;

    Router api, storage;
};

} // namespace standin
