#include "helpers/AudioFixtures.h"
#include "helpers/StandInService.h"
#include "helpers/TestEnvironment.h"

#include "engine/ConversionKey.h"
#include "service/AudioFiles.h"
#include "storage/ApplicationLog.h"
#include "storage/RegularFile.h"
#include "version/Version.h"

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

#include <thread>

using namespace lumvarella;

namespace
{
// Each run shares the home from test::FreshHome, so whatever one run stores there is what the next
// run of the same test sees.
class CommandLineTool : public test::FreshHome
{
protected:
    // The password travels in an environment variable, not on the command line, and only when it
    // is given. An empty password leaves the variable unset, so the program has only the stored
    // sign-in to go on. The empty third argument to runCommand is the standard input.
    // interruptAfterMs and interruptSignal are passed on unchanged.
    test::CommandResult run (const juce::StringArray& arguments, const juce::String& password = {}, int interruptAfterMs = 0,
                             int interruptSignal = SIGINT)
    {
        juce::StringPairArray environment;
        environment.set (test::profileVariable, getHome().getFullPathName());
        environment.set ("LUMVARELLA_API_BASE_URL", service.getApiBase());
        environment.set ("LUMVARELLA_STORAGE_BASE_URL", service.getStorageBase());

        if (password.isNotEmpty())
            environment.set ("LUMVARELLA_PASSWORD", password);

        // LUMVARELLA_CLI_PATH is the built program, so it is the first word and the test's
        // arguments follow it.
        juce::StringArray command { LUMVARELLA_CLI_PATH };
        command.addArray (arguments);
        return test::runCommand (command, environment, {}, interruptAfterMs, interruptSignal);
    }

    // ASSERT_EQ inside a helper that returns void ends only this helper when it fails, not the
    // calling test. The test goes on, and its own checks then fail as not signed in.
    void signInOnce()
    {
        ASSERT_EQ (run ({ "login", "--email", test::StandInService::demoEmail }, test::StandInService::demoPassword).exitCode, 0);
    }

    /** Spoken words from espeak-ng. */
    juce::File makeSpeech()
    {
        // The file sits in the fresh home, so every call writes the same speech.wav and tests
        // never share one.
        const auto file = getHome().getChildFile ("speech.wav");
       #if JUCE_WINDOWS
        // A Windows program cannot run the build machine's espeak-ng: the
        // test runner speaks the same sentence and names the file.
        juce::File (juce::SystemStats::getEnvironmentVariable ("LUMVARELLA_TEST_SPEECH", {})).copyFileTo (file);
       #else
        // The exit code of espeak-ng is not checked here. A test that depends on the speech checks
        // that the file exists, as ConvertReplacesOnlyTheSelection does.
        test::runCommand ({ "/usr/bin/espeak-ng", "-w", file.getFullPathName(),
                            "Hello there. This is a short test of the voice conversion." }, {});
       #endif
        return file;
    }

