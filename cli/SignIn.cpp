/*
 * Signs the command-line tool in and loads the lists the plug-in window loads, and gives the
 * output helpers its commands share. signIn takes the address from --email with a password from
 * LUMVARELLA_PASSWORD or a prompt, or else uses the stored credentials, and then calls the
 * client's login. loadListings asks for calibrations, voices, projects and folders in that order
 * and stops at the first list that comes back void, leaving the reason in failure. fail and note
 * write to stderr and print writes to stdout.
 */
#include "cli/SignIn.h"

#include "storage/CredentialStore.h"

#include <cstdlib>
#include <iostream>

namespace lumvarella::cli
{

LoginResult signIn (ServiceClient& client, const CommandLine& commandLine)
{
    auto email = commandLine.getValue ("--email");
    juce::String password;
    const auto useStoredCredentials = email.isEmpty();
    bool movePasswordToTheStore = false;     // an earlier version's file holds it

    if (useStoredCredentials)
    {
        const auto stored = loadCredentials();

        // A stored record with an empty password that is not marked as kept in the store cannot
        // sign in.
        if (! stored.found || (stored.password.isEmpty() && ! stored.passwordInStore))
            return { false, 0, "Not signed in. Run: lumvarella login --email ADDRESS" };

        const auto remembered = fetchPassword (stored);

        if (! remembered)
            return { false, 0, "The remembered password could not be read. Run: lumvarella login --email ADDRESS" };

        email = stored.email;
        password = *remembered;
        movePasswordToTheStore = ! stored.passwordInStore;
    }
    else if (const auto* fromEnvironment = std::getenv ("LUMVARELLA_PASSWORD"))
    {
        password = juce::String (juce::CharPointer_UTF8 (fromEnvironment));
    }
    else
    {
        password = promptForPassword();
    }

    const auto result = client.login (email, password);

    // New credentials are saved only after a successful login, so a mistyped password never
    // replaces the stored ones; stored ones are written again only to move the password.
    if (result.success && (! useStoredCredentials || movePasswordToTheStore))
        saveCredentials (email, password);

    return result;
}

Listings loadListings (ServiceClient& client)
{
    Listings listings;
    // The lambda records the failure and returns what was loaded so far, with the later lists left
    // empty.
    const auto failed = [&] (const juce::String& what)
    {
        listings.failure = "The service did not list your " + what + ": " + client.getListingProblem();
        return listings;
    };

    // A failed calibration listing is not checked and does not stop the loading.
    listings.calibrations = toNamedItems (client.getCalibrations()["list"]);

    const auto voices = client.getAllVoices();
    if (voices.isVoid())
        return failed ("voices");

    listings.voices = loadVoices (voices);

    for (auto& voice : toVoices (voices.getProperty ("list", {})))
        if (! voice.available || voice.accents.empty())
            listings.unavailableVoices.push_back (std::move (voice));

    // Projects are fetched before folders, as runListing also does.
    const auto projects = client.getProjects();
    if (projects.isVoid())
        return failed ("projects");

    listings.projects = toNamedItems (projects["list"]);

    const auto folders = client.getFolders();
    if (folders.isVoid())
        return failed ("folders");

    listings.folders = toNamedItems (folders["list"]);
    return listings;
}

int fail (const juce::String& message)
{
    // std::endl flushes the stream, so the message is out before the process exits.
    std::cerr << message << std::endl;
    return 1;
}

void print (const juce::String& text)
{
    std::cout << text << std::endl;
}

void note (const juce::String& text)
{
    std::cerr << text << std::endl;
}

} // namespace lumvarella::cli
