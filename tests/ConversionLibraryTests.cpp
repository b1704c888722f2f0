/*
 * Checks that a conversion of one selection with one set of choices is ordered from the service
 * only once, is found again by later processor instances over the same home, and is ordered afresh
 * when any single input changes, when the converted file is gone or damaged, or when the user asks
 * to convert again. The first fixture signs in, makes sure two calibrations exist, clears the
 * service's request journal and then builds simulated hosts whose processor has a client of its
 * own. Counting the journal's request lines shows whether anything was uploaded or ordered again.
 * The second fixture tests the library's records and claims on their own in a fresh home with no
 * service, including a one-time import of hostile legacy record files and a claim held by a killed
 * process.
 */
#include "helpers/AudioFixtures.h"
#include "helpers/ServiceFixture.h"

#include "engine/LumvarellaAudioProcessor.h"
#include "service/AudioFiles.h"
#include "service/NamedItem.h"
#include "service/VoiceCatalogue.h"
#include "simulatedhost/SimulatedAudioSuiteHost.h"
#include "storage/ConversionLibrary.h"
#include "storage/DataFolder.h"

#include <thread>

#if ! JUCE_WINDOWS
 #include <csignal>
 #include <sys/stat.h>
 #include <sys/wait.h>
 #include <unistd.h>
#endif

using namespace lumvarella;

namespace
{
using test::waitFor;

/** What a window's user has chosen, as indexes into the service's listings. */
struct Choices
{
    // Indexes into the fixture's voices, the chosen voice's accents and the calibrations; makeHost
    // reads them with at(), so an index past a listing's end throws.
    size_t voice = 0, accent = 0, calibration = 0;
    int pitch = 0;
    bool useCalibration = true;
    // Put into the instance client's session in place of the signed-in account, so a different
    // account can be tried without signing in again.
    juce::String account { "user-1" };
};

/** Instances of the processor on the local service, each with a client of
    its own that carries the signed-in account, as the window's clients do.
    A new instance over the same home is what a restart of the host looks like. */
class ConversionLibraryTest : public test::ServiceFixture
{
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        folder = signInWithFolder();
        voices = loadVoices (client->getAllVoices());
        calibrations = ensureTwoCalibrations();
        // Cleared after any calibration uploads so that countUploads and countOrders count only
        // the test's own requests.
        service->clearJournal();
        // Later log reads start from this mark, so the setup's own messages are not among them.
        markLog();
    }

    // The list is fetched again before each upload, so calibrations already on the service are
    // reused and at most two tones (250 Hz and 251 Hz) are uploaded. The whole list is returned,
    // which may hold more than two.
    std::vector<NamedItem> ensureTwoCalibrations()
    {
        for (int i = 0; i < 2; ++i)
            if (toNamedItems (client->getCalibrations()["list"]).size() < 2)
                client->uploadCalibrationFile (writeTemporaryWav (test::makeTone (1, 16000.0, 0.3, 250.0 + i), 16000.0),
                                               "Calibration " + juce::String (i));

        return toNamedItems (client->getCalibrations()["list"]);
    }

    std::unique_ptr<SimulatedAudioSuiteHost> makeHost (juce::AudioBuffer<float> track, const Choices& choices)
    {
        const auto signedIn = client->getSession();
        // Each instance gets its own client on the same endpoints, with the fixture's quick
        // retries.
        auto instanceClient = std::make_shared<ServiceClient> (service->getEndpoints(), quickRetries);
        // Keeps the signed-in CSRF token and cookie but carries the chosen account.
        instanceClient->setSession (test::sessionWith (signedIn.csrfToken, signedIn.cookie, choices.account));

        auto processor = std::make_unique<LumvarellaAudioProcessor> (instanceClient);
        const auto& voice = voices.at (choices.voice);
        processor->setVoiceId (voice.id);
        processor->setVoiceName (voice.name);
        processor->setAccentId (voice.accents.at (choices.accent).id);
        processor->setFolderId (folder);
        processor->setPitchCorrection (choices.pitch);
        processor->setCalibrationId (calibrations.at (choices.calibration).id);
        processor->setUseCalibration (choices.useCalibration);

        // The host takes ownership of the processor and the track and runs at 48 kHz.
        return std::make_unique<SimulatedAudioSuiteHost> (std::move (processor), std::move (track), 48000.0);
    }