    test::StandInService service { { "--processing-delay-ms", "300" } };
};

// The second run gets no password, so it can only succeed if the sign-in from the first run was
// stored in the home.
TEST_F (CommandLineTool, LoginIsRememberedForTheFilteredVoiceList)
{
    const auto login = run ({ "login", "--email", test::StandInService::demoEmail }, test::StandInService::demoPassword);
    ASSERT_EQ (login.exitCode, 0) << login.errors;
    EXPECT_TRUE (login.output.startsWith (juce::String ("Signed in as ") + test::StandInService::demoEmail));

    const auto voices = run ({ "voices", "--gender", "female" });
    ASSERT_EQ (voices.exitCode, 0) << voices.errors;

    // Trimming first keeps a trailing newline from becoming an empty row, which would fail the "
    // female, " check.
    const auto rows = juce::StringArray::fromLines (voices.output.trim());
    EXPECT_GT (rows.size(), 10);
    for (const auto& row : rows)
        EXPECT_TRUE (row.contains (" female, ")) << row;

    const auto calibrations = run ({ "calibrations" });
    EXPECT_EQ (calibrations.exitCode, 0);
    EXPECT_TRUE (calibrations.output.contains ("Studio voice"));

    // The log is read after all three runs, so neither the password nor the missing start line can
    // hide in a run that came later.
    EXPECT_FALSE (readLogText().contains (test::StandInService::demoPassword));
    EXPECT_TRUE (readLogText().contains ("Application started"));
}

TEST_F (CommandLineTool, VersionNamesTheBuildsVersionAndSendsNothing)
{
    // An empty request list shows that --version answers without contacting the service at all.
    const auto answer = run ({ "--version" });

    EXPECT_EQ (answer.exitCode, 0);
    EXPECT_EQ (answer.output.trim(), juce::String ("lumvarella ") + version::text);
    EXPECT_TRUE (service.getRequestLines().isEmpty());
}

TEST_F (CommandLineTool, JsonPrintsTheServiceAnswer)
{
    ASSERT_EQ (run ({ "login", "--email", test::StandInService::demoEmail }, test::StandInService::demoPassword).exitCode, 0);

    const auto projects = run ({ "projects", "--json" });
    ASSERT_EQ (projects.exitCode, 0);
    // In --json mode the service's answer is printed as JSON, so the first project's name can be
    // read from the parsed "list" array.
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
    // A command run without a sign-in must tell the user which command to run next.
    EXPECT_TRUE (notSignedIn.errors.contains ("lumvarella login"));

    // Exit code 2 is set apart for an unknown option or an unknown command. Other failures only
    // need a non-zero code.
    EXPECT_EQ (run ({ "voices", "--colour", "blue" }).exitCode, 2);
    EXPECT_EQ (run ({ "dance" }).exitCode, 2);
}

// A listing that failed is a failure, never an empty account.
TEST_F (CommandLineTool, AFailedListingExitsNonZeroWithTheReason)
{
    ASSERT_EQ (run ({ "login", "--email", test::StandInService::demoEmail }, test::StandInService::demoPassword).exitCode, 0);

    // Each case names the GET path that gets the cut-off body "{\"list\": [{\"id\": ", which
    // cannot be parsed. In the login case, the listing of projects after signing in is what
    // breaks, and the whole login must then fail.
    struct Case { const char* name; juce::StringArray arguments; const char* path; };
    const Case cases[] = {
        { "voices", { "voices" }, "/api/v2/voices" },
        { "voices --json", { "voices", "--json" }, "/api/v2/voices" },
        { "convert", { "convert", makeSpeech().getFullPathName(), "out.wav", "--voice", "Anna" }, "/api/v2/voices" },
        { "login", { "login", "--email", test::StandInService::demoEmail }, "/api/projects" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        service.addFault ("GET", c.path, 200, "{\"list\": [{\"id\": ");
        // Every case gets the password, so the login case can sign in again. The other cases rely
        // on the sign-in stored above.
        const auto result = run (c.arguments, test::StandInService::demoPassword);
        EXPECT_NE (result.exitCode, 0);

        // With --json, the failure is itself a JSON object with an "error" field. Without it,
        // standard output stays empty, so a broken listing never looks like an empty account.
        if (c.arguments.contains ("--json"))
            EXPECT_EQ (juce::JSON::parse (result.output)["error"].toString(), "Invalid response format") << result.output;
        else
            EXPECT_TRUE (result.output.trim().isEmpty()) << result.output;

        EXPECT_TRUE (result.errors.contains ("Invalid response format")) << result.errors;
        // The convert case must stop at the voice list, before any order is posted.
        EXPECT_FALSE (service.getRequestLines().contains ("POST /api/v2/orders"));
    }
}

// --voice takes what `voices` prints: an id, a name or the number before it.
TEST_F (CommandLineTool, VoicesAreChosenByIdThenNameThenNumber)
{
    ASSERT_EQ (run ({ "login", "--email", test::StandInService::demoEmail }, test::StandInService::demoPassword).exitCode, 0);

    // Ann's id is "2", and Bo is the second voice listed.
    const auto catalogue = juce::String (R"({"list": [
        {"id": "2", "name": "Ann", "available": true, "accents": [{"id": "a1", "name": "British English"}]},
        {"id": "b", "name": "Bo", "available": true, "accents": [{"id": "a2", "name": "Irish English"}]}]})");

    // Each case gives the wanted --voice, the voice_id expected in the order, and whether the note
    // about Bo is printed. "2" matches Ann's id before the number 2, which is Bo, so the note
    // appears. "Bo" matches a name and orders "b". "1" matches no id or name, so it is taken as
    // the first voice listed, Ann, with id "2". "b" matches an id.
    struct Case { const char* wanted; const char* orderedVoice; bool noted; };
    const Case cases[] = { { "2", "2", true }, { "Bo", "b", false }, { "1", "2", false }, { "b", "b", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.wanted);
        // The journal is cleared so that find_if below finds this case's order and not one from an
        // earlier case.
        service.clearJournal();
        service.addFault ("GET", "/api/v2/voices", 200, catalogue);
        const auto result = run ({ "convert-file", makeSpeech().getFullPathName(), "--voice", c.wanted });

        EXPECT_EQ (result.output.contains ("voice number 2 in `lumvarella voices` is Bo"), c.noted) << result.output;

        const auto journal = service.getJournal();
        // The order is found by its path in the journal, and its body's first conversion carries
        // the voice that was actually sent.
        const auto order = std::find_if (journal.begin(), journal.end(), [] (const juce::var& entry) { return entry["path"] == "/api/v2/orders"; });
        ASSERT_NE (order, journal.end());
        EXPECT_EQ (juce::JSON::parse ((*order)["body"].toString())["conversions"][0]["voice_id"].toString(), c.orderedVoice);
    }

    service.addFault ("GET", "/api/v2/voices", 200, catalogue);
    // With two voices, "3" matches no id, no name and no number.
    EXPECT_TRUE (run ({ "convert-file", makeSpeech().getFullPathName(), "--voice", "3" }).errors.contains ("Unknown voice: 3"));

