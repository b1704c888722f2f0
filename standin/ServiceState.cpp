#include "ServiceState.h"
#include "Multipart.h"
#include "VoiceConverter.h"
#include "Waiting.h"

#include <fstream>
#include <random>

namespace standin
{
namespace
{
    HttpResponse detail (int status, const std::string& text)
    {
        return HttpResponse::json (status, Json { { "detail", text } }.dump());
    }

    HttpResponse answer (int status, const Json& body)
    {
        return HttpResponse::json (status, body.dump());
    }

    std::optional<Json> parseBody (const HttpRequest& request)
    {
        auto parsed = Json::parse (request.body, nullptr, false);

        if (parsed.is_discarded() || ! parsed.is_object())
            return std::nullopt;

        return parsed;
    }

    /** An id sent as a number or as its decimal text. */
    std::optional<int> toNumericId (const Json& id)
    {
        if (id.is_number_integer())
            return id.get<int>();

        if (id.is_string())
        {
            const auto& text = id.get_ref<const std::string&>();
            if (! text.empty() && text.size() < 10 && text.find_first_not_of ("0123456789") == std::string::npos)
                return std::stoi (text);
        }

        return std::nullopt;
    }

    std::string readSessionCookie (const std::string& cookieHeader)
    {
        // The client sends back the whole Set-Cookie text, attributes included.
        std::size_t start = 0;

        while (start < cookieHeader.size())
        {
            auto end = cookieHeader.find_first_of (";,", start);
            if (end == std::string::npos)
                end = cookieHeader.size();

            auto pair = cookieHeader.substr (start, end - start);
            pair.erase (0, pair.find_first_not_of (' '));

            if (pair.rfind ("session=", 0) == 0)
                return pair.substr (8);

            start = end + 1;
        }

        return {};
    }
} // namespace

std::string randomHex (int numBytes)
{
    static std::mutex generatorLock;
    static std::mt19937_64 generator { std::random_device{}() };
    static constexpr char digits[] = "0123456789abcdef";

    const std::lock_guard<std::mutex> guard (generatorLock);
    std::string text;

    for (int i = 0; i < numBytes; ++i)
    {
        const auto byte = (unsigned) (generator() & 0xff);
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }

    return text;
}

ServiceState::ServiceState (int maxFailures, int delayMs)
    : maxLoginFailures (maxFailures), voices (buildVoiceCatalogue()), processingDelayMs (delayMs)
{
}

ServiceState::~ServiceState()
{
    stopping = true;

    for (auto& worker : workers)
        worker.thread.join();
}

void ServiceState::startWorker (std::function<void()> work)
{
    joinFinishedWorkers();

    auto finished = std::make_shared<std::atomic<bool>> (false);
    std::thread thread ([work = std::move (work), finished]
    {
        work();
        *finished = true;
    });

    workers.push_back ({ std::move (thread), std::move (finished) });
}

void ServiceState::joinFinishedWorkers()
{
    const auto done = std::partition (workers.begin(), workers.end(), [] (const Worker& w) { return ! *w.finished; });

    for (auto w = done; w != workers.end(); ++w)
        w->thread.join();

    workers.erase (done, workers.end());
}

void ServiceState::addAccount (const std::string& email, const std::string& password, double creditSeconds,
                               const std::vector<std::string>& calibrationNames)
{
    const std::lock_guard<std::mutex> guard (lock);
    accounts.push_back ({ nextUserId++, email, password, creditSeconds });

    for (const auto& name : calibrationNames)
        addCalibration (accounts.back().userId, name);
}

bool ServiceState::loadAccountsFile (const std::string& path, std::string& error)
{
    std::ifstream file (path);
    const auto parsed = Json::parse (file, nullptr, false);

    if (! file || parsed.is_discarded() || ! parsed.contains ("accounts") || ! parsed["accounts"].is_array())
    {
        error = "expected a JSON object with an array \"accounts\" in " + path;
        return false;
    }

    for (const auto& entry : parsed["accounts"])
    {
        if (! entry.is_object() || ! entry.value ("email", Json()).is_string() || ! entry.value ("password", Json()).is_string())
        {
            error = "every account needs \"email\" and \"password\" texts";
            return false;
        }

        std::vector<std::string> calibrationNames;
        for (const auto& name : entry.value ("calibrations", Json::array()))
            if (name.is_string())
                calibrationNames.push_back (name);

        addAccount (entry["email"], entry["password"], entry.value ("credit_seconds", 3600.0), calibrationNames);
    }

    return true;
}

void ServiceState::addCalibration (int ownerId, const std::string& name)
{
    // Ids as the real service mixes them: some numeric, some text.
    const auto number = nextCalibrationNumber++;
    const Json id = number % 2 == 1 ? Json (7000 + number) : Json ("cal-" + std::to_string (number));
    calibrations.push_back ({ id, ownerId, name });
}

//==============================================================================
namespace
{
    bool isUpload (const HttpRequest& request)
    {
        return request.method == "POST" && (request.path == "/api/recordings" || request.path == "/api/calibration");
    }