    static LumvarellaAudioProcessor& processorOf (SimulatedAudioSuiteHost& host)
    {
        // Holds only for hosts built by makeHost, whose processor is always a
        // LumvarellaAudioProcessor.
        return static_cast<LumvarellaAudioProcessor&> (host.getProcessor());
    }

    /** A render, then what the window's timer does until the result has been served. */
    static void renderUntilServed (SimulatedAudioSuiteHost& host)
    {
        auto& processor = processorOf (host);
        host.render();
        // The first render starts the conversion in the background; the test waits until it has
        // finished and nothing is still busy.
        ASSERT_TRUE (waitFor ([&] { return processor.conversionFinished.load() && ! processor.conversionBusy.load(); }));

        // Serving the result needs the pass the processor asks for; running it is what makes the
        // second render.
        if (processor.takeBackgroundResults().rerenderRequested)
            host.runPendingPasses();
    }

    int countRequests (const juce::String& prefix) const
    {
        int count = 0;

        // Counts by prefix, so a request with a query string or a longer path under the prefix
        // counts too.
        for (const auto& line : service->getRequestLines())
            count += line.startsWith (prefix) ? 1 : 0;

        return count;
    }

    int countOrders() const       { return countRequests ("POST /api/v2/orders"); }
    int countUploads() const      { return countRequests ("POST /api/recordings"); }

    /** Converts the track once with the choices; returns the converted file. */
    juce::File convertOnce (const juce::AudioBuffer<float>& track, const Choices& choices = {})
    {
        auto host = makeHost (track, choices);
        renderUntilServed (*host);
        // Two renders: the first starts the conversion, the second, after the rerender request,
        // serves its result.
        EXPECT_EQ (host->getRenderCount(), 2);
        // The path is read from this instance's own client, the one that ran the conversion.
        return juce::File (processorOf (*host).getServiceClient().getConvertedFilePath());
    }

    static ConversionLibrary& library()     { return ConversionLibrary::getShared(); }

    static juce::AudioBuffer<float> speechLike()
    {
        // Half a second at 48 kHz is 24000 samples per channel, hence the last index 23999 checked
        // later.
        auto track = test::makeTone (2, 48000.0, 0.5, 220.0);
        // Adds a quieter 330 Hz tone into channel 1 only, so the two channels differ.
        track.addFrom (1, 0, test::makeTone (1, 48000.0, 0.5, 330.0, 0.2f), 0, 0, track.getNumSamples());
        return track;
    }

    // Folder id returned by the sign-in, set on every processor.
    juce::String folder;
    std::vector<Voice> voices;
    std::vector<NamedItem> calibrations;
};

TEST_F (ConversionLibraryTest, TheSameSelectionAndChoicesAreOrderedOnceAcrossInstancesAndRestarts)
{
    const auto track = speechLike();
    // The first conversion of the track, after which one upload and one order are expected.
    const auto converted = convertOnce (track);
    ASSERT_TRUE (converted.existsAsFile());
    EXPECT_EQ (countUploads(), 1);
    EXPECT_EQ (countOrders(), 1);
    // The mark lets the reuse message be looked for only among the second instance's log lines.
    markLog();

    // Another instance (another track, a reopened session, a restarted host) over the same home.
    auto host = makeHost (track, {});
    auto& processor = processorOf (*host);
    host->render();
    // The reuse is known on the first render, with no conversion to wait for.
    EXPECT_EQ (processor.getServiceClient().getStatus().get().message, LumvarellaAudioProcessor::reuseMessage);
    // The rerender is asked for at once, since the result is already on disk.
    ASSERT_TRUE (processor.takeBackgroundResults().rerenderRequested);
    host->runPendingPasses();

    EXPECT_EQ (countUploads(), 1) << "nothing uploaded again";
    EXPECT_EQ (countOrders(), 1) << "nothing ordered again";
    EXPECT_EQ (host->getRenderCount(), 2) << "served on a second render, as a finished conversion is";
    EXPECT_TRUE (processor.isShowingReusedConversion());
    EXPECT_TRUE (readNewLogMessages().contains (LumvarellaAudioProcessor::reuseMessage));

    // The served track must match the earlier converted file sample for sample.
    const auto expected = readAudioFile (converted).audio;
    ASSERT_EQ (host->getTrack().getNumSamples(), expected.getNumSamples());

    for (int channel = 0; channel < 2; ++channel)
        for (int i : { 0, 1, 12000, 23999 })
            EXPECT_EQ (host->getTrack().getSample (channel, i), expected.getSample (channel, i)) << channel << ":" << i;
}

