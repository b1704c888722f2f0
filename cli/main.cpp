// lumvarella: the plug-in's service client on the command line. It signs in
// as the plug-in window does, with the same log and stored credentials.

#include "cli/CommandLine.h"
#include "cli/ConvertCommands.h"
#include "cli/LibraryCommand.h"
#include "cli/SignIn.h"

#include "service/NamedItem.h"
#include "service/ServiceClient.h"
#include "service/VoiceCatalogue.h"
#include "storage/ApplicationLog.h"
#include "storage/CredentialStore.h"

using namespace lumvarella;

namespace
{
using cli::fail;
using cli::print;
using cli::signIn;

// One line per item, its id and name separated by a tab, so scripts can split it.
void printItems (const juce::var& answer)
{
    for (const auto& item : toNamedItems (answer["list"]))
        print (item.id + "\t" + item.name);
}

// The index is padded to 3 characters and the name to 12, so index 7 and the name "Ava" begin the
// line as "  7. Ava" followed by nine spaces.
juce::String describe (const Voice& voice)
{
    juce::StringArray accents;
    for (const auto& accent : voice.accents)
        accents.add (accent.name);

    return juce::String (voice.index).paddedLeft (' ', 3) + ". " + voice.name.paddedRight (' ', 12)
           + " " + voice.gender + ", " + voice.age_group + ", " + voice.pitch_group
           + "  [" + accents.joinIntoString (", ") + "]";
}

// Requiring --email means signIn signs in with the given address and saves it on success instead
// of reusing the stored credentials.
int runLogin (ServiceClient& client, const cli::CommandLine& commandLine)
{
    if (commandLine.getValue ("--email").isEmpty())
        return fail ("login needs --email ADDRESS");

    const auto result = signIn (client, commandLine);

    if (! result.success)
        return fail (result.message);

    // The credentials are already saved at this point, yet a failed listing still makes login exit
    // with 1.
    const auto listings = cli::loadListings (client);

    if (listings.failure.isNotEmpty())
        return fail (listings.failure);

    print ("Signed in as " + commandLine.getValue ("--email") + ": "
           + juce::String ((int) listings.voices.size()) + " voices, "
           + juce::String ((int) listings.projects.size()) + " projects, "
           + juce::String ((int) listings.folders.size()) + " folders, "
           + juce::String ((int) listings.calibrations.size()) + " calibrations.");
    return 0;
}

int runListing (ServiceClient& client, const cli::CommandLine& commandLine)
{
    const auto result = signIn (client, commandLine);

    if (! result.success)
        return fail (result.message);

    const auto command = commandLine.getCommand();
    const auto asJson = commandLine.hasFlag ("--json");

    // Any command other than voices, calibrations or projects gets the folder listing.
    const auto answer = [&]
    {
        if (command == "voices")        return client.getAllVoices();
        if (command == "calibrations")  return client.getCalibrations();

        const auto projects = client.getProjects();   // the folder listing needs the working project
        return command == "projects" ? projects : client.getFolders();
    }();

    // A void answer means the listing failed; with --json the raw failing answer is printed before
    // the error, and the exit code stays 1.
    if (answer.isVoid())
    {
        // The failing answer as it came, for scripts; the reason for people.
        if (asJson)
            print (juce::JSON::toString (client.getFailedListingAnswer()));

        return fail ("The service did not list the " + command + ": " + client.getListingProblem());
    }

    if (asJson)
    {
        print (juce::JSON::toString (answer));
        return 0;
    }

    if (command != "voices")
    {
        printItems (answer);
        return 0;
    }

    // Each filter defaults to "any" when its option is not given.
    const auto voices = filterVoices (loadVoices (answer),
                                      commandLine.getValue ("--gender", "any"),
                                      commandLine.getValue ("--age", "any"),
                                      commandLine.getValue ("--pitch-group", "any"));
    for (const auto& voice : voices)
        print (describe (voice));

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    int exitCode = 0;
    // An empty result means parse has already dealt with the command line and set exitCode.
    const auto parsed = cli::CommandLine::parse (argc, argv, exitCode);

    if (! parsed)
        return exitCode;

    const auto& commandLine = *parsed;
    const auto command = commandLine.getCommand();

    // The log is started only after a command line parses, and every branch below reaches
    // removeLogger before main returns.
    initialiseLogger();
    logBareLine ("Application started");

    if (command == "logout")
    {
        // Only a failed deletion gives exit code 1; signing out with nothing stored still
        // succeeds.
        switch (deleteCredentials())
        {
            case CredentialsRemoval::removed:
                print ("Signed out; the stored credentials are deleted (" + getCredentialsFile().getFullPathName() + ").");
                break;
            case CredentialsRemoval::noneStored:
                print ("Signed out; no credentials were stored.");
                break;
            case CredentialsRemoval::failed:
                exitCode = fail ("Could not delete the stored credentials: " + getCredentialsFile().getFullPathName()
                                 + " is still there.");
                break;
        }
    }
    else if (command == "convert")
    {
        exitCode = cli::runConvert (commandLine);
    }
    else if (command == "calibrate")
    {
        exitCode = cli::runCalibrate (commandLine);
    }
    else if (command == "convert-file")
    {
        exitCode = cli::runConvertFile (commandLine);
    }
    else if (command == "library")
    {
        exitCode = cli::runLibrary (commandLine);
    }
    else
    {
        // Every command not named above goes to runListing, with one client per run.
        ServiceClient client;
        exitCode = command == "login" ? runLogin (client, commandLine) : runListing (client, commandLine);
    }

    removeLogger();
    return exitCode;
}