    // A voice the account may not use is refused by its id or name, not taken for the voice of that number.
    const auto withUnavailable = juce::String (R"({"list": [
        {"id": "2", "name": "Ann", "available": true, "accents": [{"id": "a1", "name": "British English"}]},
        {"id": "1", "name": "Cy", "available": false, "accents": [{"id": "a3", "name": "Welsh English"}]}]})");

    // Cy's id is "1". So "1" must find Cy, who is unavailable, and be refused, rather than falling
    // through to voice number 1 (Ann). "Cy" is refused by name. Neither case may post an order.
    for (const auto* wanted : { "1", "Cy" })
    {
        SCOPED_TRACE (wanted);
        service.clearJournal();
        service.addFault ("GET", "/api/v2/voices", 200, withUnavailable);
        const auto refused = run ({ "convert-file", makeSpeech().getFullPathName(), "--voice", wanted });
        EXPECT_NE (refused.exitCode, 0);
        EXPECT_TRUE (refused.errors.contains ("Voice " + juce::String (wanted) + " is not available to this account")) << refused.errors;
        EXPECT_FALSE (service.getRequestLines().contains ("POST /api/v2/orders"));
    }
}

TEST_F (CommandLineTool, LogoutDeletesTheStoredCredentials)
{
    ASSERT_EQ (run ({ "login", "--email", test::StandInService::demoEmail }, test::StandInService::demoPassword).exitCode, 0);
    // Login stores credentials under the home's Lumvarella folder. The file must exist, but must
    // not hold the password as plain text.
    const auto credentials = getHome().getChildFile ("Lumvarella/credentials.txt");
    EXPECT_TRUE (credentials.existsAsFile());
    EXPECT_FALSE (credentials.loadFileAsString().contains (test::StandInService::demoPassword));

    EXPECT_EQ (run ({ "logout" }).exitCode, 0);
    // exists() rather than existsAsFile(), so nothing of any kind may be left at that path.
    EXPECT_FALSE (credentials.exists());
}

TEST_F (CommandLineTool, PasswordIsReadFromStandardInputWithoutATerminal)
{
    // The environment is built by hand, with no password variable and no storage base URL, so the
    // password can only come from the text on standard input.
    juce::StringPairArray environment;
    environment.set (test::profileVariable, getHome().getFullPathName());
    environment.set ("LUMVARELLA_API_BASE_URL", service.getApiBase());

    const auto result = test::runCommand ({ LUMVARELLA_CLI_PATH, "login", "--email", test::StandInService::demoEmail },
                                          environment, juce::String (test::StandInService::demoPassword) + "\n");
    EXPECT_EQ (result.exitCode, 0) << result.errors;
    // The prompt goes to standard error, which keeps standard output free for results.
    EXPECT_TRUE (result.errors.contains ("Password:"));
}
TEST_F (CommandLineTool, CtrlCCancelsTheConversionAndWritesNoOutput)
{
    if (test::isRunningUnderWine())
        GTEST_SKIP() << "wine delivers no console stop (Ctrl-Break) to another process";

    signInOnce();
    const auto output = getHome().getChildFile ("converted.wav");

    // Ctrl-C lands in the first 5-second wait between polls.
    const auto result = run ({ "convert", makeSpeech().getFullPathName(), output.getFullPathName(), "--voice", "Anna" }, {}, 4000);

    // A cancelled conversion exits with 1. It must leave neither OUT nor any *.partial file
    // directly in the home.
    EXPECT_EQ (result.exitCode, 1) << result.errors;
    EXPECT_TRUE (result.errors.contains ("Conversion cancelled")) << result.errors;
    EXPECT_FALSE (output.exists());
    EXPECT_TRUE (getHome().findChildFiles (juce::File::findFiles, false, "*.partial").isEmpty());
}

