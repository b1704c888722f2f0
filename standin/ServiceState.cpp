#include "ServiceState.h"
#include "Multipart.h"
#include "VoiceConverter.h"

#include <fstream>

namespace standin
{
namespace
{
    std::optional<Json> parseBody (const HttpRequest& request)
    {
        // Parses with exceptions turned off, so malformed text comes back as a discarded value
        // instead of throwing.
        auto parsed = Json::parse (request.body, nullptr, false);

        // Arrays, numbers and other non-object JSON are refused as well, so handlers can always
        // call value() on the result.
        if (parsed.is_discarded() || ! parsed.is_object())
            return std::nullopt;

        return parsed;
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

        // The audio is required for every upload route, including calibration uploads that do not
        // use it.
        if (auto audio = data != nullptr ? decodeWav (data->content) : std::nullopt)
            upload.audio = std::make_shared<const Audio> (std::move (*audio));
        else
            upload.refusal = detail (400, "\"data\" must be a readable WAV file.");

        // The parts are kept even when there is a refusal. Callers look at refusal first.
        upload.parts = std::move (*parts);
        return upload;
    }

    std::string fieldText (const std::vector<FormPart>& parts, const std::string& name)
    {
        const auto* part = findPart (parts, name);
        return part != nullptr ? part->content : std::string();
    }

    bool hasNonEmptyText (const Json& body, const char* name)
    {
        // The type is checked before get_ref, which would throw on a value that is not a string.
        return body.value (name, Json()).is_string() && ! body[name].get_ref<const std::string&>().empty();
    }

    HttpResponse listAnswer (Json list)
    {
        return answer (200, Json { { "list", std::move (list) } });
    }
} // namespace

ServiceState::ServiceState (int maxFailures, int delayMs)
    : accounts (maxFailures), recordings (delayMs)
{
    // The routes capture this, so a ServiceState must stay where it was built for as long as its
    // routers are used.
    addApiRoutes();
    addStorageRoutes();
}

void ServiceState::addApiRoutes()
{
    // login is the only API route with no session check, since it is what creates the session.
    api.add ("POST", "/api/login",                  [this] (const HttpRequest& r, const PathParameters&) { return login (r); });
    api.add ("GET",  "/api/projects",               signedIn (&ServiceState::listProjects));
    api.add ("POST", "/api/projects",               signedInWithJsonBody (&ServiceState::createProject));
    api.add ("GET",  "/api/folders",                signedIn (&ServiceState::listFolders));
    api.add ("POST", "/api/folders",                signedInWithJsonBody (&ServiceState::createFolder));
    api.add ("GET",  "/api/v2/voices",              signedIn (&ServiceState::listVoices));
    api.add ("GET",  "/api/calibration",            signedIn (&ServiceState::listCalibrations));
    api.add ("POST", "/api/calibration",            signedInWithUpload (&ServiceState::uploadCalibration));
    api.add ("POST", "/api/recordings",             signedInWithUpload (&ServiceState::uploadRecording));
    api.add ("GET",  "/api/recordings/conversions", signedIn (&ServiceState::listConversions));
    api.add ("POST", "/api/v2/orders",              signedInWithJsonBody (&ServiceState::postOrder));
}

void ServiceState::addStorageRoutes()
{
    storage.add ("GET", "/storage/{id}.wav", [this] (const HttpRequest& request, const PathParameters& path)
    {
        return serveConvertedFile (request, path);
    });
}

HttpResponse ServiceState::handleStorage (const HttpRequest& request)
{
    // The storage host knows nothing but GET: anything else is not found there.
    return request.method == "GET" ? storage.dispatch (request) : detail (404, "Not found.");
}

// The raw Cookie header and the X-CSRF-Token header both go to the account store. When no user
// comes back, the answer is 401 and the handler never runs.
HttpResponse ServiceState::asSignedInUser (const HttpRequest& request, const std::function<HttpResponse (int userId)>& handle)
{
    const auto user = accounts.findSignedInUser (request.header ("Cookie"), request.header ("X-CSRF-Token"));

    if (! user)
        return detail (401, "Authentication credentials were not provided or are not valid.");

    return handle (*user);
}

Router::Handler ServiceState::signedIn (SignedInHandler handler)
{
    return [this, handler] (const HttpRequest& request, const PathParameters&)
    {
        // Capturing request by reference is fine here because asSignedInUser calls the lambda
        // before returning.
        return asSignedInUser (request, [&] (int user) { return (this->*handler) (user, request); });
    };
}

Router::Handler ServiceState::signedInWithJsonBody (JsonHandler handler)
{
    return [this, handler] (const HttpRequest& request, const PathParameters&)
    {
        return asSignedInUser (request, [&] (int user)
        {
            const auto body = parseBody (request);
            // The session is checked before the body is parsed, so a request without a session
            // gets 401 even when its body is not JSON.
            return body ? (this->*handler) (user, *body) : detail (400, "The request body is not a JSON object.");
        });
    };
}

Router::Handler ServiceState::signedInWithUpload (UploadHandler handler)
{
    return [this, handler] (const HttpRequest& request, const PathParameters&)
    {
        return asSignedInUser (request, [&] (int user)
        {
            const auto upload = readUpload (request);
            // An upload that fails to parse is answered with its own 400 from readUpload.
            return upload.refusal ? *upload.refusal : (this->*handler) (user, upload);
        });
    };
}

//==============================================================================
void ServiceState::addAccount (const std::string& email, const std::string& password, double creditSeconds,
                               const std::vector<std::string>& calibrationNames)
{
    const auto userId = accounts.add (email, password, creditSeconds);

    for (const auto& name : calibrationNames)
        catalogue.addCalibration (userId, name);
}

bool ServiceState::loadAccountsFile (const std::string& path, std::string& error)
{
    std::ifstream file (path);
    const auto parsed = Json::parse (file, nullptr, false);

    // A file that cannot be opened also fails to parse, so both cases end up here with the same
    // message.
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
            // Accounts from earlier entries have already been added by the time a bad entry stops
            // the load.
            return false;
        }

