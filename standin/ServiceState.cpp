#include "ServiceState.h"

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

ServiceState::ServiceState (int maxFailures)
    : maxLoginFailures (maxFailures), voices (buildVoiceCatalogue())
{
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
HttpResponse ServiceState::handle (const HttpRequest& request)
{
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
            const auto csrf = randomHex (16);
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

} // namespace standin
