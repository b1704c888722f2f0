#pragma once

#include "Answers.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace standin
{

/** The voice catalogue, which never changes, and what each user keeps in
    the service: projects, their folders and calibrations. Behind a lock of
    its own. */
class Catalogue
{
public:
    Catalogue();

    const Json& getVoices() const noexcept          { return voices; }

    /** The voice with that id (number or text), or nullptr. */
    const Json* findVoice (const Json& id) const;

    Json listProjects (int ownerId);
    Json createProject (int ownerId, const std::string& name);

    /** The id of the owner's project with that id (number or text). */
    std::optional<int> findProject (int ownerId, const Json& id);

    Json listFolders (int projectId);
    Json createFolder (int projectId, const std::string& name);
    bool isFolderOf (int ownerId, const std::string& folderId);

    Json listCalibrations (int ownerId);

    /** Returns the new calibration's id, as the real service mixes them:
        some numeric, some text. */
    Json addCalibration (int ownerId, const std::string& name);
    bool isCalibrationOf (int ownerId, const std::string& calibrationId);

private:
    struct Project     { int id = 0; int ownerId = 0; std::string name; };
    struct Folder      { std::string id; int projectId = 0; std::string name; };
    struct Calibration { Json id; int ownerId = 0; std::string name; };

    std::optional<int> findProjectLocked (int ownerId, const Json& id) const;

    const Json voices;

    std::mutex lock;
    std::vector<Project> projects;
    std::vector<Folder> folders;
    std::vector<Calibration> calibrations;
    int nextProjectId = 501, nextFolderNumber = 1, nextCalibrationNumber = 1;
};

Json buildVoiceCatalogue();

} // namespace standin