        std::vector<std::string> calibrationNames;
        // Calibration names that are not strings are skipped without an error. A missing list
        // counts as empty.
        for (const auto& name : entry.value ("calibrations", Json::array()))
            if (name.is_string())
                calibrationNames.push_back (name);

        // An entry with no "credit_seconds" gets 3600.
        addAccount (entry["email"], entry["password"], entry.value ("credit_seconds", 3600.0), calibrationNames);
    }

    return true;
}

int ServiceState::addFinishedConversion (int recordingId, const std::string& voiceId)
{
    return recordings.addFinishedConversion (recordingId, voiceId);
}

//==============================================================================
HttpResponse ServiceState::login (const HttpRequest& request)
{
    // Checked before the body is even read, so a throttled address gets 429 even with the right
    // password.
    if (accounts.isThrottled (request.remoteAddress))
        return detail (429, "Too many failed sign-ins. Try again in a minute.");

    const auto body = parseBody (request);

    if (! body || ! body->value ("email", Json()).is_string() || ! body->value ("password", Json()).is_string())
        return detail (400, "Both \"email\" and \"password\" are required.");

    const auto session = accounts.signIn ((*body)["email"], (*body)["password"], request.remoteAddress);

    if (! session)
        return detail (401, "Invalid email or password.");

    auto response = answer (200, Json { { "csrf_token", session->csrfToken },
                                        { "user", { { "id", session->userId }, { "email", session->email } } } });
    // The cookie goes first, ahead of every other header.
    response.headers.insert (response.headers.begin(),
                             { "Set-Cookie", "session=" + session->cookie + "; Path=/; HttpOnly; SameSite=Strict" });
    return response;
}

HttpResponse ServiceState::listProjects (int userId, const HttpRequest&)
{
    return listAnswer (catalogue.listProjects (userId));
}

