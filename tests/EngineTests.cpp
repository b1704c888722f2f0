/*
 * Tests the audio processor against a local service fixture and a simulated offline host that owns
 * the processor, covering render, analysis, dropped-file and calibration work. The Engine fixture
 * signs in, creates a folder and loads the voice list. Each test builds a host with makeHost and
 * calls chooseVoice before rendering or analysing. It then waits on the processor's atomic flags
 * and checks the status, the service's request journal and the log. Conversions run off the
 * calling thread, so a render returns while the job is still converting. actAsTimerUntilConverted
 * then plays the editor's part and asks the host for the follow-up pass that serves the result.
 */
#include "helpers/AudioFixtures.h"
#include "helpers/ServiceFixture.h"

#include "engine/LumvarellaAudioProcessor.h"
#include "service/AudioFiles.h"
#include "service/VoiceCatalogue.h"
#include "storage/DataFolder.h"
#include "simulatedhost/SimulatedAudioSuiteHost.h"

#include <thread>

using namespace lumvarella;

namespace
{
using test::waitFor;

/** A processor on the local service, driven by a simulated offline host. */
class Engine : public test::ServiceFixture
{
protected:
    void SetUp() override
    {
        // The base setup runs first because signing in, loading voices and marking the log all go
        // through the service and client it provides.
        ServiceFixture::SetUp();
        // The folder id is kept so chooseVoice can give it to every processor a test builds.
        folder = signInWithFolder();
        voices = loadVoices (client->getAllVoices());
        // The mark is placed after setup's own sign-in and voice loading.
        markLog();
    }

    void TearDown() override
    {
        // The host owns the processor made by makeHost, so this reset destroys both before the
        // base teardown runs.
        host.reset();
        ServiceFixture::TearDown();
    }

    /** A host over a track of a tone, the whole track selected. */
    LumvarellaAudioProcessor& makeHost (juce::AudioBuffer<float> track, double sampleRate = 48000.0)
    {
        // The reference is taken before ownership moves into the host. It stays valid only while
        // this host lives, and a later makeHost call destroys the previous processor.
        auto owned = std::make_unique<LumvarellaAudioProcessor> (sharedClient());
        auto& processor = *owned;
        host = std::make_unique<SimulatedAudioSuiteHost> (std::move (owned), std::move (track), sampleRate);
        return processor;
    }

    // Each processor gets its own client on the same endpoints with quick retries, carrying the
    // fixture client's session so it acts as the same signed-in user.
    std::shared_ptr<ServiceClient> sharedClient()
    {
        auto shared = std::make_shared<ServiceClient> (service->getEndpoints(), quickRetries);
        shared->setSession (test::sharedSignIn (*client));
        return shared;
    }

    // The voice must have at least one accent, because the first one is always chosen.
    void chooseVoice (LumvarellaAudioProcessor& processor, const Voice& voice, int pitch = 0)
    {
        processor.setVoiceId (voice.id);
        processor.setVoiceName (voice.name);
        processor.setAccentId (voice.accents.front().id);
        processor.setFolderId (folder);
        processor.setPitchCorrection (pitch);
    }

    /** What the editor's timer does until the conversion has been served. */
    void actAsTimerUntilConverted (LumvarellaAudioProcessor& processor)
    {
        // The finished flag alone is not enough: the job may still hold the processor, so the wait
        // also requires it to be no longer busy.
        ASSERT_TRUE (waitFor ([&] { return processor.conversionFinished.load() && ! processor.conversionBusy.load(); }));

        // The exchange clears the request so it is acted on once. The pending passes then run
        // here, so a host that rendered once counts two renders afterwards.
        if (processor.rerenderRequested.exchange (false))
        {
            processor.requestRerender();
            host->runPendingPasses();
        }
    }

    // The match is on a prefix, so "POST /api/recordings" also counts any longer path that starts
    // with it.
    int countRequests (const juce::String& prefix) const
    {
        int count = 0;
        for (const auto& line : service->getRequestLines())
            count += line.startsWith (prefix) ? 1 : 0;
        return count;
    }

