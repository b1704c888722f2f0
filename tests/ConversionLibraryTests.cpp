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

using namespace lumvarella;

namespace
{
using test::waitFor;

/** What a window's user has chosen, as indexes into the service's listings. */
struct Choices
{
    size_t voice = 0, accent = 0, calibration = 0;
    int pitch = 0;
    bool useCalibration = true;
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
        service->clearJournal();
        markLog();
    }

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
        auto instanceClient = std::make_shared<ServiceClient> (service->getEndpoints(), quickRetries);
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

        return std::make_unique<SimulatedAudioSuiteHost> (std::move (processor), std::move (track), 48000.0);
    }

    static LumvarellaAudioProcessor& processorOf (SimulatedAudioSuiteHost& host)
    {
        return static_cast<LumvarellaAudioProcessor&> (host.getProcessor());
    }

    /** A render, then what the window's timer does until the result has been served. */
    static void renderUntilServed (SimulatedAudioSuiteHost& host)
    {
        auto& processor = processorOf (host);
        host.render();
        ASSERT_TRUE (waitFor ([&] { return processor.conversionFinished.load() && ! processor.conversionBusy.load(); }));

        if (processor.takeBackgroundResults().rerenderRequested)
            host.runPendingPasses();
    }

    int countRequests (const juce::String& prefix) const
    {
        int count = 0;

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
        EXPECT_EQ (host->getRenderCount(), 2);
        return juce::File (processorOf (*host).getServiceClient().getConvertedFilePath());
    }

    static ConversionLibrary& library()     { return ConversionLibrary::getShared(); }

    static juce::AudioBuffer<float> speechLike()
    {
        auto track = test::makeTone (2, 48000.0, 0.5, 220.0);
        track.addFrom (1, 0, test::makeTone (1, 48000.0, 0.5, 330.0, 0.2f), 0, 0, track.getNumSamples());
        return track;
    }

    juce::String folder;
    std::vector<Voice> voices;
    std::vector<NamedItem> calibrations;
};

TEST_F (ConversionLibraryTest, TheSameSelectionAndChoicesAreOrderedOnceAcrossInstancesAndRestarts)
{
    const auto track = speechLike();
    const auto converted = convertOnce (track);
    ASSERT_TRUE (converted.existsAsFile());
    EXPECT_EQ (countUploads(), 1);
    EXPECT_EQ (countOrders(), 1);
    markLog();

    // Another instance (another track, a reopened session, a restarted host) over the same home.
    auto host = makeHost (track, {});
    auto& processor = processorOf (*host);
    host->render();
    EXPECT_EQ (processor.getServiceClient().getStatus().get().message, LumvarellaAudioProcessor::reuseMessage);
    ASSERT_TRUE (processor.takeBackgroundResults().rerenderRequested);
    host->runPendingPasses();

    EXPECT_EQ (countUploads(), 1) << "nothing uploaded again";
    EXPECT_EQ (countOrders(), 1) << "nothing ordered again";
    EXPECT_EQ (host->getRenderCount(), 2) << "served on a second render, as a finished conversion is";
    EXPECT_TRUE (processor.isShowingReusedConversion());
    EXPECT_TRUE (readNewLogMessages().contains (LumvarellaAudioProcessor::reuseMessage));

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

    const auto accentful = (size_t) std::distance (voices.begin(), std::find_if (voices.begin(), voices.end(),
                                                                                  [] (auto& v) { return v.accents.size() > 1; }));
    ASSERT_LT (accentful, voices.size());

    struct Change { const char* name; std::function<void (juce::AudioBuffer<float>&, Choices&)> apply; };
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

        auto changedTrack = track;
        Choices choices;

        // The accent case starts from its voice's first accent.
        if (juce::String (change.name) == "accent")
        {
            choices.voice = accentful;
            convertOnce (changedTrack, choices);
        }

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
              file.replaceWithData (bytes.getData(), bytes.getSize() / 2);
          } },
        { "altered",   [] (const juce::File& file)
          {
              juce::MemoryBlock bytes;
              file.loadFileAsData (bytes);
              static_cast<char*> (bytes.getData())[bytes.getSize() / 2 + 1] ^= 0x40;
              file.replaceWithData (bytes.getData(), bytes.getSize());
          } },
    };

    for (size_t index = 0; index < std::size (damages); ++index)
    {
        const auto& [name, damage] = damages[index];
        SCOPED_TRACE (name);
        auto track = speechLike();
        track.applyGain (0.5f + 0.1f * (float) index);     // a selection of its own

        const auto converted = convertOnce (track);
        const auto recordFile = converted.getSiblingFile (converted.getFileName() + ConversionLibrary::recordSuffix);
        ASSERT_TRUE (recordFile.existsAsFile());

        damage (converted);
        service->clearJournal();
        auto host = makeHost (track, {});
        renderUntilServed (*host);

        EXPECT_EQ (countOrders(), 1);
        EXPECT_FALSE (processorOf (*host).isShowingReusedConversion());
        EXPECT_FALSE (recordFile.existsAsFile()) << "the damaged one's record is dropped";
    }
}