HttpResponse ServiceState::createProject (int userId, const Json& body)
{
    if (! hasNonEmptyText (body, "name"))
        return detail (400, "A project needs a \"name\".");

    // "owner" has to name the signed-in user. A missing "owner" is still passed to toNumericId.
    if (toNumericId (body.value ("owner", Json())) != userId)
        return detail (403, "\"owner\" must be the signed-in user.");

    // "models" is optional and only its type is checked. It is not passed to createProject.
    if (body.contains ("models") && ! body["models"].is_array())
        return detail (400, "\"models\" must be an array.");

    return answer (201, catalogue.createProject (userId, body["name"]));
}

HttpResponse ServiceState::listFolders (int userId, const HttpRequest& request)
{
    const auto parameter = request.queryParameters.find ("project_id");

    if (parameter == request.queryParameters.end())
        return detail (400, "\"project_id\" is required.");

    // The query gives text, so the project id is looked up as a JSON string. createFolder passes
    // the body's value in whatever type it arrived.
    const auto project = catalogue.findProject (userId, Json (parameter->second));

    if (! project)
        return detail (404, "Project not found.");

    return listAnswer (catalogue.listFolders (*project));
}

HttpResponse ServiceState::createFolder (int userId, const Json& body)
{
    if (! hasNonEmptyText (body, "name"))
        return detail (400, "A folder needs a \"name\".");

    const auto project = catalogue.findProject (userId, body.value ("project_id", Json()));

    if (! project)
        return detail (404, "Project not found.");

    return answer (201, catalogue.createFolder (*project, body["name"]));
}

HttpResponse ServiceState::listVoices (int, const HttpRequest& request)
{
    const auto readNumber = [&] (const char* name, long fallback) -> std::optional<long>
    {
        const auto found = request.queryParameters.find (name);

        if (found == request.queryParameters.end())
            return fallback;

        const auto& text = found->second;
        // Up to nine digits only, so stol cannot overflow, and signs, spaces and exponents are
        // refused. "-1" and "" both give 400.
        if (text.empty() || text.size() > 9 || text.find_first_not_of ("0123456789") != std::string::npos)
            return std::nullopt;

        return std::stol (text);
    };

    const auto limit = readNumber ("limit", 70);
    const auto offset = readNumber ("offset", 0);

    if (! limit || ! offset || *limit < 1 || *limit > 200)
        return detail (400, "\"limit\" must be 1 to 200 and \"offset\" a non-negative number.");

    const auto& voices = catalogue.getVoices();
    const auto total = (long) voices.size();
    auto list = Json::array();

    // With 100 voices, offset 60 and limit 70, this returns indices 60 to 99 (40 voices) with
    // count 100. An offset past the end gives an empty list. The sum stays below 10^9 + 200, which
    // fits in a long.
    for (long i = *offset; i < std::min (total, *offset + *limit); ++i)
        list.push_back (voices[(std::size_t) i]);

    return answer (200, Json { { "list", list }, { "count", total } });
}

HttpResponse ServiceState::listCalibrations (int userId, const HttpRequest&)
{
    return listAnswer (catalogue.listCalibrations (userId));
}

HttpResponse ServiceState::uploadCalibration (int userId, const ParsedUpload& upload)
{
    const auto name = fieldText (upload.parts, "name");

    if (name.empty())
        return detail (400, "A calibration needs a \"name\".");

    return answer (200, Json { { "id", catalogue.addCalibration (userId, name) }, { "name", name } });
}

HttpResponse ServiceState::uploadRecording (int userId, const ParsedUpload& upload)
{
    const auto folderId = fieldText (upload.parts, "parent_folder_id");

    if (! catalogue.isFolderOf (userId, folderId))
        return detail (400, "\"parent_folder_id\" is not one of your folders.");

    return answer (200, recordings.add (userId, folderId, fieldText (upload.parts, "label"), upload.audio));
}