TEST_F (ConversionLibraryTest, EachSingleChangeOrdersAgain)
{
    const auto track = speechLike();
    convertOnce (track);
    ASSERT_EQ (countOrders(), 1);

    // Index of the first voice with at least two accents, or voices.size() when there is none,
    // which the assertion below rejects.
    const auto accentful = (size_t) std::distance (voices.begin(), std::find_if (voices.begin(), voices.end(),
                                                                                  [] (auto& v) { return v.accents.size() > 1; }));
    ASSERT_LT (accentful, voices.size());

    struct Change { const char* name; std::function<void (juce::AudioBuffer<float>&, Choices&)> apply; };
    // At 48 kHz one sample per 5 ms is every 240th sample, so sample 7 of channel 1 lies between
    // two of them; the change must still order again.
    const Change changes[] = {
        // Between the samples the render's own key looks at (one per 5 ms).
        { "one sample of the audio", [] (auto& audio, auto&)   { audio.setSample (1, 7, audio.getSample (1, 7) + 0.001f); } },
        { "voice",                   [] (auto&, auto& choices) { choices.voice = 1; } },
        { "accent",                  [&] (auto&, auto& choices) { choices.voice = accentful; choices.accent = 1; } },
        { "pitch",                   [] (auto&, auto& choices) { choices.pitch = 2; } },
        { "calibration flag",        [] (auto&, auto& choices) { choices.useCalibration = false; } },
        { "calibration id",          [] (auto&, auto& choices) { choices.calibration = 1; } },
        { "account",                 [] (auto&, auto& choices) { choices.account = "user-2"; } },
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);

        // A fresh copy of the track and default choices for each change, so only the one change
        // differs from the first conversion.
        auto changedTrack = track;
        Choices choices;

        // The accent case starts from its voice's first accent.
        if (juce::String (change.name) == "accent")
        {
            // Converted first with the accentful voice at accent 0, so the change that follows
            // moves the accent alone rather than the voice and the accent together.
            choices.voice = accentful;
            convertOnce (changedTrack, choices);
        }

        // Cleared before each changed conversion, so one order means exactly this conversion was
        // ordered.
        service->clearJournal();
        change.apply (changedTrack, choices);
        convertOnce (changedTrack, choices);
        EXPECT_EQ (countOrders(), 1);
    }
}

