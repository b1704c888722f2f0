/*
 * Tests for the real-time side of LumvarellaAudioProcessor: how processBlock serves a loaded
 * preview, what it does when the converted-audio lock is held, preview resampling, the defaults a
 * host sees, which setters drop converted audio, and which bus layouts are accepted. Each
 * RealtimeOutput test gets a new processor prepared at 48 kHz with 512-sample blocks and a service
 * client that cannot reach any endpoint. Previews are constant 0.25 WAV files, and each block
 * starts filled with a marker value, so any sample the processor leaves alone can be told apart
 * from preview audio and from silence. Free tests also cover computeContentHash and how the
 * offline host interface is withdrawn.
 */
#include "helpers/AudioFixtures.h"
#include "helpers/StandInService.h"
#include "helpers/TestEnvironment.h"

#include "engine/LumvarellaAudioProcessor.h"
#include "host/JUCE_EnhancedAudioSuite.h"
#include "simulatedhost/SimulatedAudioSuiteHost.h"
#include "service/AudioFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

using namespace lumvarella;

namespace
{
// A real-time instance: no reader, so processBlock only serves what is loaded.
class RealtimeOutput : public test::FreshHome
{
protected:
    // Sets up the base fixture before anything else, so the processor is built inside the fresh
    // environment.
    void SetUp() override
    {
        FreshHome::SetUp();
        // Endpoints that cannot be reached mean no test here can depend on a live service answer.
        processor = std::make_unique<LumvarellaAudioProcessor> (std::make_shared<ServiceClient> (test::unreachableEndpoints()));
        // The rate and block size are stored, then the same values are passed to prepareToPlay, so
        // getSampleRate and the preview's playback rate both read 48000.
        processor->setRateAndBufferSizeDetails (48000.0, 512);
        processor->prepareToPlay (48000.0, 512);
    }

    void TearDown() override
    {
        // The processor is destroyed before the base fixture's teardown, so it goes while the
        // environment it was created in still exists.
        processor.reset();
        FreshHome::TearDown();
    }

    /** Loads `samples` of a constant 0.25 as the preview. */
    void loadPreview (int channels, int samples, double rate = 48000.0)
    {
        // Each channel gets the same constant, so a mono file and a stereo file differ only in
        // channel count.
        juce::AudioBuffer<float> audio (channels, samples);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill (audio.getWritePointer (c), 0.25f, samples);

        // The audio goes through a temporary WAV file written at `rate`. A rate other than 48000
        // therefore reaches the processor as a file whose rate differs from the session's.
        processor->loadPreviewFile (juce::File (writeTemporaryWav (audio, rate)));
    }

    // Runs one stereo block prefilled with `fill` and returns it. A sample still reading `fill`
    // was not written by the processor. The default 0.9 differs from both the preview's 0.25 and
    // from silence. The MIDI buffer stays empty.
    juce::AudioBuffer<float> runBlock (int samples, float fill = 0.9f)
    {
        juce::AudioBuffer<float> block (2, samples);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), fill, samples);

        juce::MidiBuffer midi;
        processor->processBlock (block, midi);
        return block;
    }

    // Reset in TearDown and rebuilt in SetUp, so no preview or setting carries over from one test
    // to the next.
    std::unique_ptr<LumvarellaAudioProcessor> processor;
};

