#include "helpers/StandInService.h"
#include "helpers/TestEnvironment.h"

using namespace lumvarella;

namespace
{
class CommandLineTool : public test::FreshHome
{
protected:
    test::CommandResult run (const juce::StringArray& arguments, const juce::String& password = {})
    {
        juce::StringPairArray environment;
        environment.set ("HOME", getHome().getFullPathName());
        environment.set ("LUMVARELLA_API_BASE_URL", service.getApiBase());
        environment.set ("LUMVARELLA_STORAGE_BASE_URL", service.getStorageBase());

        if (password.isNotEmpty())
            environment.set ("LUMVARELLA_PASSWORD", password);

        juce::StringArray command { LUMVARELLA_CLI_PATH };
        command.addArray (arguments);
        return test::runCommand (command, environment);
    }

    test::StandInService service;
};

TEST_F (CommandLineTool, LoginIsRememberedForTheFilteredVoiceList)
{
    const auto login = run ({ "login", "--email", test::StandInService::demoEmail }, test::StandInService::demoPassword);
    ASSERT_EQ (login.exitCode, 0) << login.errors;
    EXPECT_TRUE (login.output.startsWith (juce::String ("Signed in as ") + test::StandInService::demoEmail));

    const auto voices = run ({ "voices", "--gender", "female" });
    ASSERT_EQ (voices.exitCode, 0) << voices.errors;

    const auto rows = juce::StringArray::fromLines (voices.output.trim());
    EXPECT_GT (rows.size(), 10);
    for (const auto& row : rows)
        EXPECT_TRUE (row.contains (" female, ")) << row;

    const auto calibrations = run ({ "calibrations" });
    EXPECT_EQ (calibrations.exitCode, 0);
    EXPECT_TRUE (calibrations.output.contains ("Studio voice"));

    EXPECT_FALSE (readLogText().contains (test::StandInService::demoPassword));
    EXPECT_TRUE (readLogText().contains ("Application started"));
}

TEST_F (CommandLineTool, JsonPrintsTheServiceAnswer)
{
    ASSERT_EQ (run ({ "login", "--email", test::StandInService::demoEmail }, test::StandInService::demoPassword).exitCode, 0);

    const auto projects = run ({ "projects", "--json" });
    ASSERT_EQ (projects.exitCode, 0);
    EXPECT_EQ (juce::JSON::parse (projects.output)["list"][0]["name"].toString(), "Pro Tools plugin");
}

TEST_F (CommandLineTool, FailuresPrintTheMessageAndExitNonZero)
{
    const auto wrong = run ({ "login", "--email", test::StandInService::demoEmail }, "not-the-password");
    EXPECT_NE (wrong.exitCode, 0);
    // Debug builds of JUCE also echo log lines to stderr; the message is the last line.
    EXPECT_EQ (juce::StringArray::fromLines (wrong.errors.trim()).strings.getLast(), "Invalid email or password");

    const auto notSignedIn = run ({ "voices" });
    EXPECT_NE (notSignedIn.exitCode, 0);
    EXPECT_TRUE (notSignedIn.errors.contains ("lumvarella login"));

    EXPECT_EQ (run ({ "voices", "--colour", "blue" }).exitCode, 2);
    EXPECT_EQ (run ({ "dance" }).exitCode, 2);
}

TEST_F (CommandLineTool, LogoutDeletesTheStoredCredentials)
{
    ASSERT_EQ (run ({ "login", "--email", test::StandInService::demoEmail }, test::StandInService::demoPassword).exitCode, 0);
    const auto credentials = getHome().getChildFile ("Lumvarella/credentials.txt");
    EXPECT_TRUE (credentials.existsAsFile());
    EXPECT_FALSE (credentials.loadFileAsString().contains (test::StandInService::demoPassword));

    EXPECT_EQ (run ({ "logout" }).exitCode, 0);
    EXPECT_FALSE (credentials.exists());
}

TEST_F (CommandLineTool, PasswordIsReadFromStandardInputWithoutATerminal)
{
    juce::StringPairArray environment;
    environment.set ("HOME", getHome().getFullPathName());
    environment.set ("LUMVARELLA_API_BASE_URL", service.getApiBase());

    const auto result = test::runCommand ({ LUMVARELLA_CLI_PATH, "login", "--email", test::StandInService::demoEmail },
                                          environment, juce::String (test::StandInService::demoPassword) + "\n");
    EXPECT_EQ (result.exitCode, 0) << result.errors;
    EXPECT_TRUE (result.errors.contains ("Password:"));
}
} // namespace
