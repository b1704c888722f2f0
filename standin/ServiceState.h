#pragma once

#include "HttpServer.h"
#include "Multipart.h"
#include "Wav.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace standin
{

using Json = nlohmann::ordered_json;

struct Account
{
    int userId = 0;
    std::string email;
    std::string password;
    double creditSeconds = 3600.0;   // seconds of audio the account may still convert
};

struct Project     { int id = 0; int ownerId = 0; std::string name; };
struct Folder      { std::string id; int projectId = 0; std::string name; };
struct Calibration { Json id; int ownerId = 0; std::string name; };

struct Recording
{
    int id = 0;
    int ownerId = 0;
    std::string folderId;
    std::string label;
    std::shared_ptr<const Audio> audio;
};

struct Conversion
{
    int id = 0;
    int recordingId = 0;
    int ownerId = 0;
    std::string voiceId;         // as the order sent it
    double semitones = 0;
    std::string state = "queued";
    std::string error;
    std::shared_ptr<const std::string> wav;
};

struct Session
{
    int userId = 0;
    std::string csrfToken;
};

/** A multipart upload holding a WAV "data" part, parsed and decoded; or the
    answer that refuses it. */
struct ParsedUpload
{
    std::vector<FormPart> parts;
    std::shared_ptr<const Audio> audio;
    std::optional<HttpResponse> refusal;
};

/** Everything the local service knows, in memory, behind one lock. */
class ServiceState
{
public:
    /** processingDelayMs: how long a conversion waits in the queue, so that
        clients see it running for a few polls. */
    ServiceState (int maxLoginFailures, int processingDelayMs);
    ~ServiceState();

    /** Accounts from a JSON file: {"accounts": [{"email", "password",
        "credit_seconds"?, "calibrations"?: ["name", ...]}]}. */
    bool loadAccountsFile (const std::string& path, std::string& error);
    void addAccount (const std::string& email, const std::string& password, double creditSeconds,
                     const std::vector<std::string>& calibrationNames = {});

    HttpResponse handle (const HttpRequest& request);

    /** For benchmarks: a finished conversion of a recording that holds the
        recording's own audio, made without the DSP. Returns its id, or 0. */
    int addFinishedConversion (int recordingId, const std::string& voiceId);

    /** The storage host: GET /storage/{id}.wav?token={csrf}. */
    HttpResponse handleStorage (const HttpRequest& request);

    const Json& getVoiceCatalogue() const noexcept    { return voices; }

private:
    HttpResponse login (const HttpRequest&);
    HttpResponse listProjects (const Account&);
    HttpResponse createProject (const Account&, const Json& body);
    HttpResponse listFolders (const Account&, const HttpRequest&);
    HttpResponse createFolder (const Account&, const Json& body);
    HttpResponse listVoices (const HttpRequest&);
    HttpResponse listCalibrations (const Account&);
    HttpResponse uploadCalibration (const Account&, const ParsedUpload&);
    HttpResponse uploadRecording (const Account&, const ParsedUpload&);
    HttpResponse postOrder (Account&, const Json& body);
    HttpResponse listConversions (const Account&, const HttpRequest&);

    const Json* findVoice (const Json& id) const;
    void runConversion (int conversionId, std::shared_ptr<const Audio> audio, double semitones, double formantScale);

    Account* findSignedInAccount (const HttpRequest&);
    const Project* findProject (const Account&, const Json& id) const;
    void addCalibration (int ownerId, const std::string& name);

    std::mutex lock;
    int maxLoginFailures;
    std::vector<Account> accounts;
    std::map<std::string, Session> sessions;        // by session cookie value

    struct FailedLogins { int count = 0; std::chrono::steady_clock::time_point last; };
    std::map<std::string, FailedLogins> failedLogins;  // by remote address

    std::vector<Project> projects;
    std::vector<Folder> folders;
    std::vector<Calibration> calibrations;
    std::vector<Recording> recordings;
    std::vector<Conversion> conversions;
    int nextUserId = 1, nextProjectId = 501, nextFolderNumber = 1, nextCalibrationNumber = 1;
    int nextRecordingId = 9001, nextOrderId = 30001, nextConversionId = 981;
    Json voices;

    /** A conversion's thread, joined once it has finished or at shutdown. */
    struct Worker
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    void startWorker (std::function<void()> work);
    void joinFinishedWorkers();

    int processingDelayMs;
    std::atomic<bool> stopping { false };
    std::vector<Worker> workers;        // under lock
};

Json buildVoiceCatalogue();
std::string randomHex (int numBytes);

} // namespace standin