TEST_F (ConversionLibraryTest, ConvertAgainOrdersAFreshTakeWhichIsTheOneFoundNext)
{
    const auto track = speechLike();
    const auto first = convertOnce (track);

    auto host = makeHost (track, {});
    auto& processor = processorOf (*host);
    renderUntilServed (*host);
    ASSERT_TRUE (processor.isShowingReusedConversion());
    ASSERT_EQ (countOrders(), 1);

    processor.convertAgain();
    EXPECT_FALSE (processor.isShowingReusedConversion());
    ASSERT_TRUE (host->runPendingPasses()) << "the host is asked to render again";
    ASSERT_TRUE (waitFor ([&] { return processor.conversionFinished.load() && ! processor.conversionBusy.load(); }));

    if (processor.takeBackgroundResults().rerenderRequested)
        host->runPendingPasses();

    EXPECT_EQ (countOrders(), 2);
    const juce::File second (processor.getServiceClient().getConvertedFilePath());
    EXPECT_NE (second, first);

    // The fresh take converted the original, not the reused result the host's selection showed.
    const auto records = library().list();
    ASSERT_EQ (records.size(), 2u);
    EXPECT_EQ (records[0].getKey(), records[1].getKey());

    // The next instance finds the fresh take.
    auto next = makeHost (track, {});
    renderUntilServed (*next);
    EXPECT_EQ (countOrders(), 2);
    EXPECT_TRUE (processorOf (*next).isShowingReusedConversion());
    EXPECT_TRUE (readNewLogMessages().contains ("Earlier conversion: " + second.getFullPathName()));
}

TEST_F (ConversionLibraryTest, ADroppedFileConvertedBeforeIsOfferedAgainAndConvertAgainOrdersAFreshTake)
{
    const auto file = getDataFolder().getSiblingFile ("dropped.wav");
    ASSERT_TRUE (writeWavFile (file, speechLike(), 48000.0));

    const auto dropAndWait = [&] (LumvarellaAudioProcessor& processor, const std::function<void()>& start)
    {
        start();
        EXPECT_TRUE (waitFor ([&] { return processor.droppedResultReady.load(); }));
        EXPECT_TRUE (waitFor ([&] { return processor.conversionFinished.load() && ! processor.conversionBusy.load(); }));
        return processor.takeBackgroundResults().droppedResultPath;
    };

    auto earlier = makeHost (juce::AudioBuffer<float> (1, 16), {});
    const auto first = dropAndWait (processorOf (*earlier), [&] { processorOf (*earlier).processDroppedFile (file); });
    EXPECT_EQ (countOrders(), 1);

    auto host = makeHost (juce::AudioBuffer<float> (1, 16), {});
    auto& processor = processorOf (*host);
    EXPECT_EQ (dropAndWait (processor, [&] { processor.processDroppedFile (file); }), first);
    EXPECT_EQ (countOrders(), 1);
    EXPECT_TRUE (processor.isShowingReusedConversion());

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
    static ConversionRecord makeRecord (const juce::String& fileName, juce::int64 createdMs = 1'700'000'000'000)
    {
        ConversionRecord record;
        record.contentHash = 0x0123456789abcdefull;
        record.length = 48000;
        record.channels = 2;
        record.sampleRate = 48000.0;
        record.voiceId = "voice-1";
        record.accentId = "accent-1";
        record.account = "user-1";
        record.fileName = fileName;
        record.audioChecksum = 0xfedcba9876543210ull;
        record.created = juce::Time (createdMs);
        return record;
    }

    juce::File folder = getDataFolder().getChildFile ("Conversions");
};

