// lumvarella: the plug-in's service client on the command line. It signs in
// as the plug-in window does, with the same log and stored credentials.

#include "cli/CommandLine.h"

#include "service/NamedItem.h"
#include "service/ServiceClient.h"
#include "service/VoiceCatalogue.h"
#include "storage/ApplicationLog.h"
#include "storage/CredentialStore.h"

#include <cstdlib>
#include <iostream>

using namespace lumvarella;

namespace
{
constexpr const char* usage = R"(usage: lumvarella COMMAND [options]

Commands:
  login          sign in and remember the credentials for later commands
  logout         forget the stored credentials
  voices         the voices you can convert to, numbered as the plug-in shows them
                   [--gender any|male|female] [--age any|child|young|adult|senior]
                   [--pitch-group any|low|mid|high]
  projects       your projects
  folders        the folders of your first project
  calibrations   your calibration recordings

Options:
  --email ADDRESS   sign in as ADDRESS; the password comes from LUMVARELLA_PASSWORD
                    or a prompt. Without it, the stored credentials are used.
  --json            print the service's answer as received
  --help            this text

The service addresses come from LUMVARELLA_API_BASE_URL and
LUMVARELLA_STORAGE_BASE_URL when they are set.
)";

int fail (const juce::String& message)
{
    std::cerr << message << std::endl;
    return 1;
}

void print (const juce::String& text)
{
    std::cout << text << std::endl;
}

/** Signs in with --email (and the password from the environment or a
    prompt), or else with the stored credentials. */
LoginResult signIn (ServiceClient& client, const cli::CommandLine& commandLine, bool& usedStoredCredentials)
{
    auto email = commandLine.getValue ("--email");
    juce::String password;
    usedStoredCredentials = email.isEmpty();

    if (usedStoredCredentials)
    {
        const auto stored = loadCredentials();

        if (! stored.found)
            return { false, 0, "Not signed in. Run: lumvarella login --email ADDRESS" };

        email = stored.email;
        password = stored.password;
    }
    else if (const auto* fromEnvironment = std::getenv ("LUMVARELLA_PASSWORD"))
    {
        password = juce::String (juce::CharPointer_UTF8 (fromEnvironment));
    }
    else
    {
        password = cli::promptForPassword();
    }

    const auto result = client.login (email, password);

    if (result.success && ! usedStoredCredentials)
        saveCredentials (email, password);

    return result;
}

void printItems (const juce::var& answer)
{
    for (const auto& item : toNamedItems (answer["list"]))
        print (item.id + "\t" + item.name);
}

juce::String describe (const Voice& voice)
{
    juce::StringArray accents;
    for (const auto& accent : voice.accents)
        accents.add (accent.name);

    return juce::String (voice.index).paddedLeft (' ', 3) + ". " + voice.name.paddedRight (' ', 12)
           + " " + voice.gender + ", " + voice.age_group + ", " + voice.pitch_group
           + "  [" + accents.joinIntoString (", ") + "]";
}

int runLogin (ServiceClient& client, const cli::CommandLine& commandLine)
{
    if (commandLine.getValue ("--email").isEmpty())
        return fail ("login needs --email ADDRESS");

    bool usedStored = false;
    const auto result = signIn (client, commandLine, usedStored);

    if (! result.success)
        return fail (result.message);

    // The same listings the plug-in window loads after signing in.
    const auto calibrations = client.getCalibrations();
    const auto voices = loadVoices (client.getAllVoices());
    const auto projects = client.getProjects();
    const auto folders = client.getFolders();

    print ("Signed in as " + commandLine.getValue ("--email") + ": "
           + juce::String ((int) voices.size()) + " voices, "
           + juce::String ((int) toNamedItems (projects["list"]).size()) + " projects, "
           + juce::String ((int) toNamedItems (folders["list"]).size()) + " folders, "
           + juce::String ((int) toNamedItems (calibrations["list"]).size()) + " calibrations.");
    return 0;
}

int runListing (ServiceClient& client, const cli::CommandLine& commandLine)
{
    bool usedStored = false;
    const auto result = signIn (client, commandLine, usedStored);

    if (! result.success)
        return fail (result.message);

    const auto command = commandLine.getCommand();
    const auto asJson = commandLine.hasFlag ("--json");

    const auto answer = [&]
    {
        if (command == "voices")        return client.getAllVoices();
        if (command == "calibrations")  return client.getCalibrations();

        const auto projects = client.getProjects();   // the folder listing needs the working project
        return command == "projects" ? projects : client.getFolders();
    }();

    if (asJson)
    {
        print (juce::JSON::toString (answer));
        return answer.isVoid() ? 1 : 0;
    }

    if (answer.isVoid())
        return fail ("The service did not list the " + command + "; the log in " + getCurrentLogFile().getFullPathName() + " tells why.");

    if (command != "voices")
    {
        printItems (answer);
        return 0;
    }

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
    const cli::CommandLine commandLine (argc, argv, { "--json", "--help" });
    const auto command = commandLine.getCommand();

    if (commandLine.hasFlag ("--help") || command.isEmpty())
    {
        std::cout << usage;
        return command.isEmpty() && ! commandLine.hasFlag ("--help") ? 2 : 0;
    }

    const juce::StringArray listings { "voices", "projects", "folders", "calibrations" };

    if (command != "login" && command != "logout" && ! listings.contains (command))
    {
        fail ("unknown command: " + command + "\n" + usage);
        return 2;
    }

    const auto unexpected = commandLine.getUnexpected ({ "--json" }, { "--email", "--gender", "--age", "--pitch-group" });

    if (! unexpected.isEmpty())
    {
        fail ("not understood: " + unexpected.joinIntoString (" ") + "\n" + usage);
        return 2;
    }

    initialiseLogger();
    logBareLine ("Application started");

    int exitCode = 0;

    if (command == "logout")
    {
        deleteCredentials();
        print ("Signed out; the stored credentials are deleted.");
    }
    else
    {
        ServiceClient client;
        exitCode = command == "login" ? runLogin (client, commandLine) : runListing (client, commandLine);
    }

    removeLogger();
    return exitCode;
}
