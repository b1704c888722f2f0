/*
 * Holds the fixed voice list, built once at construction, and per-owner projects, folders and
 * calibrations in vectors guarded by one mutex. Projects get integer ids counting up from 501,
 * folders get text ids "fld-1", "fld-2" and so on, and calibrations alternate between numeric and
 * text ids. Ids from requests may arrive as numbers or as text, so lookups compare them through
 * idText or toNumericId. A folder belongs to an owner only through its project.
 */
#include "Catalogue.h"

#include <algorithm>

namespace standin
{

Catalogue::Catalogue()
    : voices (buildVoiceCatalogue())
{
}

// Takes no lock, because voices is const after construction.
const Json* Catalogue::findVoice (const Json& id) const
{
    // Ids that are neither number nor text become empty, and the check below keeps an empty id
    // from matching any voice.
    const auto wanted = idText (id);

    for (const auto& voice : voices)
        if (! wanted.empty() && idText (voice["id"]) == wanted)
            return &voice;

    return nullptr;
}

Json Catalogue::listProjects (int ownerId)
{
    const std::lock_guard<std::mutex> guard (lock);
    auto list = Json::array();

    for (const auto& project : projects)
        if (project.ownerId == ownerId)
            list.push_back ({ { "id", project.id }, { "name", project.name }, { "owner", std::to_string (project.ownerId) } });

    return list;
}

Json Catalogue::createProject (int ownerId, const std::string& name)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Each call takes the next id, 501 first.
    projects.push_back ({ nextProjectId++, ownerId, name });
    return { { "id", projects.back().id }, { "name", name } };
}

std::optional<int> Catalogue::findProject (int ownerId, const Json& id)
{
    const std::lock_guard<std::mutex> guard (lock);
    return findProjectLocked (ownerId, id);
}

// Reads the vectors without locking, so callers must already hold lock; std::mutex is not
// recursive, so findProject's own lock would deadlock here.
std::optional<int> Catalogue::findProjectLocked (int ownerId, const Json& id) const
{
    // A nullopt number equals no project id, so an unreadable id finds nothing; "502" and 502 find
    // the same project.
    const auto number = toNumericId (id);

    for (const auto& project : projects)
        if (number == project.id && project.ownerId == ownerId)
            return project.id;

    return std::nullopt;
}

Json Catalogue::listFolders (int projectId)
{
    const std::lock_guard<std::mutex> guard (lock);
    auto list = Json::array();

    for (const auto& folder : folders)
        if (folder.projectId == projectId)
            list.push_back ({ { "id", folder.id }, { "name", folder.name }, { "project_id", folder.projectId } });

    return list;
}

Json Catalogue::createFolder (int projectId, const std::string& name)
{
    const std::lock_guard<std::mutex> guard (lock);
    // The first folder is "fld-1", the second "fld-2".
    folders.push_back ({ "fld-" + std::to_string (nextFolderNumber++), projectId, name });
    return { { "id", folders.back().id }, { "name", name } };
}

bool Catalogue::isFolderOf (int ownerId, const std::string& folderId)
{
    const std::lock_guard<std::mutex> guard (lock);

    return std::any_of (folders.begin(), folders.end(), [&] (const Folder& f)
    {
        // Uses the locked variant because lock is already held here; the folder's project must
        // belong to ownerId.
        return f.id == folderId && findProjectLocked (ownerId, Json (f.projectId)).has_value();
    });
}

Json Catalogue::listCalibrations (int ownerId)
{
    const std::lock_guard<std::mutex> guard (lock);
    auto list = Json::array();

    for (const auto& calibration : calibrations)
        if (calibration.ownerId == ownerId)
            list.push_back ({ { "id", calibration.id }, { "name", calibration.name } });

    return list;
}

Json Catalogue::addCalibration (int ownerId, const std::string& name)
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto number = nextCalibrationNumber++;
    // Odd counts give numbers and even counts give text: the first calibration is 7001, the second
    // "cal-2", the third 7003.
    const Json id = number % 2 == 1 ? Json (7000 + number) : Json ("cal-" + std::to_string (number));
    calibrations.push_back ({ id, ownerId, name });
    return id;
}

bool Catalogue::isCalibrationOf (int ownerId, const std::string& calibrationId)
{
    const std::lock_guard<std::mutex> guard (lock);

    return std::any_of (calibrations.begin(), calibrations.end(), [&] (const Calibration& c)
    {
        // Comparing through idText lets the text "7001" match the numeric id 7001.
        return c.ownerId == ownerId && idText (c.id) == calibrationId;
    });
}

} // namespace standin
