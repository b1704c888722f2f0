/*
 * Builds the service addresses once, from two bases read from settings, and judges whether an
 * address may carry requests. fromBases appends fixed paths to the API base. standard() and the
 * exported URL constants all copy one set built from API_BASE_URL and STORAGE_BASE_URL.
 * isPermittedServiceAddress accepts https outright, and accepts http only when the host found by
 * findHostOf passes isLoopbackHost.
 */
#include "service/Endpoints.h"

#include "storage/Settings.h"

#include "LumvarellaBuildSettings.h"

namespace lumvarella
{

const juce::String API_BASE_URL        = readSetting ("LUMVARELLA_API_BASE_URL", LUMVARELLA_DEFAULT_API_BASE_URL);
const juce::String STORAGE_BASE_URL    = readSetting ("LUMVARELLA_STORAGE_BASE_URL", LUMVARELLA_DEFAULT_STORAGE_BASE_URL);

// This relies on the two bases above being initialised first, which holds because globals in one
// source file are initialised in order of definition.
static const auto standardEndpoints = ServiceEndpoints::fromBases (API_BASE_URL, STORAGE_BASE_URL);

const juce::String LOGIN_URL       = standardEndpoints.login;
const juce::String PROJECTS_URL    = standardEndpoints.projects;
const juce::String FOLDERS_URL     = standardEndpoints.folders;
const juce::String RECORDINGS_URL  = standardEndpoints.recordings;
const juce::String VOICES_URL      = standardEndpoints.voices;
const juce::String CALIBRATION_URL = standardEndpoints.calibration;
const juce::String ORDERS_URL      = standardEndpoints.orders;
const juce::String CONVERSIONS_URL = standardEndpoints.conversions;

ServiceEndpoints ServiceEndpoints::fromBases (const juce::String& apiBaseUrl, const juce::String& storageBaseUrl)
{
    ServiceEndpoints e;
    e.apiBase     = apiBaseUrl;
    e.login       = apiBaseUrl + "/login";
    e.projects    = apiBaseUrl + "/projects";
    e.folders     = apiBaseUrl + "/folders";
    e.recordings  = apiBaseUrl + "/recordings";
    e.voices      = apiBaseUrl + "/v2/voices";
    e.calibration = apiBaseUrl + "/calibration";
    e.orders      = apiBaseUrl + "/v2/orders";
    // Conversions hangs off recordings, so a base of ".../api" gives
    // ".../api/recordings/conversions".
    e.conversions = e.recordings + "/conversions";
    e.storageBase = storageBaseUrl;
    return e;
}

ServiceEndpoints ServiceEndpoints::standard()
{
    return standardEndpoints;
}

bool isPermittedServiceAddress (const juce::URL& address)
{
    const auto scheme = address.getScheme().toLowerCase();

    if (scheme == "https")
        return true;

    if (scheme != "http")
        return false;

    // Any scheme other than https and http, including an empty one, has already been refused.
    return isLoopbackHost (findHostOf (address.toString (false)));
}

juce::String findHostOf (const juce::String& address)
{
    const auto afterScheme = address.fromFirstOccurrenceOf ("://", false, false);
    auto authority = afterScheme.upToFirstOccurrenceOf ("/", false, false)
                                .upToFirstOccurrenceOf ("?", false, false)
                                .upToFirstOccurrenceOf ("#", false, false);

    // "user@host": the host is what follows the last "@".
    authority = authority.fromLastOccurrenceOf ("@", false, false);

    // The port colon follows the closing bracket, so the bracket must be kept before any colon is
    // cut.
    if (authority.startsWithChar ('['))
        return authority.upToFirstOccurrenceOf ("]", true, false);

    return authority.upToFirstOccurrenceOf (":", false, false);
}

bool isLoopbackHost (const juce::String& host)
{
    if (host.equalsIgnoreCase ("localhost") || host == "[::1]")
        return true;

    // Only a literal 127.x.y.z: "127.evil.example" is a name anyone may own.
    juce::StringArray parts;
    parts.addTokens (host, ".", {});

    if (parts.size() != 4 || parts[0] != "127")
        return false;

    for (const auto& part : parts)
        if (part.isEmpty() || part.length() > 3 || ! part.containsOnly ("0123456789") || part.getIntValue() > 255)
            return false;

    return true;
}

} // namespace lumvarella