TEST_F (ConversionRecords, ARecordReadsBackWholeAndUnreadableOnesAreSkipped)
{
    ConversionLibrary library (folder);
    ASSERT_TRUE (library.add (makeRecord ("Anna_1.wav")));

    const auto readBack = ConversionRecord::fromJson (library.getRecordFile (makeRecord ("Anna_1.wav")).loadFileAsString());
    ASSERT_TRUE (readBack.has_value());
    EXPECT_EQ (readBack->getKey(), makeRecord ("Anna_1.wav").getKey());
    EXPECT_EQ (readBack->contentHash, 0x0123456789abcdefull) << "all 64 bits, not a double's 53";
    EXPECT_EQ (readBack->audioChecksum, 0xfedcba9876543210ull);
    EXPECT_EQ (readBack->created, juce::Time (1'700'000'000'000));

    const std::pair<const char*, const char*> unreadable[] = {
        { "Cut_1.wav",    "{\"contentHash\": \"0123456789abcdef\", \"length\": 48" },
        { "Empty_1.wav",  "" },
        { "Array_1.wav",  "[1, 2, 3]" },
        { "Escape_1.wav", nullptr },     // a record whose file lies outside the folder
        { "Text_1.wav",   nullptr },     // a length that is text
    };

    auto escaping = makeRecord ("Escape_1.wav").toVar();
    escaping.getDynamicObject()->setProperty ("file", "../credentials.txt");
    auto textLength = makeRecord ("Text_1.wav").toVar();
    textLength.getDynamicObject()->setProperty ("length", "48000");

    for (const auto& [name, text] : unreadable)
    {
        const auto body = text != nullptr ? juce::String (text)
                                          : juce::JSON::toString (juce::String (name) == "Escape_1.wav" ? escaping : textLength);
        folder.getChildFile (juce::String (name) + ConversionLibrary::recordSuffix).replaceWithText (body);
    }

    ConversionLibrary another (folder);
    const auto listed = another.list();
    ASSERT_EQ (listed.size(), 1u);
    EXPECT_EQ (listed[0].fileName, "Anna_1.wav");
    EXPECT_EQ (another.find (makeRecord ("x").getKey()).size(), 1u);
}

TEST_F (ConversionRecords, RecordsAddedByAnotherProcessAreFoundAfterAMissAndNewestFirst)
{
    ConversionLibrary mine (folder), theirs (folder);
    ASSERT_TRUE (mine.add (makeRecord ("Anna_1.wav", 1'700'000'000'000)));
    ASSERT_EQ (mine.find (makeRecord ("x").getKey()).size(), 1u);

    auto other = makeRecord ("Other_1.wav");
    other.voiceId = "voice-2";

    // The folder's time can be as coarse as a second.
    std::this_thread::sleep_for (std::chrono::milliseconds (1100));
    ASSERT_TRUE (theirs.add (other));
    ASSERT_TRUE (theirs.add (makeRecord ("Anna_2.wav", 1'700'000'100'000)));

    EXPECT_EQ (mine.find (other.getKey()).size(), 1u) << "a miss looks at the folder again";

    const auto found = mine.find (makeRecord ("x").getKey());
    ASSERT_EQ (found.size(), 2u);
    EXPECT_EQ (found[0].fileName, "Anna_2.wav");

    ASSERT_TRUE (mine.forget (found[0]));
    EXPECT_EQ (mine.find (makeRecord ("x").getKey()).size(), 1u);
    EXPECT_FALSE (folder.getChildFile ("Anna_2.wav.record.json").exists());
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.partial").size(), 0) << "no temporary file left";
}
} // namespace