    juce::String folder;
    std::vector<Voice> voices;
    std::unique_ptr<SimulatedAudioSuiteHost> host;
};

// The first render starts the job and leaves the audio as it was. The second render, asked for
// once the job is done, writes the converted audio from sample 0, and both renders share one
// order.
TEST_F (Engine, TwoRendersConvertOnceAndServeTheSecondFromItsFirstSample)
{
    auto& processor = makeHost (test::makeTone (2, 48000.0, 1.0, 220.0));
    chooseVoice (processor, voices.front());
    const auto original = host->getTrack();

    host->render();
    // Status is still converting when render returns, because the job runs in the background.
    EXPECT_EQ (processor.getServiceClient().getStatus().getCode(), ConversionStatus::converting);

    // The first render passes the selection through unchanged.
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (juce::FloatVectorOperations::findMaximum (host->getTrack().getReadPointer (c), 48000),
                   juce::FloatVectorOperations::findMaximum (original.getReadPointer (c), 48000));

    actAsTimerUntilConverted (processor);
    EXPECT_EQ (host->getRenderCount(), 2);
    EXPECT_EQ (processor.getServiceClient().getStatus().getCode(), ConversionStatus::idle);

    const auto converted = readAudioFile (juce::File (processor.getServiceClient().getConvertedFilePath())).audio;
    // One second at 48 kHz gives 48000 samples, the same length as the selection.
    ASSERT_EQ (converted.getNumSamples(), 48000);

    // Samples 0 and 47999 check that the served audio is aligned from the first sample to the
    // last.
    for (int c = 0; c < 2; ++c)
        for (int i : { 0, 1, 1000, 47999 })
            EXPECT_FLOAT_EQ (host->getTrack().getSample (c, i), converted.getSample (c, i)) << c << ":" << i;

    EXPECT_EQ (countRequests ("POST /api/v2/orders"), 1);

    // The key holds what the next render is compared against: 48000 samples, 2 channels, 48 kHz, a
    // hash of the unconverted track, and the voice.
    const auto key = processor.getConvertedKey();
    EXPECT_EQ (key.length, 48000);
    EXPECT_EQ (key.channels, 2);
    EXPECT_EQ (key.sampleRate, 48000.0);
    EXPECT_EQ (key.contentHash, computeContentHash (original, 48000.0));
    EXPECT_EQ (key.voiceId, voices.front().id);
    EXPECT_FALSE (processor.conversionBusy.load());
    EXPECT_FALSE (processor.rerenderRequested.load());

    const auto messages = readNewLogMessages();
    EXPECT_TRUE (messages.contains ("Render: reading 48000 samples, starting conversion."));
    EXPECT_TRUE (messages.contains ("Conversion ready - requesting re-render from host."));
    EXPECT_TRUE (messages.contains ("Render: reusing converted audio for this selection."));
}

// For each setting, a second render after a change must place a new order. The journal is cleared
// between the two conversions, so a count of one means the second render did not reuse the first
// result.
TEST_F (Engine, ChangedChoicesBetweenRendersStartANewConversion)
{
    // The voice case reads v[1], so the voice list needs at least two entries.
    const std::pair<const char*, std::function<void (LumvarellaAudioProcessor&, const std::vector<Voice>&)>> changes[] = {
        { "voice", [] (auto& p, auto& v) { p.setVoiceId (v[1].id); p.setAccentId (v[1].accents.front().id); } },
        { "accent", [] (auto& p, auto& v)
          {
              // The accent case switches to the first accent of the first voice that has several,
              // while the setup below starts that same voice on its second accent.
              for (const auto& voice : v)
                  if (voice.accents.size() > 1)
                  {
                      p.setVoiceId (voice.id);
                      p.setAccentId (voice.accents.front().id);
                      return;
                  }
          } },
        { "pitch", [] (auto& p, auto&) { p.setPitchCorrection (3); } },
        { "calibration flag", [] (auto& p, auto&) { p.setUseCalibration (false); } },
    };

    for (const auto& [name, change] : changes)
    {
        SCOPED_TRACE (name);
        auto& processor = makeHost (test::makeTone (1, 48000.0, 0.3, 300.0));
        // This picks the same voice the accent lambda will find, so only the accent differs
        // between the two renders.
        const auto accentCase = juce::String (name) == "accent";
        const auto& start = accentCase ? *std::find_if (voices.begin(), voices.end(), [] (auto& v) { return v.accents.size() > 1; })
                                       : voices.front();
        chooseVoice (processor, start);

        if (accentCase)
            processor.setAccentId (start.accents[1].id);

        // With an empty calibration id, the flag is true only in the case that later sets it to
        // false, so each case changes exactly one setting.
        processor.setCalibrationId (juce::String());
        processor.setUseCalibration (juce::String (name) == "calibration flag");

        host->render();
        actAsTimerUntilConverted (processor);
        // The journal is cleared after the first conversion, so the count below sees only the
        // second render's requests.
        service->clearJournal();

        change (processor, voices);
        host->render();
        actAsTimerUntilConverted (processor);

        EXPECT_EQ (countRequests ("POST /api/v2/orders"), 1);
        // The processor is destroyed before the next case builds its own.
        host.reset();
    }
}

// A selection over the length limit, or no voice at all, sets a failed status and log line without
// sending anything.
TEST_F (Engine, SelectionLimitsAndMissingVoiceFailBeforeAnyRequest)
{
    // At 100 Hz, 180010 samples is 1800.1 s, just past the 30-minute limit of 1800 s.
    struct Case { const char* name; int samples; bool chooseAVoice; const char* status; const char* logLine; };
    const Case cases[] = {
        { "1800.1 s", 180010, true, "Selection is too long to convert (limit 30 minutes)", "Render: selection of 1800.1s exceeds the limit." },
        { "no voice", 1000, false, "No voice selected", "Render: no voice selected, skipping conversion." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& processor = makeHost (juce::AudioBuffer<float> (1, c.samples), 100.0);   // 100 Hz keeps 30 minutes small
        if (c.chooseAVoice)
            chooseVoice (processor, voices.front());

        service->clearJournal();
        host->render();

        EXPECT_EQ (processor.getServiceClient().getStatus().getCode(), ConversionStatus::failed);
        EXPECT_EQ (processor.getServiceClient().getStatus().getMessage(), c.status);
        EXPECT_TRUE (readLogMessages().contains (c.logLine));
        // An empty journal shows the failure came before any network call.
        EXPECT_TRUE (service->getRequestLines().isEmpty());
        host.reset();
    }
}

// At 100 Hz, 1800 s is exactly 180000 samples, so this is accepted. The upload fault then ends the
// job at its first request, which keeps the test short.
TEST_F (Engine, ThirtyMinutesExactlyIsAccepted)
{
    auto& processor = makeHost (test::makeTone (1, 100.0, 1800.0, 10.0), 100.0);
    chooseVoice (processor, voices.front());
    service->addFault ("POST", "/api/recordings", 500, "{}");

    host->render();
    ASSERT_TRUE (waitFor ([&] { return processor.conversionFinished.load(); }));

    // This log line shows the length check passed and reading began.
    EXPECT_TRUE (readLogMessages().contains ("Render: reading 180000 samples, starting conversion."));
    EXPECT_EQ (processor.getServiceClient().getStatus().getMessage(), "Failed to upload audio");
    EXPECT_TRUE (readLogMessages().contains ("Conversion produced no audio - Failed to upload audio"));
}

// The 1000-sample selection from 5000 is read in deliveries of at most 400 samples, so the host is
// asked at 5000, 5400 and 5800 (400 + 400 + 200).
TEST_F (Engine, ReadsLoopUntilTheHostHasDeliveredEverything)
{
    auto& processor = makeHost (test::makeTone (2, 48000.0, 7000.0 / 48000.0, 440.0));
    host->setSelection (5000, 6000);
    host->setMaxSamplesPerDelivery (400);
    host->setWindowSize (1000);
    host->render();    // no voice: the pass stops after installing the reader

    auto& reader = host->getHostProcessor();
    EXPECT_EQ (reader.numChannels, 2u);
    EXPECT_EQ (reader.lengthInSamples, 1000);

    // The reader stays set only during a render; read through it directly.
    juce::AudioBuffer<float> read (2, 1000);
    // Only the requests made by this read are compared, not those of the render pass.
    const auto before = host->getAudioRequests().size();
    reader.read (&read, 0, 1000, 0, true, true);

    const std::vector<juce::int64> asked (host->getAudioRequests().begin() + (long) before, host->getAudioRequests().end());
    EXPECT_EQ (asked, (std::vector<juce::int64> { 5000, 5400, 5800 }));

    // Samples 399 and 400 sit on each side of the first delivery boundary.
    for (int i : { 0, 399, 400, 999 })
        EXPECT_FLOAT_EQ (read.getSample (1, i), host->getTrack().getSample (1, 5000 + i));

    EXPECT_EQ (processor.getRandomAudioReader(), nullptr);
}

// A dropped file of 2 s at 44.1 kHz gives 88200 samples. The result keeps 44.1 kHz even though the
// host runs at 48 kHz.
TEST_F (Engine, DroppedFileConvertsAtItsOwnRate)
{
    auto& processor = makeHost (juce::AudioBuffer<float> (2, 100));
    chooseVoice (processor, voices.front());

    const auto dropped = juce::File (writeTemporaryWav (test::makeTone (1, 44100.0, 2.0, 330.0), 44100.0));
    processor.processDroppedFile (dropped);

    ASSERT_TRUE (waitFor ([&] { return processor.droppedResultReady.load(); }));

    const auto result = juce::File (processor.getDroppedResultPath());
    const auto contents = readAudioFile (result);
    EXPECT_EQ (contents.audio.getNumSamples(), 88200);
    EXPECT_EQ (contents.sampleRate, 44100.0);
    EXPECT_TRUE (readLogMessages().contains ("Loaded dropped file: " + dropped.getFullPathName() + " (88200 samples)"));
    // A dropped file's result does not ask the host for another render.
    EXPECT_FALSE (processor.rerenderRequested.load());
}

// A cancel in the moment between the end of a conversion and its result being
// served or shown still wins: nothing of it is served.
TEST_F (Engine, ACancelAfterTheFinishButBeforeTheResultIsUsedWins)
{
    // Both flags together mean the result is ready but not yet served, which is the window the
    // cancel lands in.
    auto& processor = makeHost (test::makeTone (2, 48000.0, 0.5, 220.0));
    chooseVoice (processor, voices.front());

    host->render();
    ASSERT_TRUE (waitFor ([&] { return processor.conversionFinished.load() && processor.rerenderRequested.load(); }));

    processor.cancelConversion();

    // The cancel withdraws the re-render request and resets the converted key, so no later pass
    // can serve the result.
    EXPECT_FALSE (processor.rerenderRequested.load());
    EXPECT_TRUE (processor.getConvertedKey().voiceId.isEmpty());
    EXPECT_EQ (processor.getServiceClient().getStatus().getCode(), ConversionStatus::idle);
    EXPECT_EQ (processor.getServiceClient().getStatus().getMessage(), "Conversion cancelled");

    const auto dropped = juce::File (writeTemporaryWav (test::makeTone (1, 44100.0, 0.5, 330.0), 44100.0));
    processor.processDroppedFile (dropped);
    // The same rule holds for a dropped file whose result is ready but not yet taken.
    ASSERT_TRUE (waitFor ([&] { return processor.conversionFinished.load() && processor.droppedResultReady.load(); }));

    processor.cancelConversion();
    EXPECT_FALSE (processor.takeBackgroundResults().droppedResultPath.isNotEmpty()) << "nothing for the mini player";
    EXPECT_EQ (processor.getServiceClient().getStatus().getMessage(), "Conversion cancelled");
}

// Minutes of audio take a while to decode: the drop returns at once, and the
// window says what happens meanwhile.
TEST_F (Engine, ADroppedFileIsReadOnTheJobsThread)
{
    // While the lock is held, processDroppedFile still returns with the status showing it is
    // reading. That can only happen if the decode runs on another thread.
    auto& processor = makeHost (juce::AudioBuffer<float> (2, 100));
    chooseVoice (processor, voices.front());
    const auto dropped = juce::File (writeTemporaryWav (test::makeTone (1, 44100.0, 0.5, 330.0), 44100.0));

    {
        // Reading ends by storing the file's rate under this lock: held here, no read can have ended.
        const auto held = processor.holdConvertedAudioLock();
        processor.processDroppedFile (dropped);

        EXPECT_EQ (processor.getServiceClient().getStatus().getCode(), ConversionStatus::converting);
        EXPECT_EQ (processor.getServiceClient().getStatus().getMessage(), "Reading file");
    }

    ASSERT_TRUE (waitFor ([&] { return processor.droppedResultReady.load(); }));
}

// The calibration refresh is requested even when the upload fails. A failed status and message
// tell the window the upload did not succeed.
TEST_F (Engine, AFailedCalibrationUploadIsAFailureTheWindowShows)
{
    auto& processor = makeHost (test::makeTone (1, 48000.0, 0.5, 200.0));
    processor.setCalibrationName ("Booth, evening");
    processor.calibrationUploadPending = true;
    service->addFault ("POST", "/api/calibration", 500, R"({"detail": "Storage is full."})");

    host->analyze();

    ASSERT_TRUE (waitFor ([&] { return processor.calibrationsRefreshRequested.load(); }));
    EXPECT_FALSE (processor.calibrationUploadSucceeded.load());
    EXPECT_EQ (processor.getServiceClient().getStatus().getCode(), ConversionStatus::failed);
    EXPECT_EQ (processor.getServiceClient().getStatus().getMessage(), "Calibration upload failed");
}

// An analysis with calibrationUploadPending set uploads the selection as a calibration under the
// given name and clears the flag.
TEST_F (Engine, ArmedAnalysisUploadsACalibration)
{
    auto& processor = makeHost (test::makeTone (1, 48000.0, 0.5, 200.0));
    processor.setCalibrationName ("Booth, evening");
    processor.calibrationUploadPending = true;

    host->analyze();

    ASSERT_TRUE (waitFor ([&] { return processor.calibrationsRefreshRequested.load(); }));
    EXPECT_FALSE (processor.calibrationUploadPending.load());
    EXPECT_FALSE (processor.conversionBusy.load());

    processor.requestCalibrations();
    ASSERT_TRUE (waitFor ([&] { return processor.calibrationsReady.load(); }));

    juce::var listing;
    // takeCalibrations hands the listing over once; a second call finds nothing new.
    EXPECT_TRUE (processor.takeCalibrations (listing));
    EXPECT_FALSE (processor.takeCalibrations (listing));
    EXPECT_EQ (toNamedItems (listing["list"]).back().name, "Booth, evening");
}

TEST_F (Engine, DestroyingTheProcessorWhilePollingReturnsSoon)
{
    // The service answers the conversions poll with an empty list, so the job keeps polling until
    // the processor is destroyed.
    service->addFault ("GET", "/api/recordings/conversions", 200, "{\"list\": []}", {}, 1000);

    auto owned = std::make_unique<LumvarellaAudioProcessor> (sharedClient());
    auto& processor = *owned;
    auto* finished = &processor.conversionFinished;
    juce::ignoreUnused (finished);

    chooseVoice (processor, voices.front());
    processor.processDroppedFile (juce::File (writeTemporaryWav (test::makeTone (1, 16000.0, 0.2, 300.0), 16000.0)));
    ASSERT_TRUE (waitFor ([&] { return countRequests ("GET /api/recordings/conversions") > 0; }));

    // Destroying the processor mid-poll must stop the job within two seconds and log the
    // cancellation.
    const auto start = juce::Time::getMillisecondCounter();
    owned.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 2000u);
    EXPECT_TRUE (readLogMessages().contains ("Conversion polling cancelled by user."));
}

// Changing the calibration while a job runs makes the job's result unusable. Nothing is served,
// the key stays default, and the status asks for another render.
TEST_F (Engine, ACalibrationChangedWhileConvertingIsNeverServedWithTheOldResult)
{
    const auto upload = [&] (const char* name)
    {
        return client->uploadCalibrationFile (writeTemporaryWav (test::makeTone (1, 16000.0, 0.3, 250.0), 16000.0), name);
    };
    // Both calibrations are uploaded through the fixture's own client before any processor exists.
    const auto first = upload ("first"), second = upload ("second");
    ASSERT_TRUE (first.isNotEmpty() && second.isNotEmpty());

    // The order waits, so the user has time to choose another calibration while the job runs.
    service->addFault (juce::JSON::parse (R"({"method": "POST", "path": "/api/v2/orders", "delay_ms": 800})"));

    auto& processor = makeHost (test::makeTone (1, 48000.0, 0.5, 220.0));
    chooseVoice (processor, voices.front());
    processor.setUseCalibration (true);
    processor.setCalibrationId (first);

    host->render();
    // A seen upload means the job is underway and will use the first calibration.
    ASSERT_TRUE (waitFor ([&] { return countRequests ("POST /api/recordings") > 0; }));
    processor.setCalibrationId (second);

    ASSERT_TRUE (waitFor ([&] { return processor.conversionFinished.load() && ! processor.conversionBusy.load(); }));
    EXPECT_FALSE (processor.rerenderRequested.load());
    EXPECT_EQ (processor.getConvertedKey(), ConversionKey());
    EXPECT_EQ (processor.getServiceClient().getStatus().getMessage(), "Settings changed during the conversion: render again");
}

// A job that finishes in the middle of a pass does not change the rest of that pass. Only the next
// pass, asked for by the timer, serves converted audio.
TEST_F (Engine, AJobFinishingDuringAPassIsServedFromTheNextPassOnly)
{
    const auto track = test::makeTone (1, 48000.0, 0.5, 220.0);
    auto& processor = makeHost (track);
    chooseVoice (processor, voices.front());

    host->render();
    ASSERT_TRUE (waitFor ([&] { return processor.conversionFinished.load() && ! processor.conversionBusy.load(); }));

    // More blocks of the pass that started the job: they keep the selection's own audio.
    juce::AudioBuffer<float> block (1, 1024);
    // The block is filled from track offset 1024 as the host would send it, and every 97th sample
    // must come back unchanged.
    block.copyFrom (0, 0, track, 0, 1024, 1024);
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);