TEST_F (ConversionLibraryTest, AGoneOrDamagedFileOrdersAgainAndDropsItsRecord)
{
    const std::pair<const char*, std::function<void (const juce::File&)>> damages[] = {
        { "deleted",   [] (const juce::File& file) { file.deleteFile(); } },
        { "emptied",   [] (const juce::File& file) { file.replaceWithText ({}); } },
        { "cut short", [] (const juce::File& file)
          {
              juce::MemoryBlock bytes;
              file.loadFileAsData (bytes);
              // Keeps the first half of the bytes, so the file still starts like a valid one.
              file.replaceWithData (bytes.getData(), bytes.getSize() / 2);
          } },
        { "altered",   [] (const juce::File& file)
          {
              juce::MemoryBlock bytes;
              file.loadFileAsData (bytes);
              // Flips one bit of the byte just past the middle, leaving the size as it was.
              static_cast<char*> (bytes.getData())[bytes.getSize() / 2 + 1] ^= 0x40;
              file.replaceWithData (bytes.getData(), bytes.getSize());
          } },
       #if ! JUCE_WINDOWS
        { "a link out of the folder", [] (const juce::File& file)
          {
              // The same audio, but outside: a link is never followed out of the library's folder.
              const auto outside = file.getParentDirectory().getSiblingFile ("outside-" + file.getFileName());
              // The audio moves to a sibling of the library's folder, and a symbolic link with the
              // old name points at it.
              file.moveFileTo (outside);
              outside.createSymbolicLink (file, true);
          } },
       #endif
    };

    for (size_t index = 0; index < std::size (damages); ++index)
    {
        const auto& [name, damage] = damages[index];
        SCOPED_TRACE (name);
        auto track = speechLike();
        // Gains of 0.5, 0.6 and so on make each damage's track a new selection, so earlier
        // iterations' records do not match it.
        track.applyGain (0.5f + 0.1f * (float) index);     // a selection of its own

        const auto converted = convertOnce (track);
        // Looks for the converted file's name among all records of the shared library.
        const auto isRecorded = [&converted]
        {
            const auto records = library().list();
            return std::any_of (records.begin(), records.end(), [&] (const auto& r) { return r.fileName == converted.getFileName(); });
        };
        ASSERT_TRUE (isRecorded());

        damage (converted);
        // Cleared after the damage so that one order counts the conversion ordered again.
        service->clearJournal();
        auto host = makeHost (track, {});
        renderUntilServed (*host);

        EXPECT_EQ (countOrders(), 1);
        EXPECT_FALSE (processorOf (*host).isShowingReusedConversion());
        EXPECT_FALSE (isRecorded()) << "the damaged one's record is dropped";
    }
}

TEST_F (ConversionLibraryTest, ConvertAgainOrdersAFreshTakeWhichIsTheOneFoundNext)
{
    const auto track = speechLike();
    const auto first = convertOnce (track);

    auto host = makeHost (track, {});
    auto& processor = processorOf (*host);
    renderUntilServed (*host);
    // A second instance over the same track finds the first conversion.
    ASSERT_TRUE (processor.isShowingReusedConversion());
    ASSERT_EQ (countOrders(), 1);

    // Ends the reuse at once and asks the host for another render.
    processor.convertAgain();
    EXPECT_FALSE (processor.isShowingReusedConversion());
    ASSERT_TRUE (host->runPendingPasses()) << "the host is asked to render again";
    ASSERT_TRUE (waitFor ([&] { return processor.conversionFinished.load() && ! processor.conversionBusy.load(); }));

    // Serves the fresh result if the processor asked for another pass.
    if (processor.takeBackgroundResults().rerenderRequested)
        host->runPendingPasses();

    EXPECT_EQ (countOrders(), 2);
    const juce::File second (processor.getServiceClient().getConvertedFilePath());
    EXPECT_NE (second, first);

    // The fresh take converted the original, not the reused result the host's selection showed.
    const auto records = library().list();
    // Exactly two records: the first take and the fresh one.
    ASSERT_EQ (records.size(), 2u);
    EXPECT_EQ (records[0].getKey(), records[1].getKey());

    // The next instance finds the fresh take.
    auto next = makeHost (track, {});
    // A third instance, which must order nothing and show a reused conversion.
    renderUntilServed (*next);
    EXPECT_EQ (countOrders(), 2);
    EXPECT_TRUE (processorOf (*next).isShowingReusedConversion());
    // The logged path is the second take's, so it is the one found first.
    EXPECT_TRUE (readNewLogMessages().contains ("Earlier conversion: " + second.getFullPathName()));
}