    ParsedUpload readUpload (const HttpRequest& request)
    {
        ParsedUpload upload;
        auto parts = parseMultipart (request.header ("Content-Type"), request.body);

        if (! parts)
        {
            upload.refusal = detail (400, "Expected a complete multipart/form-data body.");
            return upload;
        }

        const auto* data = findPart (*parts, "data");

        if (auto audio = data != nullptr ? decodeWav (data->content) : std::nullopt)
            upload.audio = std::make_shared<const Audio> (std::move (*audio));
        else
            upload.refusal = detail (400, "\"data\" must be a readable WAV file.");

        upload.parts = std::move (*parts);
        return upload;
    }

    std::string fieldText (const std::vector<FormPart>& parts, const std::string& name)
    {
        const auto* part = findPart (parts, name);
        return part != nullptr ? part->content : std::string();
    }

    std::string idText (const Json& id)
    {
        return id.is_string() ? id.get<std::string>() : id.is_number_integer() ? std::to_string (id.get<long long>()) : std::string();
    }
} // namespace

//==============================================================================
HttpResponse ServiceState::handle (const HttpRequest& request)
{
    // Parsing and decoding an upload can take seconds: it happens before the
    // lock, so other clients and the conversion workers go on meanwhile.
    const auto upload = isUpload (request) ? std::optional<ParsedUpload> (readUpload (request)) : std::nullopt;

    const std::lock_guard<std::mutex> guard (lock);

    if (request.path == "/api/login")
        return request.method == "POST" ? login (request) : detail (405, "Method not allowed.");

    const auto routed = [&] (auto&& withAccount) -> HttpResponse
    {
        auto* account = findSignedInAccount (request);

        if (account == nullptr)
            return detail (401, "Authentication credentials were not provided or are not valid.");

        return withAccount (*account);
    };

    const auto withJsonBody = [&] (auto&& create) -> HttpResponse
    {
        return routed ([&] (Account& account)
        {
            const auto body = parseBody (request);
            return body ? create (account, *body) : detail (400, "The request body is not a JSON object.");
        });
    };

    if (request.path == "/api/projects")
    {
        if (request.method == "GET")  return routed ([&] (Account& a) { return listProjects (a); });
        if (request.method == "POST") return withJsonBody ([&] (Account& a, const Json& b) { return createProject (a, b); });
    }
    else if (request.path == "/api/folders")
    {
        if (request.method == "GET")  return routed ([&] (Account& a) { return listFolders (a, request); });
        if (request.method == "POST") return withJsonBody ([&] (Account& a, const Json& b) { return createFolder (a, b); });
    }
    else if (request.path == "/api/v2/voices")
    {
        if (request.method == "GET")  return routed ([&] (Account&) { return listVoices (request); });
    }
    else if (request.path == "/api/calibration")
    {
        if (request.method == "GET")  return routed ([&] (Account& a) { return listCalibrations (a); });
        if (request.method == "POST") return routed ([&] (Account& a) { return uploadCalibration (a, *upload); });
    }
    else if (request.path == "/api/recordings")
    {
        if (request.method == "POST") return routed ([&] (Account& a) { return uploadRecording (a, *upload); });
    }
    else if (request.path == "/api/recordings/conversions")
    {
        if (request.method == "GET")  return routed ([&] (Account& a) { return listConversions (a, request); });
    }
    else if (request.path == "/api/v2/orders")
    {
        if (request.method == "POST") return withJsonBody ([&] (Account& a, const Json& b) { return postOrder (a, b); });
    }
    else
    {
        return detail (404, "Not found.");
    }

    return detail (405, "Method not allowed.");
}

Account* ServiceState::findSignedInAccount (const HttpRequest& request)
{
    const auto session = sessions.find (readSessionCookie (request.header ("Cookie")));

    if (session == sessions.end() || request.header ("X-CSRF-Token") != session->second.csrfToken)
        return nullptr;

    for (auto& account : accounts)
        if (account.userId == session->second.userId)
            return &account;

    return nullptr;
}

//==============================================================================
HttpResponse ServiceState::login (const HttpRequest& request)
{
    auto& failures = failedLogins[request.remoteAddress];
    const auto now = std::chrono::steady_clock::now();

    if (failures.count >= maxLoginFailures && now - failures.last < std::chrono::minutes (1))
        return detail (429, "Too many failed sign-ins. Try again in a minute.");

    const auto body = parseBody (request);

    if (! body || ! body->value ("email", Json()).is_string() || ! body->value ("password", Json()).is_string())
        return detail (400, "Both \"email\" and \"password\" are required.");

    for (const auto& account : accounts)
    {
        if (account.email == (*body)["email"] && account.password == (*body)["password"])
        {
            failures.count = 0;

            const auto sessionCookie = randomHex (16);
            // Tokens carry the characters a query string gives meaning to, so a
            // client that does not encode them is caught at its first download.
            const auto csrf = "+" + randomHex (8) + "/" + randomHex (8) + "&=";
            sessions[sessionCookie] = { account.userId, csrf };

            auto response = answer (200, Json { { "csrf_token", csrf },
                                                { "user", { { "id", account.userId }, { "email", account.email } } } });
            // The cookie goes first, ahead of every other header.
            response.headers.insert (response.headers.begin(),
                                     { "Set-Cookie", "session=" + sessionCookie + "; Path=/; HttpOnly; SameSite=Strict" });
            return response;
        }
    }

    ++failures.count;
    failures.last = now;
    return detail (401, "Invalid email or password.");
}

HttpResponse ServiceState::listProjects (const Account& account)
{
    auto list = Json::array();

    for (const auto& project : projects)
        if (project.ownerId == account.userId)
            list.push_back ({ { "id", project.id }, { "name", project.name }, { "owner", std::to_string (project.ownerId) } });

    return answer (200, Json { { "list", list } });
}

HttpResponse ServiceState::createProject (const Account& account, const Json& body)
{
    if (! body.value ("name", Json()).is_string() || body["name"].get_ref<const std::string&>().empty())
        return detail (400, "A project needs a \"name\".");

    if (toNumericId (body.value ("owner", Json())) != account.userId)
        return detail (403, "\"owner\" must be the signed-in user.");

    if (body.contains ("models") && ! body["models"].is_array())
        return detail (400, "\"models\" must be an array.");

    projects.push_back ({ nextProjectId++, account.userId, body["name"] });
    return answer (201, Json { { "id", projects.back().id }, { "name", projects.back().name } });
}

const Project* ServiceState::findProject (const Account& account, const Json& id) const
{
    const auto number = toNumericId (id);

    for (const auto& project : projects)
        if (number == project.id && project.ownerId == account.userId)
            return &project;

    return nullptr;
}

HttpResponse ServiceState::listFolders (const Account& account, const HttpRequest& request)
{
    const auto parameter = request.queryParameters.find ("project_id");

    if (parameter == request.queryParameters.end())
        return detail (400, "\"project_id\" is required.");

    const auto* project = findProject (account, Json (parameter->second));

    if (project == nullptr)
        return detail (404, "Project not found.");

    auto list = Json::array();

    for (const auto& folder : folders)
        if (folder.projectId == project->id)
            list.push_back ({ { "id", folder.id }, { "name", folder.name }, { "project_id", folder.projectId } });

    return answer (200, Json { { "list", list } });
}

HttpResponse ServiceState::createFolder (const Account& account, const Json& body)
{
    if (! body.value ("name", Json()).is_string() || body["name"].get_ref<const std::string&>().empty())
        return detail (400, "A folder needs a \"name\".");

    const auto* project = findProject (account, body.value ("project_id", Json()));

    if (project == nullptr)
        return detail (404, "Project not found.");

    folders.push_back ({ "fld-" + std::to_string (nextFolderNumber++), project->id, body["name"] });
    return answer (201, Json { { "id", folders.back().id }, { "name", folders.back().name } });
}

HttpResponse ServiceState::listVoices (const HttpRequest& request)
{
    const auto readNumber = [&] (const char* name, long fallback) -> std::optional<long>
    {
        const auto found = request.queryParameters.find (name);

        if (found == request.queryParameters.end())
            return fallback;

        const auto& text = found->second;
        if (text.empty() || text.size() > 9 || text.find_first_not_of ("0123456789") != std::string::npos)
            return std::nullopt;

        return std::stol (text);
    };

    const auto limit = readNumber ("limit", 70);
    const auto offset = readNumber ("offset", 0);

    if (! limit || ! offset || *limit < 1 || *limit > 200)
        return detail (400, "\"limit\" must be 1 to 200 and \"offset\" a non-negative number.");

    auto list = Json::array();
    const auto total = (long) voices.size();

    for (long i = *offset; i < std::min (total, *offset + *limit); ++i)
        list.push_back (voices[(std::size_t) i]);

    return answer (200, Json { { "list", list }, { "count", total } });
}

HttpResponse ServiceState::listCalibrations (const Account& account)
{
    auto list = Json::array();

    for (const auto& calibration : calibrations)
        if (calibration.ownerId == account.userId)
            list.push_back ({ { "id", calibration.id }, { "name", calibration.name } });

    return answer (200, Json { { "list", list } });
}


HttpResponse ServiceState::uploadCalibration (const Account& account, const ParsedUpload& upload)
{
    if (upload.refusal)
        return *upload.refusal;

    const auto name = fieldText (upload.parts, "name");

    if (name.empty())
        return detail (400, "A calibration needs a \"name\".");

    addCalibration (account.userId, name);
    return answer (200, Json { { "id", calibrations.back().id }, { "name", name } });
}

HttpResponse ServiceState::uploadRecording (const Account& account, const ParsedUpload& upload)
{
    if (upload.refusal)
        return *upload.refusal;

    const auto folderId = fieldText (upload.parts, "parent_folder_id");
    const auto folder = std::find_if (folders.begin(), folders.end(), [&] (const Folder& f)
    {
        return f.id == folderId && findProject (account, Json (f.projectId)) != nullptr;
    });

    if (folder == folders.end())
        return detail (400, "\"parent_folder_id\" is not one of your folders.");

    recordings.push_back ({ nextRecordingId++, account.userId, folderId, fieldText (upload.parts, "label"),
                            upload.audio });
    return answer (200, Json { { "id", recordings.back().id }, { "label", recordings.back().label } });
}

const Json* ServiceState::findVoice (const Json& id) const
{
    const auto wanted = idText (id);

    for (const auto& voice : voices)
        if (! wanted.empty() && idText (voice["id"]) == wanted)
            return &voice;

    return nullptr;
}

/*  Accepted orders are answered as an array holding the order, the shape the
    real service uses most: [{"id": 30001, "status": "queued", "conversions": [981]}].
    Refusals are {"detail": "..."}.
*/
HttpResponse ServiceState::postOrder (Account& account, const Json& body)
{
    const auto recordingNumber = std::atoi (idText (body.value ("original_id", Json())).c_str());
    const auto recording = std::find_if (recordings.begin(), recordings.end(), [&] (const Recording& r)
    {
        return r.id == recordingNumber && r.ownerId == account.userId;
    });

    if (recording == recordings.end())
        return detail (404, "\"original_id\" is not one of your recordings.");

    if (! body.value ("use_calibration", Json (false)).is_boolean())
        return detail (400, "\"use_calibration\" must be true or false.");

    if (body.value ("use_calibration", false))
    {
        const auto wanted = idText (body.value ("calibration_id", Json()));
        const auto known = std::any_of (calibrations.begin(), calibrations.end(), [&] (const Calibration& c)
        {
            return c.ownerId == account.userId && idText (c.id) == wanted;
        });

        if (! known)
            return detail (400, "\"calibration_id\" is not one of your calibrations.");
    }

    const auto requested = body.value ("conversions", Json());

    if (! requested.is_array() || requested.empty())
        return detail (400, "\"conversions\" must hold at least one conversion.");

    struct Planned { std::string voiceId; double semitones; VoiceCharacter character; };
    std::vector<Planned> planned;

    for (const auto& conversion : requested)
    {
        const auto* voice = conversion.is_object() ? findVoice (conversion.value ("voice_id", Json())) : nullptr;

        if (voice == nullptr)
            return detail (400, "Unknown voice.");

        if (! (*voice)["available"].get<bool>())
            return detail (400, "This voice is not available.");

        const auto accentId = idText (conversion.value ("accent_id", Json()));
        const auto& accents = (*voice)["accents"];

        if (std::none_of (accents.begin(), accents.end(), [&] (const Json& a) { return idText (a["id"]) == accentId; }))
            return detail (400, "The accent does not belong to this voice.");

        const auto semitones = conversion.value ("semitones_correction", Json());

        // Read in the type it arrived in: 18446744073709551615 read as signed would be -1.
        const auto inRange = semitones.is_number_unsigned() ? semitones.get<unsigned long long>() <= 12
                           : semitones.is_number_integer() && semitones.get<long long>() >= -12 && semitones.get<long long>() <= 12;

        if (! inRange)
            return detail (400, "\"semitones_correction\" must be a whole number from -12 to 12.");

        planned.push_back ({ idText (conversion["voice_id"]), (double) semitones.get<long long>(),
                             characterFor ((*voice)["gender"], (*voice)["pitch_group"]) });
    }

    const auto cost = recording->audio->getSeconds() * (double) planned.size();

    if (cost > account.creditSeconds)
        return detail (402, "Not enough credits");

    account.creditSeconds -= cost;

    auto conversionIds = Json::array();

    for (const auto& plan : planned)
    {
        conversions.push_back ({ nextConversionId++, recording->id, account.userId, plan.voiceId, plan.semitones });
        conversionIds.push_back (conversions.back().id);

        startWorker ([this, id = conversions.back().id, audio = recording->audio, plan]
        {
            runConversion (id, audio, plan.semitones + plan.character.pitchOffsetSemitones, plan.character.formantScale);
        });
    }

    return answer (200, Json::array ({ Json { { "id", nextOrderId++ }, { "status", "queued" }, { "conversions", conversionIds } } }));
}

void ServiceState::runConversion (int conversionId, std::shared_ptr<const Audio> audio, double semitones, double formantScale)
{
    const auto setState = [this, conversionId] (const std::string& state, const std::string& error,
                                                std::shared_ptr<const std::string> wav)
    {
        const std::lock_guard<std::mutex> guard (lock);

        for (auto& conversion : conversions)
            if (conversion.id == conversionId)
            {
                conversion.state = state;
                conversion.error = error;
                conversion.wav = std::move (wav);
            }
    };

    if (! waitUnlessStopping (processingDelayMs, stopping))
        return;

    setState ("processing", {}, nullptr);

    if (isSilent (*audio))
        return setState ("error", "The recording is empty or silent.", nullptr);

    setState ("done", {}, std::make_shared<const std::string> (encodeWav (convertVoice (*audio, semitones, formantScale))));
}

int ServiceState::addFinishedConversion (int recordingId, const std::string& voiceId)
{
    const std::lock_guard<std::mutex> guard (lock);

    for (const auto& recording : recordings)
    {
        if (recording.id == recordingId)
        {
            Conversion conversion { nextConversionId++, recording.id, recording.ownerId, voiceId, 0 };
            conversion.state = "done";
            conversion.wav = std::make_shared<const std::string> (encodeWav (*recording.audio));
            conversions.push_back (conversion);
            return conversion.id;
        }
    }

    return 0;
}

HttpResponse ServiceState::listConversions (const Account& account, const HttpRequest& request)
{
    const auto parameter = request.queryParameters.find ("original_id");
    const auto recordingNumber = parameter != request.queryParameters.end() ? std::atoi (parameter->second.c_str()) : 0;

    const auto owned = std::any_of (recordings.begin(), recordings.end(), [&] (const Recording& r)
    {
        return r.id == recordingNumber && r.ownerId == account.userId;
    });

    if (! owned)
        return detail (404, "\"original_id\" is not one of your recordings.");

    auto list = Json::array();

    for (const auto& conversion : conversions)
        if (conversion.recordingId == recordingNumber)
            list.push_back ({ { "id", conversion.id }, { "voice_id", conversion.voiceId }, { "state", conversion.state },
                              { "error", conversion.error.empty() ? Json() : Json (conversion.error) } });

    return answer (200, Json { { "list", list } });
}

HttpResponse ServiceState::handleStorage (const HttpRequest& request)
{
    const std::string prefix = "/storage/", suffix = ".wav";
    const auto& path = request.path;

    if (request.method != "GET" || path.rfind (prefix, 0) != 0 || path.size() <= prefix.size() + suffix.size()
        || path.compare (path.size() - suffix.size(), suffix.size(), suffix) != 0)
        return detail (404, "Not found.");

    const auto idText = path.substr (prefix.size(), path.size() - prefix.size() - suffix.size());
    const auto token = request.queryParameters.count ("token") != 0 ? request.queryParameters.at ("token") : std::string();

    // The file is copied into the answer after the lock: a long one would hold up everyone else.
    std::shared_ptr<const std::string> wav;
    {
        const std::lock_guard<std::mutex> guard (lock);

        const auto conversion = std::find_if (conversions.begin(), conversions.end(), [&] (const Conversion& c)
        {
            return std::to_string (c.id) == idText;
        });

        if (conversion == conversions.end())
            return detail (404, "Not found.");

        const auto tokenOfOwner = std::any_of (sessions.begin(), sessions.end(), [&] (const auto& entry)
        {
            return entry.second.userId == conversion->ownerId && ! token.empty() && entry.second.csrfToken == token;
        });

        if (! tokenOfOwner)
            return detail (403, "The token does not grant access to this file.");

        if (conversion->state != "done" || conversion->wav == nullptr)
            return detail (404, "The conversion is not ready.");

        wav = conversion->wav;
    }

    HttpResponse response;
    response.headers = { { "Content-Type", "audio/wav" } };
    response.body = *wav;
    return response;
}

} // namespace standin