    for (int i = 0; i < 1024; i += 97)
        ASSERT_EQ (block.getSample (0, i), track.getSample (0, 1024 + i)) << "sample " << i;

    actAsTimerUntilConverted (processor);
    EXPECT_EQ (host->getRenderCount(), 2);
    // After the second pass, sample 100 holds converted audio, so it differs from the tone.
    EXPECT_NE (host->getTrack().getSample (0, 100), track.getSample (0, 100));
}

// An instance whose window was never opened, or that has no voice: its
// analysis sends nothing, writes nothing and leaves the selection as it was.
TEST_F (Engine, AnAnalysisWithoutAnAccountOrAVoiceSendsAndWritesNothing)
{
    // One case uses a client with no session, the other a signed-in client with no voice. Both
    // must produce no requests, no new .wav file and the same log message.
    struct Case { const char* name; bool signedIn, voiceChosen; };
    const Case cases[] = { { "never signed in", false, true }, { "no voice", true, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        service->clearJournal();
        markLog();

        // Without setSession this client was never signed in.
        auto instanceClient = c.signedIn ? sharedClient() : std::make_shared<ServiceClient> (service->getEndpoints(), quickRetries);
        auto owned = std::make_unique<LumvarellaAudioProcessor> (instanceClient);
        auto& processor = *owned;

        if (c.voiceChosen)
            chooseVoice (processor, voices.front());

        const auto track = test::makeTone (1, 48000.0, 0.2, 220.0);
        host = std::make_unique<SimulatedAudioSuiteHost> (std::move (owned), track, 48000.0);
        // Only .wav files directly in the data folder are counted, not those in subfolders.
        const auto filesBefore = getDataFolder().findChildFiles (juce::File::findFiles, false, "*.wav").size();

        host->analyze();
        host->render();
        ASSERT_TRUE (waitFor ([&] { return processor.conversionFinished.load() && ! processor.conversionBusy.load(); }));

        EXPECT_TRUE (service->getRequestLines().isEmpty());
        EXPECT_EQ (getDataFolder().findChildFiles (juce::File::findFiles, false, "*.wav").size(), filesBefore);
        EXPECT_TRUE (readNewLogMessages().contains ("Sign in and choose a voice in the plug-in window first"));
        host.reset();
    }
}

// A mono selection that is analysed is converted as mono, and the render that follows reuses it
// without placing a second order.
TEST_F (Engine, AnAnalysedMonoSelectionIsUploadedMonoAndOrderedOnce)
{
    auto& processor = makeHost (test::makeTone (1, 48000.0, 0.5, 220.0));
    chooseVoice (processor, voices.front());

    // Two output channels before any render shows that the mono result comes from the selection,
    // not from the output layout.
    ASSERT_EQ (processor.getTotalNumOutputChannels(), 2);    // no render has set the output bus yet

    host->analyze();
    ASSERT_TRUE (waitFor ([&] { return processor.conversionFinished.load() && ! processor.conversionBusy.load(); }));
    EXPECT_EQ (readAudioFile (juce::File (processor.getServiceClient().getConvertedFilePath())).audio.getNumChannels(), 1);

    host->render();
    EXPECT_EQ (countRequests ("POST /api/v2/orders"), 1);
}

// Replacing the host's processor clears the reader an analysis left behind, and the interface as
// well.
TEST_F (Engine, AGoneHostProcessorLeavesNoReaderBehind)
{
    auto& processor = makeHost (test::makeTone (1, 48000.0, 0.2, 220.0));
    processor.calibrationUploadPending = true;
    processor.setCalibrationName ("booth");
    host->analyze();
    ASSERT_TRUE (waitFor ([&] { return ! processor.conversionBusy.load(); }));
    ASSERT_NE (processor.getRandomAudioReader(), nullptr);   // an analysis leaves it for the render that follows

    host->renewHostProcessor();
    EXPECT_EQ (processor.getRandomAudioReader(), nullptr);
    EXPECT_EQ (processor.getEnhancedAudioSuiteInterface(), nullptr);
}

// An allocation failure while reading is turned into a failed status with a memory message, and
// the processor is released. analysisFinished is called directly, with no host.
TEST_F (Engine, WorkThatThrowsBecomesAFailureAndFreesTheProcessor)
{
    /** A selection whose every read fails to allocate. */
    struct ThrowingReader : juce::AudioFormatReader
    {
        ThrowingReader() : juce::AudioFormatReader (nullptr, "throwing")
        {
            sampleRate = 48000.0;
            bitsPerSample = 32;
            lengthInSamples = 48000;
            numChannels = 1;
            usesFloatingPointData = true;
        }

        bool readSamples (int* const*, int, int, juce::int64, int) override    { throw std::bad_alloc(); }
    };

    ThrowingReader reader;
    LumvarellaAudioProcessor processor (sharedClient());
    chooseVoice (processor, voices.front());
    processor.setRandomAudioReader (&reader);

    processor.analysisFinished();

    EXPECT_EQ (processor.getServiceClient().getStatus().getCode(), ConversionStatus::failed);
    EXPECT_EQ (processor.getServiceClient().getStatus().getMessage(), "Not enough memory to convert this audio");
    EXPECT_FALSE (processor.conversionBusy.load());
    // The pointer is cleared before the test ends, because the reader is a local.
    processor.setRandomAudioReader (nullptr);
}

// A second drop while the earlier job is released but has not yet reported finishing is refused,
// and the status must not show a conversion running.
TEST_F (Engine, AStartThatIsRefusedLeavesNoConversionShownAsRunning)
{
    LumvarellaAudioProcessor processor (sharedClient());
    chooseVoice (processor, voices.front());
    const auto dropped = juce::File (writeTemporaryWav (test::makeTone (1, 16000.0, 0.2, 300.0), 16000.0));

    processor.processDroppedFile (dropped);
    ASSERT_TRUE (waitFor ([&] { return processor.conversionFinished.load() && ! processor.conversionBusy.load(); }));

    // The moment between a job releasing the processor and saying it has finished.
    processor.conversionFinished = false;
    processor.processDroppedFile (dropped);

    EXPECT_NE (processor.getServiceClient().getStatus().getCode(), ConversionStatus::converting);
    EXPECT_FALSE (processor.conversionBusy.load());
    // The flag is put back to the value the finished job left.
    processor.conversionFinished = true;
}

} // namespace