TEST_F (ConversionLibraryTest, ADroppedFileConvertedBeforeIsOfferedAgainAndConvertAgainOrdersAFreshTake)
{
    // Beside the data folder, written at 48 kHz from the same two-tone track.
    const auto file = getDataFolder().getSiblingFile ("dropped.wav");
    ASSERT_TRUE (writeWavFile (file, speechLike(), 48000.0));

    // Runs the start step, waits for the dropped result and for the conversion to end, then
    // returns the dropped result's path taken from the background results.
    const auto dropAndWait = [&] (LumvarellaAudioProcessor& processor, const std::function<void()>& start)
    {
        start();
        EXPECT_TRUE (waitFor ([&] { return processor.droppedResultReady.load(); }));
        EXPECT_TRUE (waitFor ([&] { return processor.conversionFinished.load() && ! processor.conversionBusy.load(); }));
        return processor.takeBackgroundResults().droppedResultPath;
    };

    // A 16-sample mono buffer is enough, as these conversions come from the dropped file.
    auto earlier = makeHost (juce::AudioBuffer<float> (1, 16), {});
    const auto first = dropAndWait (processorOf (*earlier), [&] { processorOf (*earlier).processDroppedFile (file); });
    EXPECT_EQ (countOrders(), 1);

    auto host = makeHost (juce::AudioBuffer<float> (1, 16), {});
    auto& processor = processorOf (*host);
    // Dropping the same file on a new instance returns the earlier path without ordering.
    EXPECT_EQ (dropAndWait (processor, [&] { processor.processDroppedFile (file); }), first);
    EXPECT_EQ (countOrders(), 1);
    EXPECT_TRUE (processor.isShowingReusedConversion());

    // Convert again on the dropped file orders a new conversion with a different path.
    const auto fresh = dropAndWait (processor, [&] { processor.convertAgain(); });
    EXPECT_EQ (countOrders(), 2);
    EXPECT_NE (fresh, first);
    EXPECT_FALSE (processor.isShowingReusedConversion());
}

//==============================================================================
/** The library's records on their own, without a service. */
class ConversionRecords : public test::FreshHome
{
protected:
    // Every field but the file name and the creation time is fixed, and the tests show that
    // neither of those two enters the key, so records made here share one key unless a test
    // changes a field.
    static ConversionRecord makeRecord (const juce::String& fileName, juce::int64 createdMs = 1'700'000'000'000)
    {
        ConversionRecord record;
        // Both 64-bit values have bits set in their top bytes, so a store that kept fewer bits or
        // a signed type would not read them back.
        record.contentHash = 0x0123456789abcdefull;
        record.length = 48000;
        record.channels = 2;
        record.sampleRate = 48000.0;
        record.voiceId = "voice-1";
        record.accentId = "accent-1";
        record.account = "user-1";
        record.fileName = fileName;
        record.audioChecksum = 0xfedcba9876543210ull;
        // The default, 1'700'000'000'000 ms, is what the read-back is compared with.
        record.created = juce::Time (createdMs);
        return record;
    }

    void SetUp() override
    {
        FreshHome::SetUp();
        // The Conversions folder is not created here.
        folder = getDataFolder().getChildFile ("Conversions");
    }

    juce::File folder;    // in the test's own home, so only once that is set
};

TEST_F (ConversionRecords, ARecordReadsBackWholeInAnotherConnection)
{
    ConversionLibrary library (folder);
    ASSERT_TRUE (library.add (makeRecord ("Anna_1.wav")));

    // A second connection on the same folder sees what the first added.
    ConversionLibrary another (folder);
    const auto listed = another.list();
    ASSERT_EQ (listed.size(), 1u);
    const auto& readBack = listed[0];
    EXPECT_EQ (readBack.getKey(), makeRecord ("Anna_1.wav").getKey());
    EXPECT_EQ (readBack.contentHash, 0x0123456789abcdefull) << "all 64 bits";
    EXPECT_EQ (readBack.audioChecksum, 0xfedcba9876543210ull);
    EXPECT_EQ (readBack.created, juce::Time (1'700'000'000'000));
    // The lookup uses the key of a record with another file name, which still finds the one
    // record.
    EXPECT_EQ (another.find (makeRecord ("x").getKey()).size(), 1u);
    EXPECT_TRUE (library.getDatabaseFile().existsAsFile());
    // The database file lies in the data folder itself, not inside the Conversions folder.
    EXPECT_EQ (library.getDatabaseFile().getParentDirectory(), getDataFolder());
}