// SIGTERM is a stop like Ctrl-C, and every command that converts or uploads
// takes either: nothing half-done is left behind.
TEST_F (CommandLineTool, EveryLongCommandStopsCleanlyOnCtrlCOrSigterm)
{
    if (test::isRunningUnderWine())
        GTEST_SKIP() << "wine delivers no console stop (Ctrl-Break) to another process";

    signInOnce();
    const auto output = getHome().getChildFile ("converted.wav");

    // Each case gives the command, the signal, the delay before it is sent, and the message
    // expected on standard error.
    struct Case { const char* name; juce::StringArray arguments; int signal, afterMs; const char* message; };
    const Case cases[] = {
        { "convert, SIGTERM while polling", { "convert", makeSpeech().getFullPathName(), output.getFullPathName(), "--voice", "Anna" },
          SIGTERM, 4000, "Conversion cancelled" },
        { "convert-file, Ctrl-C while polling", { "convert-file", makeSpeech().getFullPathName(), "--voice", "Anna" },
          SIGINT, 4000, "Conversion cancelled" },
        { "calibrate, SIGTERM while uploading", { "calibrate", makeSpeech().getFullPathName(), "--name", "Booth" },
          SIGTERM, 1500, "Interrupted" },
        { "calibrate, Ctrl-C while uploading", { "calibrate", makeSpeech().getFullPathName(), "--name", "Booth" },
          SIGINT, 1500, "Interrupted" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
       #if JUCE_WINDOWS
        if (c.signal == SIGTERM)
            continue;       // Windows has no SIGTERM; its console's stops are the Ctrl-C cases
       #endif
        // The calibration upload is held for 20000 ms, so a signal sent at 1500 ms arrives while
        // the upload is still in progress.
        if (c.arguments[0] == "calibrate")
            service.addFault (juce::JSON::parse (R"({"method": "POST", "path": "/api/calibration", "delay_ms": 20000})"));

        const auto result = run (c.arguments, {}, c.afterMs, c.signal);

        EXPECT_EQ (result.exitCode, 1) << result.errors;
        EXPECT_TRUE (result.errors.contains (c.message)) << result.errors;
        EXPECT_FALSE (output.exists());
        // Both searches are recursive, so leftovers in the program's own subfolders are found too.
        // The *_*.wav pattern does not match speech.wav or converted.wav, so it finds only other
        // audio that was left behind.
        EXPECT_TRUE (getHome().findChildFiles (juce::File::findFiles, true, "*.partial").isEmpty());
        EXPECT_TRUE (getHome().findChildFiles (juce::File::findFiles, true, "*_*.wav").isEmpty()) << "no converted file kept";
    }
}

TEST_F (CommandLineTool, ConvertReplacesOnlyTheSelection)
{
    signInOnce();
    const auto input = makeSpeech();
    ASSERT_TRUE (input.existsAsFile());
    const auto output = getHome().getChildFile ("converted.wav");
    // The input's hash is taken before the run, to show later that IN was read and never written.
    const auto inputHash = input.hashCode64();

    const auto result = run ({ "convert", input.getFullPathName(), output.getFullPathName(),
                               "--voice", "Anna", "--pitch", "4", "--selection", "0.5:2.0", "--window", "700" });
    ASSERT_EQ (result.exitCode, 0) << result.errors;
    // The selection 0.5:2.0 spans 1.5 s, which the summary line must report.
    EXPECT_TRUE (result.output.contains ("Converted 1.5 s into Anna"));

    const auto originalFile = readAudioFile (input);
    const auto convertedFile = readAudioFile (output);
    const auto& original = originalFile.audio;
    const auto& converted = convertedFile.audio;
    const auto inputRate = originalFile.sampleRate, outputRate = convertedFile.sampleRate;

    // The converted file must match the input in length, channel count and sample rate, so sample
    // i in one file lines up with sample i in the other.
    ASSERT_EQ (converted.getNumSamples(), original.getNumSamples());
    ASSERT_EQ (converted.getNumChannels(), original.getNumChannels());
    EXPECT_EQ (outputRate, inputRate);
    EXPECT_EQ (input.hashCode64(), inputHash);

    // The selection's bounds in samples are rounded to the nearest sample. For example, at 22050
    // Hz, start = 11025 and end = 44100.
    const auto start = (int) std::llround (0.5 * inputRate), end = (int) std::llround (2.0 * inputRate);
    int changedInside = 0;

    // Only channel 0 is compared. Samples outside [start, end) must be bit-identical; inside, the
    // changed samples are counted.
    for (int i = 0; i < original.getNumSamples(); ++i)
    {
        const auto same = original.getSample (0, i) == converted.getSample (0, i);

        if (i < start || i >= end)
            ASSERT_TRUE (same) << "outside the selection at " << i;
        else
            changedInside += same ? 0 : 1;
    }

    // More than half of the selected samples must differ. This allows for converted samples that
    // happen to equal the original.
    EXPECT_GT (changedInside, (end - start) / 2);
    EXPECT_TRUE (readLogText().contains ("Render: reusing converted audio for this selection."));
}

TEST_F (CommandLineTool, ConversionsAreKeptForReuseListedAndForgottenOnRequest)
{
    signInOnce();
    const auto input = makeSpeech();
    const auto folder = getHome();
    // This counts only this fixture's service's order posts. The other service started below keeps
    // its own request list.
    const auto countOrders = [this]
    {
        const auto lines = service.getRequestLines();
        return (int) std::count (lines.begin(), lines.end(), juce::String ("POST /api/v2/orders"));
    };
    const auto convert = [&] (const juce::String& name, const juce::StringArray& extra = {})
    {
        juce::StringArray arguments { "convert", input.getFullPathName(), folder.getChildFile (name).getFullPathName(), "--voice", "Anna" };
        arguments.addArray (extra);
        return run (arguments);
    };
    const auto listRecords = [&]
    {
        const auto listing = run ({ "library", "--json" });
        EXPECT_EQ (listing.exitCode, 0) << listing.errors;
        // Returns a copy of the parsed array of records that library --json prints.
        return *juce::JSON::parse (listing.output).getArray();
    };

    // Four processes converting the same new selection at once: one orders
    // it, the others wait for it and serve the same audio.
    std::vector<test::CommandResult> results (4);
    std::vector<std::thread> others;

    // The three other runs start on their own threads before the main thread's run. i is captured
    // by value so that each thread keeps its own index. juce::String ("abcd")[i] picks a letter,
    // so i = 1 writes b.wav.
    for (size_t i = 1; i < results.size(); ++i)
        others.emplace_back ([&, i] { results[i] = convert (juce::String ("abcd")[(int) i] + juce::String (".wav")); });

    results[0] = convert ("a.wav");

    for (auto& other : others)
        other.join();

    // a.wav is the reference. Every copy must match it in length and in audio hash.
    const auto firstAudio = readAudioFile (folder.getChildFile ("a.wav")).audio;

    for (size_t i = 0; i < results.size(); ++i)
    {
        ASSERT_EQ (results[i].exitCode, 0) << results[i].errors;

        const auto audio = readAudioFile (folder.getChildFile (juce::String ("abcd")[(int) i] + juce::String (".wav"))).audio;
        ASSERT_EQ (audio.getNumSamples(), firstAudio.getNumSamples());
        EXPECT_EQ (computeAudioHash (audio), computeAudioHash (firstAudio)) << i;
    }

    // One order for four runs shows that the three others waited for it and served the same audio.
    EXPECT_EQ (countOrders(), 1);

    auto records = listRecords();
    ASSERT_EQ (records.size(), 1);
    EXPECT_TRUE ((bool) records[0]["fileExists"]);
    EXPECT_EQ (records[0]["voiceName"].toString(), "Anna");
    // The record names the service it came from, which is what keeps another service's runs from
    // reusing it below.
    EXPECT_EQ (records[0]["service"].toString(), service.getApiBase());

    // The fifth time it is found; --fresh orders anyway.
    const auto reused = convert ("e.wav");
    ASSERT_EQ (reused.exitCode, 0) << reused.errors;
    // The note about reuse goes to standard error.
    EXPECT_TRUE (reused.errors.contains ("Found an earlier conversion of this selection"));
    EXPECT_EQ (countOrders(), 1);

    ASSERT_EQ (convert ("f.wav", { "--fresh" }).exitCode, 0);
    EXPECT_EQ (countOrders(), 2);

    const auto listing = run ({ "library" });
    // Plain library prints one line per record. There are two here: the shared conversion and the
    // --fresh one.
    EXPECT_EQ (juce::StringArray::fromLines (listing.output.trim()).size(), 2) << listing.output;
    EXPECT_TRUE (listing.output.contains ("Anna"));

    // Another service that gives the same user id is not served this one's audio.
    {
        test::StandInService otherService;
        juce::StringPairArray environment;
        environment.set (test::profileVariable, getHome().getFullPathName());
        environment.set ("LUMVARELLA_API_BASE_URL", otherService.getApiBase());
        environment.set ("LUMVARELLA_STORAGE_BASE_URL", otherService.getStorageBase());
        environment.set ("LUMVARELLA_PASSWORD", test::StandInService::demoPassword);
        ASSERT_EQ (test::runCommand ({ LUMVARELLA_CLI_PATH, "login", "--email", test::StandInService::demoEmail }, environment).exitCode, 0);
        const auto elsewhere = test::runCommand ({ LUMVARELLA_CLI_PATH, "convert", input.getFullPathName(),
                                                   folder.getChildFile ("g.wav").getFullPathName(), "--voice", "Anna" }, environment);
        ASSERT_EQ (elsewhere.exitCode, 0) << elsewhere.errors;
        EXPECT_FALSE (elsewhere.errors.contains ("Found an earlier conversion of this selection"));
        // The order went to the other service, so this service's count stays at 2, while the
        // shared library now has three records.
        EXPECT_EQ (countOrders(), 2) << "ordered from the other service, not this one";
        EXPECT_EQ (listRecords().size(), 3);
        // The login above stored the other service's credentials, so this signs in again to this
        // fixture's service for the runs that follow.
        signInOnce();
    }

    // A missing file's record goes; the other files stay where they are.
    ASSERT_TRUE (juce::File (listRecords()[0]["path"].toString()).deleteFile());
    const auto forgotten = run ({ "library", "--forget-missing" });
    EXPECT_EQ (forgotten.exitCode, 0);
    EXPECT_TRUE (forgotten.output.contains ("Removed 1 record;")) << forgotten.output;

    records = listRecords();
    ASSERT_EQ (records.size(), 2);
    const juce::File kept (records[0]["path"].toString());

    // Clearing removes the records but not the audio, so kept must still exist.
    ASSERT_TRUE (run ({ "library", "--clear" }).output.contains ("Removed 2 records;"));
    EXPECT_TRUE (kept.existsAsFile()) << "clearing the records leaves the audio";
    EXPECT_TRUE (run ({ "library" }).output.contains ("No conversions are kept yet."));

    // Cleared, the selection is ordered again; --delete-files takes the audio too.
    ASSERT_EQ (convert ("h.wav").exitCode, 0);
    EXPECT_EQ (countOrders(), 3);
    const juce::File newest (listRecords()[0]["path"].toString());
    EXPECT_TRUE (run ({ "library", "--clear", "--delete-files" }).output.contains ("Removed 1 record and its audio file."));
    EXPECT_FALSE (newest.existsAsFile());
    EXPECT_TRUE (kept.existsAsFile());
    // --delete-files given alone, without --clear, is refused.
    EXPECT_NE (run ({ "library", "--delete-files" }).exitCode, 0) << "deleting files goes with removing records";
}

#if ! JUCE_WINDOWS
// Everything read from outside is opened without blocking and used only when
// it is a regular file; OUT is never anything but a new name or a regular file.
TEST_F (CommandLineTool, NothingButARegularFileIsReadOrReplaced)
{
    signInOnce();
    const auto speech = makeSpeech();
    // Opening a FIFO to read waits until something writes to it. A program that opened these
    // without non-blocking would hang until the SIGKILL below.
    const auto makeFifo = [this] (const juce::String& name)
    {
        const auto fifo = getHome().getChildFile (name);
        EXPECT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
        return fifo;
    };
    const auto countUploads = [this]
    {
        const auto lines = service.getRequestLines();
        return (int) std::count (lines.begin(), lines.end(), juce::String ("POST /api/recordings"));
    };
    constexpr int giveUpAfterMs = 20000;    // a command that blocks is killed, and fails the case

    // The FIFO's name ends in .wav, so the name alone does not reveal it is not a file.
    const auto fifoIn = makeFifo ("in.wav");
    const auto out = getHome().getChildFile ("out.wav");

    struct Case { const char* name; juce::StringArray arguments; const char* message; };
    const Case fifoInputs[] = {
        { "convert",      { "convert", fifoIn.getFullPathName(), out.getFullPathName(), "--voice", "Anna" }, "is not an audio file" },
        { "calibrate",    { "calibrate", fifoIn.getFullPathName(), "--name", "Fifo" },                      "is not an audio file" },
        { "convert-file", { "convert-file", fifoIn.getFullPathName(), "--voice", "Anna" },                  "is not an audio file" },
    };

    // Every command that reads IN must refuse the FIFO with the same message.
    for (const auto& [name, arguments, message] : fifoInputs)
    {
        SCOPED_TRACE (name);
        const auto result = run (arguments, {}, giveUpAfterMs, SIGKILL);
        EXPECT_NE (result.exitCode, 0);
        EXPECT_TRUE (result.errors.contains (message)) << result.errors;
    }

    // No recording may be uploaded for any of the refused inputs.
    EXPECT_EQ (countUploads(), 0);

    // OUT: a FIFO, or a link to one, is refused before anything is uploaded.
    const auto fifoOut = makeFifo ("out-fifo.wav");
    const auto linkOut = getHome().getChildFile ("out-link.wav");
    ASSERT_TRUE (fifoOut.createSymbolicLink (linkOut, true));

    // The FIFO and the symbolic link to it are both refused as OUT, and the FIFO itself must be
    // left untouched.
    for (const auto& target : { fifoOut, linkOut })
    {
        SCOPED_TRACE (target.getFileName());
        const auto result = run ({ "convert", speech.getFullPathName(), target.getFullPathName(), "--voice", "Anna" },
                                 {}, giveUpAfterMs, SIGKILL);
        EXPECT_NE (result.exitCode, 0);
        EXPECT_TRUE (result.errors.contains ("OUT must be a new name or a regular file")) << result.errors;
        EXPECT_EQ (getFileKind (fifoOut), FileKind::other) << "the FIFO is still a FIFO";
    }

    EXPECT_EQ (countUploads(), 0);

    // The credentials: readable by others is narrowed to the owner, and said.
    const auto credentials = getHome().getChildFile ("Lumvarella/credentials.txt");
    // The credentials are opened to other users. The next command must narrow them back to the
    // owner and log that it did.
    ASSERT_EQ (::chmod (credentials.getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_EQ (run ({ "voices" }).exitCode, 0);
    EXPECT_FALSE (isReadableByOthers (credentials));
    EXPECT_TRUE (readLogText().contains ("The credentials file could be read by other users: it is now readable by its owner only."));

    // A link is neither followed nor, at logout, its target deleted.
    const auto realCredentials = getHome().getChildFile ("kept-credentials.txt");
    // The real credentials move aside, and a symbolic link takes their place under the old name.
    ASSERT_TRUE (credentials.moveFileTo (realCredentials));
    ASSERT_TRUE (realCredentials.createSymbolicLink (credentials, true));
    // Were the link followed, the stored sign-in would be read and voices would succeed, so a
    // failure here shows it was not read.
    const auto linked = run ({ "voices" });
    EXPECT_NE (linked.exitCode, 0) << "not signed in: the link was not read";
    EXPECT_TRUE (readLogText().contains ("The credentials file is a symbolic link; it is not followed or read."));

    // Logout removes only the link itself, and getFileKind must then report nothing at that path.
    const auto logout = run ({ "logout" });
    EXPECT_EQ (logout.exitCode, 0);
    EXPECT_TRUE (logout.output.contains ("the stored credentials are deleted")) << logout.output;
    EXPECT_EQ (getFileKind (credentials), FileKind::absent);
    EXPECT_TRUE (realCredentials.existsAsFile()) << "only the link went";
    // A second logout finds nothing stored and says so.
    EXPECT_TRUE (run ({ "logout" }).output.contains ("no credentials were stored"));

    // A FIFO as the credentials or as the day's log holds no command.
    ASSERT_EQ (::mkfifo (credentials.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_TRUE (run ({ "voices" }, {}, giveUpAfterMs, SIGKILL).errors.contains ("lumvarella login"));
    ASSERT_TRUE (credentials.deleteFile());

    const auto logs = getHome().getChildFile ("Lumvarella/Logs");
    // Today's log files are deleted so that the FIFO can take the name that today's log would
    // have.
    for (const auto& log : logs.findChildFiles (juce::File::findFiles, false, "log_*.txt"))
        ASSERT_TRUE (log.deleteFile());
    ASSERT_EQ (::mkfifo (logs.getChildFile (logFileNameFor (juce::Time::getCurrentTime())).getFullPathName().toRawUTF8(), 0600), 0);
    // Logout must still finish and print its result while the day's log is a FIFO.
    EXPECT_TRUE (run ({ "logout" }, {}, giveUpAfterMs, SIGKILL).output.contains ("Signed out"));
}
#endif

TEST_F (CommandLineTool, ConvertRefusesBadInputAndLeavesItAlone)
{
    signInOnce();
    const auto speech = makeSpeech();
    const auto notAudio = getHome().getChildFile ("notes.txt");
    notAudio.replaceWithText ("not audio");
    const auto out = getHome().getChildFile ("out.wav").getFullPathName();

    // OUT spelled so that it reaches IN, or somewhere no file can be written.
    const auto throughLink = getHome().getChildFile ("link");
    const auto otherName = getHome().getChildFile ("speech-other-name.wav");
    // The hard link names the same file as the speech, so OUT spelled this way still reaches IN.
    ASSERT_TRUE (test::makeHardLink (speech, otherName));
    const auto emptyFolder = getHome().getChildFile ("empty");
    const auto fullFolder = getHome().getChildFile ("full");
    emptyFolder.createDirectory();
    fullFolder.getChildFile ("kept.txt").create();

    struct Case { const char* name; juce::StringArray arguments; const char* message; };
    // Builds a convert command from the speech to outPath with --voice Anna, and appends the words
    // in more.
    const auto convert = [&] (const juce::String& outPath, const juce::StringArray& more)
    {
        juce::StringArray words { "convert", speech.getFullPathName(), outPath, "--voice", "Anna" };
        words.addArray (more);
        return words;
    };

    // Every case must exit non-zero with its message, leave out.wav uncreated, and leave IN and
    // the folders as they were. The empty IN stands for the working folder, which is a folder and
    // not audio.
    std::vector<Case> cases {
        { "not audio", { "convert", notAudio.getFullPathName(), out, "--voice", "Anna" }, "is not an audio file" },
        { "selection outside", convert (out, { "--selection", "1:99" }), "--selection" },
        { "unknown voice", convert (out, { "--voice", "Nobody" }), "Unknown voice: Nobody" },
        { "same file", convert (speech.getFullPathName(), {}), "never modified" },
        { "same file by another name", convert (otherName.getFullPathName(), {}), "never modified" },
        { "OUT's folder missing", convert (getHome().getChildFile ("nowhere/out.wav").getFullPathName(), {}), "folder does not exist" },
        { "OUT under a regular file", convert (notAudio.getChildFile ("out.wav").getFullPathName(), {}), "folder does not exist" },
        { "OUT an empty folder", convert (emptyFolder.getFullPathName(), {}), "OUT is a folder" },
        { "OUT a folder with files", convert (fullFolder.getFullPathName(), {}), "OUT is a folder" },
        { "IN a folder", { "convert", getHome().getFullPathName(), out, "--voice", "Anna" }, "is not an audio file" },
        { "IN empty: the working folder", { "convert", "", out, "--voice", "Anna" }, "is not an audio file" },
    };

   #if ! JUCE_WINDOWS
    // Windows makes symbolic links only with a privilege.
    ASSERT_TRUE (getHome().createSymbolicLink (throughLink, true));
    cases.push_back ({ "same file through a linked folder", convert (throughLink.getChildFile ("speech.wav").getFullPathName(), {}), "never modified" });

    // Permissions let root write anywhere; /proc still takes no new file.
    // (Windows has no such folder that a test could name.)
    cases.push_back ({ "OUT's folder takes no file", convert ("/proc/out.wav", {}), "cannot be written to" });
   #endif

    struct NumberCase { const char* flag; const char* value; };
    // Each value is a bad number for its flag. The check below expects the error to name that
    // flag.
    const NumberCase numbers[] = {
        { "--pitch", "13" }, { "--pitch", "4294967301" }, { "--pitch", "5x" }, { "--pitch", "" },
        { "--window", "1e3" }, { "--window", "0" }, { "--window", "99999999999" },
        { "--selection", "nan:0.5" }, { "--selection", "0.2junk:0.5xyz" }, { "--selection", "-0.1:0.5" },
        { "--selection", "0.1:inf" }, { "--selection", "1e-1:0.5" },
    };

    const auto speechHash = speech.hashCode64();
    // The check runs one command and expects a non-zero exit, the message on standard error, and
    // no file at out.
    const auto check = [&] (const juce::String& name, const juce::StringArray& arguments, const juce::String& message)
    {
        const auto result = run (arguments);
        EXPECT_NE (result.exitCode, 0) << name;
        EXPECT_TRUE (result.errors.contains (message)) << name << ": " << result.errors;
        EXPECT_FALSE (juce::File (out).exists()) << name;
    };

    for (const auto& c : cases)
        check (c.name, c.arguments, c.message);

    for (const auto& n : numbers)
        check (juce::String (n.flag) + " " + n.value, convert (out, { n.flag, n.value }), n.flag);

    // None of the refused runs may change the speech file, notes.txt or the two folders.
    EXPECT_EQ (speech.hashCode64(), speechHash);
    EXPECT_EQ (notAudio.loadFileAsString(), "not audio");
    EXPECT_TRUE (emptyFolder.isDirectory());
    EXPECT_TRUE (fullFolder.getChildFile ("kept.txt").existsAsFile());

    // Refused before anything was uploaded or ordered.
    for (const auto& line : service.getRequestLines())
        EXPECT_FALSE (line.startsWith ("POST /api/recordings") || line.startsWith ("POST /api/v2/orders")) << line;

    // The link is removed at the end, so it does not point back into the home.
    throughLink.deleteFile();
}

// Another file already at OUT is replaced: only IN itself is refused, however
// it is spelled (Windows reports 0 for every file's inode number).
TEST_F (CommandLineTool, ConvertReplacesAnotherFileAtOut)
{
    signInOnce();
    const auto output = getHome().getChildFile ("converted.wav");
    output.replaceWithText ("an earlier file");

    // OUT already holds text and is not IN, so the run must succeed and replace it.
    const auto result = run ({ "convert", makeSpeech().getFullPathName(), output.getFullPathName(), "--voice", "Anna" });
    EXPECT_EQ (result.exitCode, 0) << result.errors;
    // wasRead() shows that converted.wav now holds readable audio, not the earlier text.
    EXPECT_TRUE (readAudioFile (output).wasRead());
}

TEST_F (CommandLineTool, CalibrateSaysWhenItsOwnUploadFailedEvenIfTheNameIsListed)
{
    signInOnce();
    const auto speech = makeSpeech();
    // The first calibration under the name Booth succeeds, so that name is already listed for the
    // second one.
    ASSERT_EQ (run ({ "calibrate", speech.getFullPathName(), "--name", "Booth" }).exitCode, 0);

    // Only the second upload gets a 500 answer. The listed name from the first run must not be
    // taken as proof that this upload worked.
    service.addFault ("POST", "/api/calibration", 500, "{\"detail\": \"storage full\"}");
    const auto again = run ({ "calibrate", speech.getFullPathName(), "--name", "Booth" });

    EXPECT_NE (again.exitCode, 0);
    EXPECT_TRUE (again.errors.contains ("The calibration was not uploaded")) << again.errors;
}

TEST_F (CommandLineTool, CalibrateAndConvertFile)
{
    signInOnce();
    const auto speech = makeSpeech();

    const auto calibrated = run ({ "calibrate", speech.getFullPathName(), "--name", "Kitchen take" });
    EXPECT_EQ (calibrated.exitCode, 0) << calibrated.errors;
    EXPECT_TRUE (calibrated.output.contains ("Kitchen take"));

    // The calibration is chosen by the name that was given to calibrate.
    const auto converted = run ({ "convert-file", speech.getFullPathName(), "--voice", "Anna", "--calibration", "Kitchen take" });
    ASSERT_EQ (converted.exitCode, 0) << converted.errors;

    const juce::File result (juce::StringArray::fromLines (converted.output.trim()).strings.getLast());   // after the progress lines
    EXPECT_TRUE (result.existsAsFile());
    // Without an OUT, convert-file writes into a folder named Conversions.
    EXPECT_EQ (result.getParentDirectory().getFileName(), "Conversions");
    // The log shows that the named calibration was turned into an id for the conversion.
    EXPECT_TRUE (readLogText().contains ("Calibration ID set to: "));
}
} // namespace