TEST_F (RealtimeOutput, BlockLargerThanTheRestGetsSilenceAfterItAndIdleStatus)
{
    loadPreview (2, 1000);
    // The client's status is begun before playback, so the idle code checked after the last block
    // shows that finishing the preview set it.
    processor->getServiceClient().getStatus().begin();

    // 600 of the preview's 1000 samples are played, so progress is 600 / 1000 = 0.6 and playback
    // continues.
    runBlock (600);
    EXPECT_NEAR (processor->getPreviewProgress(), 0.6f, 1.0e-6f);
    EXPECT_TRUE (processor->isPreviewPlaying());

    // Only 400 samples remain, so this 600-sample block gets preview audio at indices 0 to 399 and
    // zeros at 400 to 599 on both channels. It ends the preview.
    const auto last = runBlock (600);
    EXPECT_NEAR (last.getSample (0, 399), 0.25f, 1.0e-3f);
    EXPECT_EQ (last.getSample (0, 400), 0.0f);
    EXPECT_EQ (last.getSample (1, 599), 0.0f);
    EXPECT_EQ (processor->getServiceClient().getStatus().getCode(), ConversionStatus::idle);
    EXPECT_FALSE (processor->isPreviewPlaying());

    const auto after = runBlock (100);     // nothing left to serve: the block passes unchanged
    EXPECT_EQ (after.getSample (0, 0), 0.9f);
}

// A one-channel preview is written to both channels of the stereo block, not only to the first.
TEST_F (RealtimeOutput, AMonoPreviewPlaysOnEveryOutputChannel)
{
    loadPreview (1, 1000);
    const auto block = runBlock (100);
    EXPECT_NEAR (block.getSample (0, 50), 0.25f, 1.0e-3f);
    EXPECT_NEAR (block.getSample (1, 50), 0.25f, 1.0e-3f);
}

TEST_F (RealtimeOutput, BusyLockLeavesTheBlockExactlyAsItCame)
{
    loadPreview (2, 1000);

    juce::AudioBuffer<float> block;
    {
        // While `held` is alive the lock is taken, so processBlock cannot reach the converted
        // audio. Leaving the inner scope releases it.
        const auto held = processor->holdConvertedAudioLock();
        block = runBlock (256, 0.5f);
    }

    // Every sample of both channels still reads the 0.5 it was filled with: no preview audio and
    // no silence were written.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (block.getSample (c, i), 0.5f);

    // The blocked call also did not advance playback.
    EXPECT_EQ (processor->getPreviewProgress(), 0.0f);
}

TEST_F (RealtimeOutput, PreviewIsResampledOnlyWhenTheRatesDifferByMoreThanOneHertz)
{
    // Each case is (file rate, file length, expected length at 48 kHz). For 44100 Hz the expected
    // length is lround(44100 × 48000 / 44100) = 48000 samples. At an equal rate the 1000 samples
    // stay 1000.
    const std::tuple<double, int, int> cases[] = {
        { 44100.0, 44100, (int) std::lround (44100 * 48000.0 / 44100.0) },
        { 48000.0, 1000, 1000 },
    };

    for (const auto& [rate, samples, expected] : cases)
    {
        loadPreview (1, samples, rate);
        // Half of the expected length is played. Progress is then 0.5 only if the processor
        // measures the preview in its resampled length: 24000 / 48000 at 44.1 kHz, or 500 / 1000
        // at 48 kHz.
        runBlock (expected / 2);
        EXPECT_NEAR (processor->getPreviewProgress(), (float) (expected / 2) / (float) expected, 1.0e-6f) << rate;
        // Stopping resets progress and playback, so the next case starts from zero.
        processor->stopPreview();
        EXPECT_EQ (processor->getPreviewProgress(), 0.0f);
        EXPECT_FALSE (processor->isPreviewPlaying());
    }
}

// A processor that no host has configured reports a single default program, no tail, no MIDI,
// stereo in and out, no reader, no AudioSuite interface, and empty conversion settings.
TEST_F (RealtimeOutput, NewProcessorAnswersTheHostAsAPlainEffect)
{
    EXPECT_EQ (processor->getName(), "Lumvarella");
    EXPECT_EQ (processor->getNumPrograms(), 1);
    EXPECT_EQ (processor->getProgramName (0), "Default");
    EXPECT_EQ (processor->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor->acceptsMidi() || processor->producesMidi() || processor->isMidiEffect());
    EXPECT_EQ (processor->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor->getMainBusNumOutputChannels(), 2);
    EXPECT_EQ (processor->getRandomAudioReader(), nullptr);
    EXPECT_EQ (processor->getEnhancedAudioSuiteInterface(), nullptr);

    const auto settings = processor->getConversionSettings();
    EXPECT_TRUE (settings.voiceId.isEmpty() && settings.folderId.isEmpty());
    EXPECT_EQ (settings.pitchCorrection, 0);
    EXPECT_FALSE (settings.useCalibration);

    // With no AudioSuite interface, a rerender request cannot force a render. It only logs the
    // message checked next.
    startLog();
    processor->requestRerender();
    EXPECT_EQ (readLogMessages(), juce::StringArray ("Conversion ready but no AudioSuite interface - press Render again to apply it."));
}