TEST_F (ConversionRecords, OnlyPlainNamesOfTheFolderAreWrittenOrRead)
{
    // A leading tilde, parent steps, either separator, absolute and drive paths, a leading dot,
    // dot names, the empty name and a control character.
    const char* const refused[] = { "~a.wav", "~", "../x.wav", "a/b.wav", "a\\b.wav", "/tmp/x.wav", "C:x.wav",
                                    ".hidden.wav", ".", "..", "", "tab\there.wav" };

    ConversionLibrary library (folder);

    for (const auto* name : refused)
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (ConversionLibrary::isPlainFileName (name));
        EXPECT_FALSE (library.add (makeRecord (name)));
        // A refused name gives the default File, never a path.
        EXPECT_EQ (library.getAudioFile (makeRecord (name)), juce::File());
    }

    // Spaces, digits, an underscore and parentheses are plain.
    EXPECT_TRUE (ConversionLibrary::isPlainFileName ("Anna_12 (2).wav"));
    // None of the refused adds left a record behind.
    EXPECT_TRUE (library.list().empty());
}

TEST_F (ConversionRecords, TwoServicesWithOneUserIdNeverShareARecord)
{
    ConversionLibrary library (folder);
    auto ours = makeRecord ("Anna_1.wav");
    ours.service = "http://127.0.0.1:8001/api";
    auto theirs = makeRecord ("Anna_2.wav");
    theirs.service = "http://127.0.0.1:8002/api";
    // Same account on both, so only the service tells the two keys apart.
    ASSERT_EQ (ours.account, theirs.account);
    ASSERT_TRUE (library.add (ours));

    EXPECT_EQ (library.find (ours.getKey()).size(), 1u);
    // A record of one service is never found under another's key.
    EXPECT_TRUE (library.find (theirs.getKey()).empty());
}

TEST_F (ConversionRecords, RecordsAddedByAnotherConnectionAreFoundAtOnceAndNewestFirst)
{
    ConversionLibrary mine (folder), theirs (folder);
    ASSERT_TRUE (mine.add (makeRecord ("Anna_1.wav", 1'700'000'000'000)));
    // Found before theirs adds anything, so the later lookup tests what changed since.
    ASSERT_EQ (mine.find (makeRecord ("x").getKey()).size(), 1u);

    auto other = makeRecord ("Other_1.wav");
    other.voiceId = "voice-2";
    ASSERT_TRUE (theirs.add (other));
    // Created 100000 ms after Anna_1, which makes it the newest.
    ASSERT_TRUE (theirs.add (makeRecord ("Anna_2.wav", 1'700'000'100'000)));

    // The record added through the other connection is found without reopening.
    EXPECT_EQ (mine.find (other.getKey()).size(), 1u);

    const auto found = mine.find (makeRecord ("x").getKey());
    ASSERT_EQ (found.size(), 2u);
    EXPECT_EQ (found[0].fileName, "Anna_2.wav");

    // Forgetting through one connection leaves one record for the other to find.
    ASSERT_TRUE (mine.forget (found[0]));
    EXPECT_EQ (theirs.find (makeRecord ("x").getKey()).size(), 1u);
}

