/*
 * On a background thread, checks whether a version newer than this build has been published and,
 * if so, offers the download page in an asynchronous dialog on the message thread. The manifest
 * and page addresses come from environment variables or build defaults during static
 * initialisation. UpdateCheck starts the thread when constructed. Its destructor raises
 * stopRequested and joins the thread, so the manifest reader should watch that flag to end early.
 * The manifest must be a short plain version text, and versions compare part by part as whole
 * numbers.
 */
#include "storage/UpdateCheck.h"
#include "storage/ApplicationLog.h"
#include "storage/Settings.h"

#include "LumvarellaBuildSettings.h"

#include <cstdlib>
#include <system_error>

namespace lumvarella
{
namespace
{
    // A version is a few bytes; anything longer is some other page.
    constexpr size_t maxManifestBytes = 1024;
    // Limits accepted version text to 32 characters, well under the manifest cap.
    constexpr int maxVersionLength = 32;

    // A plain bool is enough because showUpdateDialog and its callback both run only on the
    // message thread.
    bool updateOfferOpen = false;   // message thread only
} // namespace

// These are read once, during static initialisation, so changing the environment later has no
// effect.
const juce::String UPDATE_MANIFEST_URL = readSetting ("LUMVARELLA_UPDATE_MANIFEST_URL", LUMVARELLA_DEFAULT_UPDATE_MANIFEST_URL);
const juce::String DOWNLOAD_PAGE_URL   = readSetting ("LUMVARELLA_DOWNLOAD_PAGE_URL", LUMVARELLA_DEFAULT_DOWNLOAD_PAGE_URL);

UpdateCheckAddresses UpdateCheckAddresses::standard()
{
    return { juce::URL (UPDATE_MANIFEST_URL), juce::URL (DOWNLOAD_PAGE_URL) };
}

namespace
{
    juce::String readNumberPart (const juce::String& part)
    {
        // Keeps only the leading digits and drops leading zeros: " 007beta" gives "7", and "0"
        // gives an empty text, which compares equal to a missing part.
        return part.trimStart().initialSectionContainingOnly ("0123456789").trimCharactersAtStart ("0");
    }

    /** Digit texts without leading zeros: the longer is the larger, then the later in order. */
    int compareNumbers (const juce::String& a, const juce::String& b) noexcept
    {
        // Without leading zeros, more digits means a larger number. For example "10" beats "9" by
        // length alone, and equal lengths compare digit by digit.
        if (a.length() != b.length())
            return a.length() < b.length() ? -1 : 1;

        return a.compare (b);
    }
} // namespace

VersionNumber VersionNumber::fromText (const juce::String& text)
{
    juce::StringArray parts;
    parts.addTokens (text, ".", {});

    // Parts past the third are ignored, and missing ones are empty, so "1.0" and "1.0.0" are
    // equal.
    const auto part = [&parts] (int index) { return index < parts.size() ? readNumberPart (parts[index]) : juce::String(); };
    return { part (0), part (1), part (2) };
}

bool VersionNumber::operator> (const VersionNumber& other) const noexcept
{
    // Major decides first, then minor, then patch. "2.10.1" is newer than "2.9.7" because minor
    // "10" is longer than "9".
    for (const auto order : { compareNumbers (major, other.major), compareNumbers (minor, other.minor),
                              compareNumbers (patch, other.patch) })
        if (order != 0)
            return order > 0;

    // Equal versions are not newer, so no update is offered for the running version.
    return false;
}

bool isVersionText (const juce::String& text)
{
    // Only digits and dots, starting and ending with a digit, so an HTML page or error text never
    // reaches the comparison.
    return text.isNotEmpty()
        && text.length() <= maxVersionLength
        && text.containsOnly ("0123456789.")
        && juce::CharacterFunctions::isDigit (text[0])
        && juce::CharacterFunctions::isDigit (text.getLastCharacter());
}

juce::String findNewerPublishedVersion (const juce::URL& manifest, const ManifestReader& readManifest,
                                        const std::atomic<bool>* stop)
{
    // An answer longer than any version text is broken off and counts as none.
    const auto answer = readManifest (manifest, maxManifestBytes, stop);

    // No answer, whether from failure, stopping or a too-long reply, means no update.
    if (! answer.has_value())
        return {};

    const auto published = answer->trim();

    if (! isVersionText (published))
        return {};

    logWithTimestamp (juce::String ("Update check: running ") + pluginVersion + ", published " + published);

    // An empty result means nothing newer was published. Callers test for that with isEmpty.
    return VersionNumber::fromText (published) > VersionNumber::fromText (pluginVersion) ? published : juce::String();
}

void showUpdateDialog (const juce::String& publishedVersion, juce::Component* associatedComponent,
                       const juce::URL& downloadPage)
{
    // One question at a time, however many windows open meanwhile.
    if (updateOfferOpen)
        return;

    // This JUCE has no OK/Cancel maker: the first button answers 1, the second 0.
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::InfoIcon)
                             .withTitle ("Update Available")
                             .withMessage ("A new version (" + publishedVersion
                                           + ") of the plugin is available. Would you like to go to the download page?")
                             .withButton ("Update")
                             .withButton ("Later")
                             .withAssociatedComponent (associatedComponent);

    // The flag is raised before the window is shown and lowered only in its callback, so a second
    // check cannot stack a second dialog.
    updateOfferOpen = true;

    juce::AlertWindow::showAsync (options, juce::ModalCallbackFunction::create ([downloadPage] (int result)
    {
        updateOfferOpen = false;

        // 1 is the first button, "Update". "Later" and a closed window give 0.
        if (result == 1)
            downloadPage.launchInDefaultBrowser();
    }));
}

UpdateCheck::UpdateCheck (juce::Component& editor, ManifestReader readManifest, UpdateCheckAddresses addresses)
{
    // The SafePointer turns null if the editor is deleted before the dialog is shown, and the
    // dialog then opens without an associated component.
    juce::Component::SafePointer<juce::Component> safeEditor (&editor);

    try
    {
        thread = std::thread ([this, safeEditor, readManifest = std::move (readManifest), addresses]
        {
            const auto published = findNewerPublishedVersion (addresses.manifest, readManifest, &stopRequested);

            // No dialog is queued once stopping has begun, since the editor is being torn down.
            if (published.isEmpty() || stopRequested)
                return;

            // The queued call captures no this, so it stays valid even after this UpdateCheck has
            // been destroyed.
            juce::MessageManager::callAsync ([safeEditor, published, downloadPage = addresses.downloadPage]
            {
                showUpdateDialog (published, safeEditor.getComponent(), downloadPage);
            });
        });
    }
    catch (const std::system_error& e)
    {
        // If the thread cannot start, it is logged and the check is skipped. thread stays
        // non-joinable, so the destructor skips the join.
        logWithTimestamp (juce::String ("Update check not started: ") + e.what());
    }
}

UpdateCheck::~UpdateCheck()
{
    // Set before the join so that a reader that watches the flag can stop early instead of holding
    // up destruction.
    stopRequested = true;

    if (thread.joinable())
        thread.join();
}

std::unique_ptr<UpdateCheck> checkForUpdates (juce::Component& editor, ManifestReader readManifest,
                                              UpdateCheckAddresses addresses)
{
    return std::make_unique<UpdateCheck> (editor, std::move (readManifest), std::move (addresses));
}

} // namespace lumvarella