TEST_F (RealtimeOutput, SettersThatChangeTheKeyDiscardTheConvertedAudio)
{
    using Setter = std::function<void (LumvarellaAudioProcessor&)>;
    // Each case is (label, setter, whether the loaded preview is dropped, expected log line or
    // nullptr for none). Voice id, accent id, pitch correction and calibration id drop it, even
    // when the voice id is set to the value it already had. Names, project id and folder id keep
    // it. Pitch correction and folder id log nothing.
    const std::tuple<const char*, Setter, bool, const char*> cases[] = {
        { "voice id, same as before", [] (auto& p) { p.setVoiceId (""); }, true, "Voice Id: " },
        { "accent id", [] (auto& p) { p.setAccentId ("a1"); }, true, "Accent Id: a1" },
        { "pitch correction", [] (auto& p) { p.setPitchCorrection (-2); }, true, nullptr },
        { "calibration id, empty", [] (auto& p) { p.setCalibrationId (""); }, true, "Calibration Id: " },
        { "voice name", [] (auto& p) { p.setVoiceName ("Anna"); }, false, "Voice name: Anna" },
        { "project id", [] (auto& p) { p.setProjectId ("501"); }, false, "Project Id: 501" },
        { "folder id", [] (auto& p) { p.setFolderId ("fld-1"); }, false, nullptr },
        { "calibration name", [] (auto& p) { p.setCalibrationName ("Booth"); }, false, "Calibration name: Booth" },
    };

    startLog();
    // A non-empty calibration id is set on the session first, so the final check can show that
    // setting an empty one cleared it.
    processor->getServiceClient().setCalibrationId ("cal-1");

    // Each case reloads the preview and marks the log, so both the playing state and the log lines
    // belong to that setter alone.
    for (const auto& [name, setter, discards, logLine] : cases)
    {
        SCOPED_TRACE (name);
        loadPreview (1, 1000);
        markLog();

        setter (*processor);

        // A setter that drops the converted audio also stops the preview.
        EXPECT_EQ (processor->isPreviewPlaying(), ! discards);
        const auto messages = readNewLogMessages();
        EXPECT_EQ (messages, logLine != nullptr ? juce::StringArray (logLine) : juce::StringArray());
    }

    // After all cases, the session's calibration id is cleared, and the folder id and pitch
    // correction are kept in the conversion settings.
    EXPECT_EQ (processor->getServiceClient().getSession().calibrationId, "");
    EXPECT_EQ (processor->getConversionSettings().folderId, "fld-1");
    EXPECT_EQ (processor->getConversionSettings().pitchCorrection, -2);
}

TEST_F (RealtimeOutput, LayoutsAreMonoOrStereoWithMatchingInput)
{
    using Set = juce::AudioChannelSet;
    // Each case is (input set, output set, expected answer). Only mono-to-mono and
    // stereo-to-stereo are accepted. A channel-count mismatch and a 5.0 layout are refused.
    const std::tuple<Set, Set, bool> cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::create5point0(), Set::create5point0(), false },
    };

    for (const auto& [input, output, supported] : cases)
    {
        // The layout holds one input bus and one output bus, the main pair the processor checks.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (input);
        layout.outputBuses.add (output);
        EXPECT_EQ (processor->checkBusesLayoutSupported (layout), supported) << output.getDescription();
    }
}