//==============================================================================
/** Record files of the earlier library, crafted as a hostile user would. */
TEST_F (ConversionRecords, LegacyRecordsAreImportedOnceThroughTheSameChecks)
{
    ASSERT_TRUE (folder.createDirectory());
    // Joined by hand: JUCE's getChildFile reads a leading '~' as another home.
    const auto inFolder = [this] (const juce::String& name) { return juce::File (folder.getFullPathName() + "/" + name); };
    const auto writeRecord = [&] (const juce::String& recordName, const juce::var& record)
    {
        // Writes the record as JSON under its name plus the legacy suffix, which the literal names
        // below show is ".record.json".
        return inFolder (recordName + ConversionLibrary::legacyRecordSuffix).replaceWithText (juce::JSON::toString (record));
    };
    const auto recordNaming = [] (const juce::String& fileName)
    {
        // A valid record whose "file" property is then replaced by the name under test.
        auto record = makeRecord ("x.wav").toVar();
        record.getDynamicObject()->setProperty ("file", fileName);
        return record;
    };

    // Files outside the folder that a careless library would reach: JUCE
    // reads "~a.wav" of a user that does not exist as a name in the working folder.
    const auto workingFolder = juce::File::getCurrentWorkingDirectory().getFullPathName();
    const juce::File outside (workingFolder + "/~a.wav"), outsideRecord (workingFolder + "/~a.wav.record.json");
    // Made only when neither file existed before, so the guard below never deletes a file the test
    // did not create.
    const bool outsideIsOurs = ! outside.exists() && ! outsideRecord.exists()
                            && outside.replaceWithText ("not ours to delete") && outsideRecord.replaceWithText ("not ours to delete");

    // Removed however the test ends: they lie outside the test's own home.
    const juce::ScopeGuard removeOutside { [&]
    {
        if (outsideIsOurs)
        {
            outside.deleteFile();
            outsideRecord.deleteFile();
        }
    } };
    // The skipped files are looked for in this log afterwards.
    startLog();

    const auto plain = makeRecord ("Anna_1.wav");
    auto elsewhere = makeRecord ("Other_1.wav");
    // A valid record of a service on another port, which must keep that service in its key.
    elsewhere.service = "http://127.0.0.1:9999/api";

    ASSERT_TRUE (writeRecord ("Anna_1.wav", plain.toVar()));
    ASSERT_TRUE (writeRecord ("Other_1.wav", elsewhere.toVar()));
    ASSERT_TRUE (writeRecord ("~a.wav", recordNaming ("~a.wav")));
    // Record files named "x" and "abs" whose "file" points up a folder and to an absolute path.
    ASSERT_TRUE (writeRecord ("x", recordNaming ("../x")));
    ASSERT_TRUE (writeRecord ("abs", recordNaming ("/tmp/lumvarella-absolute.wav")));
    auto ancient = makeRecord ("Ancient.wav").toVar();       // found by the fuzzer: a date that does not read back
    ancient.getDynamicObject()->setProperty ("created", "1013-12-13T22:00:00.000Z");
    ASSERT_TRUE (writeRecord ("Ancient.wav", ancient));
    // Found by the fuzzer: a number JUCE's parser would overflow.
    ASSERT_TRUE (inFolder ("Long.wav.record.json").replaceWithText ("{\"length\": 33333333333333333333333, \"file\": \"Long.wav\"}"));
    // 65536 opening brackets, nested far too deep for a reader that recurses.
    ASSERT_TRUE (folder.getChildFile ("Deep.wav.record.json").replaceWithText (juce::String::repeatedString ("[", 65536)));
    ASSERT_TRUE (folder.getChildFile ("Large.wav.record.json").create());
    ASSERT_TRUE (juce::FileOutputStream (folder.getChildFile ("Large.wav.record.json")).setPosition (1LL << 30));
   #if ! JUCE_WINDOWS
    // A record name linked to an endless device.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (folder.getChildFile ("Zero.wav.record.json"), true));
    // A named pipe, which a plain read would wait on.
    ASSERT_EQ (::mkfifo (folder.getChildFile ("Fifo.wav.record.json").getFullPathName().toRawUTF8(), 0600), 0);
   #endif

    // The import happens when this connection opens the folder.
    ConversionLibrary library (folder);
    const auto listed = library.list();

    // Only the plain record and the other service's record are imported.
    ASSERT_EQ (listed.size(), 2u);
    EXPECT_EQ (listed[0].fileName, "Anna_1.wav");
    EXPECT_EQ (library.find (plain.getKey()).size(), 1u);
    // The same key with another account finds nothing.
    EXPECT_TRUE (library.find (juce::String (plain.getKey()).replace ("user-1", "user-2")).empty());

    auto ourService = elsewhere;
    ourService.service = "http://127.0.0.1:8001/api";
    EXPECT_TRUE (library.find (ourService.getKey()).empty()) << "another service's record stays that service's";

    const auto log = readLogText();
    // Each rejected file is logged by its quoted record file name followed by "skipped".
    for (const auto* skipped : { "~a.wav", "x", "abs", "Deep.wav", "Large.wav", "Ancient.wav", "Long.wav" })
        EXPECT_TRUE (log.contains ("\"" + juce::String (skipped) + ".record.json\" skipped")) << skipped;

    // Once: a record file written since is not read.
    ASSERT_TRUE (writeRecord ("Anna_9.wav", makeRecord ("Anna_9.wav").toVar()));
    // A new connection after another record file was written still lists two, so the import is not
    // run again.
    EXPECT_EQ (ConversionLibrary (folder).list().size(), 2u);
    EXPECT_TRUE (folder.getChildFile ("Anna_1.wav.record.json").existsAsFile()) << "the old files are left in place";

    // Forgetting both leaves the shared database empty for later tests.
    for (const auto& record : listed)
        EXPECT_TRUE (library.forget (record));

    if (outsideIsOurs)
    {
        // The outside files, reachable by the hostile names, were neither read into a record nor
        // deleted.
        EXPECT_TRUE (outside.existsAsFile());
        EXPECT_TRUE (outsideRecord.existsAsFile());
    }
}

