#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumvarella
{

/** The plug-in's own version, compared with the published one. */
constexpr const char* pluginVersion = "0.0.5";

/** Where the published version is read and where a newer one is offered. */
struct UpdateCheckAddresses
{
    juce::URL manifest;
    juce::URL downloadPage;

    /** UPDATE_MANIFEST_URL and DOWNLOAD_PAGE_URL. */
    static UpdateCheckAddresses standard();
};

/** Major, minor and patch of a version text split at ".", each part read as
    C's atoi does; missing parts are 0 and parts after the third are ignored. */
struct VersionNumber
{
    int major = 0, minor = 0, patch = 0;

    static VersionNumber fromText (const juce::String& text);

    bool operator> (const VersionNumber& other) const noexcept;
};

/** True for a short text of digits and dots that begins and ends with a digit,
    such as "0.0.6": what a published version looks like, unlike an error page. */
bool isVersionText (const juce::String& text);

/** Reads the manifest (blocking, at most 1 KiB, 30-second time-out, no
    redirects) and returns its trimmed version when the answer is a 200 holding
    a version newer than pluginVersion; empty otherwise, including when no
    answer came.
*/
juce::String findNewerPublishedVersion (const juce::URL& manifest);

/** The question "Update Available" with "Update" (1) and "Later" (0); Update
    opens the download page in the default browser. Message thread only. */
void showUpdateDialog (const juce::String& publishedVersion, juce::Component* associatedComponent,
                       const juce::URL& downloadPage);

/** Checks for a newer version on a background thread and, when there is one,
    asks the user on the message thread; returns at once. The dialog belongs
    to the component if it still exists then. */
void checkForUpdates (juce::Component* editor, UpdateCheckAddresses addresses = UpdateCheckAddresses::standard());

} // namespace lumvarella