TEST (ContentHash, SamplesOneWordPerFiveMilliseconds)
{
    // An empty buffer hashes to a fixed constant, so a hash exists even when there is no audio to
    // sample.
    EXPECT_EQ (computeContentHash (juce::AudioBuffer<float> (), 48000.0), 0xCBF29CE484222325ull);

    // The tone is 0.1 s of stereo at 48 kHz. One word is sampled every 5 ms, which is a stride of
    // 48000 × 0.005 = 240 samples.
    auto a = test::makeTone (2, 48000.0, 0.1, 440.0);
    auto b = a;
    b.setSample (1, 100, 0.123f);             // between sampled positions (stride 240)
    EXPECT_EQ (computeContentHash (a, 48000.0), computeContentHash (b, 48000.0));

    b.setSample (1, 240, 0.123f);             // on one
    EXPECT_NE (computeContentHash (a, 48000.0), computeContentHash (b, 48000.0));
}
// Hashing through a reader must give the same value as hashing the buffer in memory, for many
// lengths and rates.
TEST (ContentHash, FromAReaderSliceBySliceEqualsFromTheWholeBuffer)
{
    // Each case is (length, rate passed to the hash). The cases include a length not divisible by
    // the stride, a rate of zero, a short 100-sample buffer, and 2^17 + 7 = 131079 samples at 96
    // kHz.
    const std::pair<int, double> cases[] = { { 100000, 48000.0 }, { 70001, 44100.0 }, { 1000, 0.0 },
                                             { 100, 48000.0 }, { (1 << 17) + 7, 96000.0 } };

    for (const auto& [samples, rate] : cases)
    {
        auto audio = test::makeTone (2, 48000.0, samples / 48000.0, 440.0);
        // A marker on the very last sample makes the reader comparison and the final check depend
        // on the tail being read.
        audio.setSample (1, samples - 1, 0.75f);

        // The writer lives only inside this block. Destroying it finishes writing the WAV into
        // wavBytes before a reader opens them.
        juce::MemoryBlock wavBytes;
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::MemoryOutputStream (wavBytes, false),
                                                                                  48000.0, 2, 32, {}, 0));
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::MemoryInputStream (wavBytes, false), true));
        ASSERT_NE (reader, nullptr);

        // Both hashes use the same rate argument, even though the file itself was written at 48
        // kHz.
        EXPECT_EQ (computeContentHash (*reader, audio.getNumSamples(), rate), computeContentHash (audio, rate))
            << samples << " samples at " << rate;
        // readWholeSelection must return the last sample of the selection, with the marker written
        // there.
        EXPECT_EQ (readWholeSelection (*reader, audio.getNumSamples()).getSample (1, samples - 1), 0.75f);
    }
}
// A host uninitialises a host processor and lets go of it; the processor
// must never call the host through it again.
TEST (OfflineHostInterface, IsWithdrawnWhenTheHostProcessorGoes)
{
    // The simulated host owns the processor and renders a 0.1 s stereo selection at 48 kHz.
    SimulatedAudioSuiteHost host (std::make_unique<LumvarellaAudioProcessor> (std::make_shared<ServiceClient>()),
                                  juce::AudioBuffer<float> (2, 4800), 48000.0);
    auto& processor = dynamic_cast<LumvarellaAudioProcessor&> (host.getProcessor());
    // The processor is given the host processor as its AudioSuite interface, so a rerender request
    // can reach the host.
    processor.setEnhancedAudioSuiteInterface (&host.getHostProcessor());

    // With the interface set, a rerender request forces exactly one render.
    processor.requestRerender();
    EXPECT_EQ (host.getForcedRenderCount(), 1);

    // Renewing the host processor must clear the processor's interface pointer. The next request
    // then forces no render, and the count stays at 1.
    host.renewHostProcessor();
    EXPECT_EQ (processor.getEnhancedAudioSuiteInterface(), nullptr);
    processor.requestRerender();
    EXPECT_EQ (host.getForcedRenderCount(), 1);
}
} // namespace