/*  Accepted orders are answered as an array holding the order, the shape the
    real service uses most: [{"id": 30001, "status": "queued", "conversions": [981]}].
    Refusals are {"detail": "..."}.
*/
HttpResponse ServiceState::postOrder (int userId, const Json& body)
{
    // idText and atoi turn any id that is not numeric into 0. Recording ids start at 1000 or more,
    // so 0 always falls through to the 404 below.
    const auto recordingId = std::atoi (idText (body.value ("original_id", Json())).c_str());
    const auto audio = recordings.findAudio (recordingId, userId);

    if (audio == nullptr)
        return detail (404, "\"original_id\" is not one of your recordings.");

    // A missing "use_calibration" counts as false. When present, it must be a boolean, or the
    // value() below would throw on the type.
    if (! body.value ("use_calibration", Json (false)).is_boolean())
        return detail (400, "\"use_calibration\" must be true or false.");

    // The calibration is only checked when one is asked for.
    if (body.value ("use_calibration", false) && ! catalogue.isCalibrationOf (userId, idText (body.value ("calibration_id", Json()))))
        return detail (400, "\"calibration_id\" is not one of your calibrations.");

    const auto requested = body.value ("conversions", Json());

    if (! requested.is_array() || requested.empty())
        return detail (400, "\"conversions\" must hold at least one conversion.");

    std::vector<PlannedConversion> planned;

    for (const auto& conversion : requested)
    {
        // Anything in the array that is not an object is refused as an unknown voice.
        const auto* voice = conversion.is_object() ? catalogue.findVoice (conversion.value ("voice_id", Json())) : nullptr;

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

        // The value has just been checked to be within -12 to 12, so reading it as signed is
        // exact.
        const auto correction = (double) semitones.get<long long>();
        const auto character = characterFor ((*voice)["gender"], (*voice)["pitch_group"]);
        planned.push_back ({ idText (conversion["voice_id"]), correction,
                             correction + character.pitchOffsetSemitones, character.formantScale });
    }

    // Credit is spent only after every conversion has passed its checks, so a refused order costs
    // nothing. A 30-second recording with 3 conversions costs 90.
    if (! accounts.spendCredit (userId, audio->getSeconds() * (double) planned.size()))
        return detail (402, "Not enough credits");

    return answer (200, Json::array ({ recordings.order (recordingId, userId, audio, planned) }));
}

HttpResponse ServiceState::listConversions (int userId, const HttpRequest& request)
{
    const auto parameter = request.queryParameters.find ("original_id");
    // A missing "original_id" becomes 0, which matches no recording and so gives 404.
    const auto recordingId = parameter != request.queryParameters.end() ? std::atoi (parameter->second.c_str()) : 0;

    if (recordings.findAudio (recordingId, userId) == nullptr)
        return detail (404, "\"original_id\" is not one of your recordings.");

    // Ownership is proved by findAudio above. The listing itself is selected by recording id
    // alone.
    return listAnswer (recordings.listConversions (recordingId));
}

HttpResponse ServiceState::serveConvertedFile (const HttpRequest& request, const PathParameters& path)
{
    const auto file = recordings.findConvertedFile (path.at ("id"));

    // The checks run in this order: an unknown id gives 404 before any token check, and a wrong
    // token gives 403 before readiness is checked. Only the owner's token can learn that a file is
    // not yet ready.
    if (file.state == ConvertedFile::unknown)
        return detail (404, "Not found.");

    // A missing token is passed on as empty text.
    const auto token = request.queryParameters.count ("token") != 0 ? request.queryParameters.at ("token") : std::string();

    if (! accounts.isTokenOf (token, file.ownerId))
        return detail (403, "The token does not grant access to this file.");

    if (file.state != ConvertedFile::ready)
        return detail (404, "The conversion is not ready.");

    // The file is copied into the answer outside every lock: a long one would hold up everyone else.
    HttpResponse response;
    response.headers = { { "Content-Type", "audio/wav" } };
    // The shared pointer taken from the store keeps this file alive even if its conversion is
    // given a new file in the meantime.
    response.body = *file.wav;
    return response;
}

} // namespace standin