//==============================================================================
/** Claims on a key, between connections that stand for processes. */
TEST_F (ConversionRecords, AKeyIsClaimedOnceUntilReleasedRecordedOrLeftStale)
{
    ConversionLibrary mine (folder), theirs (folder);
    const auto key = makeRecord ("x").getKey();
    using Claim = ConversionLibrary::Claim;

    // Claims are made per connection and named by holder.
    EXPECT_EQ (mine.claim (key, "mine"), Claim::claimed);
    EXPECT_EQ (mine.claim (key, "mine"), Claim::claimed) << "asking again keeps one's own claim";
    EXPECT_EQ (theirs.claim (key, "theirs"), Claim::heldElsewhere);
    // Claiming alone adds nothing to the list.
    EXPECT_TRUE (mine.list().empty()) << "a claim is not a record";

    mine.releaseClaim (key, "mine");
    // Once released, another holder's claim succeeds.
    EXPECT_EQ (theirs.claim (key, "theirs"), Claim::claimed);

    // A heartbeat older than the lifetime is taken over; the old holder learns it at its next beat.
    theirs.setClaimLifetimeForTesting (0);
    EXPECT_EQ (theirs.claim (key, "third"), Claim::claimed);
    // The refresh is checked by holder name, through another connection; the replaced holder is
    // refused.
    EXPECT_FALSE (mine.refreshClaim (key, "theirs"));
    EXPECT_TRUE (mine.refreshClaim (key, "third"));

    ASSERT_TRUE (mine.add (makeRecord ("Anna_1.wav")));
    // A key that has a record is reported as converted rather than claimed.
    EXPECT_EQ (theirs.claim (key, "fourth"), Claim::alreadyConverted);
}

#if ! JUCE_WINDOWS
TEST_F (ConversionRecords, AClaimLeftByAKilledProcessIsTakenOver)
{
    const auto key = makeRecord ("x").getKey();
    // The child writes one byte here once it has tried its claim, so the parent knows when to
    // look.
    int ready[2];
    ASSERT_EQ (::pipe (ready), 0);
    const auto child = ::fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        // The child claims through a connection of its own and is killed holding it.
        ConversionLibrary library (folder);
        // Sends '1' only if the child's own connection got the claim.
        const char claimed = library.claim (key, "child") == ConversionLibrary::Claim::claimed ? '1' : '0';
        // Waits until killed; the exit is never reached in the test's run.
        [[maybe_unused]] const auto written = ::write (ready[1], &claimed, 1);
        ::pause();
        ::_exit (1);
    }

    char claimed = 0;
    // Blocks until the child has claimed.
    ASSERT_EQ (::read (ready[0], &claimed, 1), 1);
    ::close (ready[0]);
    ::close (ready[1]);
    EXPECT_EQ (claimed, '1');

    ConversionLibrary mine (folder);
    // While the child lives, its claim holds.
    EXPECT_EQ (mine.claim (key, "mine"), ConversionLibrary::Claim::heldElsewhere);
    ::kill (child, SIGKILL);
    int status = 0;
    ::waitpid (child, &status, 0);

    // Right after the kill, without lowering the claim lifetime as the test above does, the dead
    // process's claim is taken over.
    EXPECT_EQ (mine.claim (key, "mine"), ConversionLibrary::Claim::claimed);
}
#endif
} // namespace
