#pragma once

#include <juce_core/juce_core.h>

namespace lumvarella
{

/*  Built once when the library loads: from the LUMVARELLA_* environment
    variable of the same name when it is set, otherwise from the build
    setting. The derived addresses are plain concatenations.
*/
extern const juce::String API_BASE_URL;
extern const juce::String LOGIN_URL;
extern const juce::String PROJECTS_URL;
extern const juce::String FOLDERS_URL;
extern const juce::String RECORDINGS_URL;
extern const juce::String VOICES_URL;
extern const juce::String CALIBRATION_URL;
extern const juce::String ORDERS_URL;
extern const juce::String CONVERSIONS_URL;
extern const juce::String STORAGE_BASE_URL;

/** The service addresses one ServiceClient talks to. */
struct ServiceEndpoints
{
    juce::String apiBase, login, projects, folders, recordings, voices,
                 calibration, orders, conversions, storageBase;

    /** Derives every address from an API base (ending in "/api") and a
        storage base (ending in "/storage/").
    */
    static ServiceEndpoints fromBases (const juce::String& apiBaseUrl,
                                       const juce::String& storageBaseUrl);

    /** The addresses made of API_BASE_URL and STORAGE_BASE_URL. */
    static ServiceEndpoints standard();
};

/** True for https addresses, and for plain http only when the host is a
    loopback address: credentials and audio never travel in the clear to
    another machine.
*/
bool isPermittedServiceAddress (const juce::URL& address);

/** The host part of an address as written: after any "user@", without the
    port; an IPv6 literal keeps its brackets. */
juce::String findHostOf (const juce::String& address);

/** "localhost", "[::1]" or a literal 127.x.y.z address. */
bool isLoopbackHost (const juce::String& host);

} // namespace lumvarella
