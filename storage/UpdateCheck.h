#pragma once

#include "version/Version.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace lumvarella
{

/** The plug-in's own version, compared with the published one. */
constexpr const char* pluginVersion = version::text;

/** UPDATE_MANIFEST_URL and DOWNLOAD_PAGE_URL: the environment variable of the
    same name when it is set, otherwise the build setting. */
extern const juce::String UPDATE_MANIFEST_URL;
extern const juce::String DOWNLOAD_PAGE_URL;

/** Where the published version is read and where a newer one is offered. */
struct UpdateCheckAddresses
{
    juce::URL manifest;
    juce::URL downloadPage;

    /** UPDATE_MANIFEST_URL and DOWNLOAD_PAGE_URL. */
    static UpdateCheckAddresses standard();
};

/** Major, minor and patch of a version text split at ".": each part the
    digits it starts with (after blanks), without leading zeros, so that a
    part of any length compares as the number it is; missing parts are 0 and
    parts after the third are ignored. */
struct VersionNumber
{
    juce::String major, minor, patch;   // empty for 0

    static VersionNumber fromText (const juce::String& text);

    bool operator> (const VersionNumber& other) const noexcept;
};

/** True for a short text of digits and dots that begins and ends with a digit,
    such as "0.0.6": what a published version looks like, unlike an error page. */
bool isVersionText (const juce::String& text);

/** Fetches the manifest, blocking: the text of a whole 200 answer of at most
    maxBytes, nothing for any other outcome, nor once the stop flag (when one
    is given) is raised. The service client provides it, so this folder needs
    no network code of its own. */
using ManifestReader = std::function<std::optional<juce::String> (const juce::URL& manifest, size_t maxBytes,
                                                                  const std::atomic<bool>* stop)>;

/** Reads the manifest (at most 1 KiB) and returns its trimmed version when the
    answer holds a version newer than pluginVersion; empty otherwise,
    including when no answer came.
*/
juce::String findNewerPublishedVersion (const juce::URL& manifest, const ManifestReader& readManifest,
                                        const std::atomic<bool>* stop = nullptr);

/** The question "Update Available" with "Update" (1) and "Later" (0); Update
    opens the download page in the default browser. While one is open, no
    second is asked. Message thread only. */
void showUpdateDialog (const juce::String& publishedVersion, juce::Component* associatedComponent,
                       const juce::URL& downloadPage);

/** One check for a newer version, on a thread of its own; when there is one,
    the user is asked on the message thread, in a dialog that belongs to the
    window if it is still open. Destroying the check stops its request and
    waits for its thread (a fraction of a second), so no thread of the check
    runs once its owner, the window, has gone.
*/
class UpdateCheck
{
public:
    UpdateCheck (juce::Component& editor, ManifestReader readManifest, UpdateCheckAddresses addresses);
    ~UpdateCheck();

private:
    std::atomic<bool> stopRequested { false };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (UpdateCheck)
};

/** Starts an update check owned by the caller. */
std::unique_ptr<UpdateCheck> checkForUpdates (juce::Component& editor, ManifestReader readManifest,
                                              UpdateCheckAddresses addresses = UpdateCheckAddresses::standard());

} // namespace lumvarella
