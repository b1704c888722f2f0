#include "helpers/AudioFixtures.h"
#include "helpers/ServiceFixture.h"

#include "service/AudioFiles.h"
#include "service/VoiceCatalogue.h"
#include "storage/DataFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

using namespace lumvarella;

namespace
{
class VoiceWorkflow : public test::ServiceFixture
{
protected:
    /** The first available voice of the catalogue with its first accent. */
    std::pair<Voice, juce::String> pickVoice()
    {
        // loadVoices keeps only voices with accents, so both front() calls hold whenever the
        // catalogue is not empty.
        const auto voices = loadVoices (client->getAllVoices());
        service->clearJournal();
        markLog();
        return { voices.front(), voices.front().accents.front().id };
    }

    // Only the cancelling test sets it, from another thread, hence atomic.
    std::atomic<bool> cancel { false };
};

/** A fault that answers every download with a tone of the given shape. */
juce::var answerDownloadsWith (int channels, double sampleRate, double seconds)
{
    // The tone goes through a temporary file only to obtain WAV bytes; the file is deleted once
    // read, and the bytes travel base64-encoded in the fault's body.
    const auto file = juce::File::createTempFile (".wav");
    writeWavFile (file, test::makeTone (channels, sampleRate, seconds, 300.0), sampleRate);
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    file.deleteFile();

    auto fault = new juce::DynamicObject();
    fault->setProperty ("method", "GET");
    fault->setProperty ("path", "/storage/*");
    fault->setProperty ("status", 200);
    fault->setProperty ("body_base64", juce::Base64::toBase64 (bytes.getData(), bytes.getSize()));
    return juce::var (fault);
}

TEST_F (VoiceWorkflow, ConvertsARecordingEndToEnd)
{
    const auto folder = signInWithFolder();
    const auto [voice, accent] = pickVoice();
    const auto input = test::makeTone (2, 44100.0, 1.5, 220.0);

    // Pitch correction 0; the result must keep the input's two channels and exact length.
    const auto converted = client->applyVoice (voice.id, voice.name, accent, folder, 44100.0, input, 0, false, cancel);

    EXPECT_EQ (client->getStatus().getCode(), ConversionStatus::done);
    EXPECT_EQ (client->getStatus().getMessage(), "");
    EXPECT_EQ (converted.getNumChannels(), 2);
    EXPECT_EQ (converted.getNumSamples(), input.getNumSamples());

    // Non-recursive, so only the upload's temporary WAV counts; it is named by 32 lowercase hex
    // digits.
    const auto temporaryWavs = getDataFolder().findChildFiles (juce::File::findFiles, false, "*.wav");
    ASSERT_EQ (temporaryWavs.size(), 1);
    EXPECT_TRUE (temporaryWavs[0].getFileNameWithoutExtension().containsOnly ("0123456789abcdef"));
    EXPECT_EQ (temporaryWavs[0].getFileNameWithoutExtension().length(), 32);

    const auto convertedFile = juce::File (client->getConvertedFilePath());
    EXPECT_TRUE (convertedFile.existsAsFile());
    EXPECT_EQ (convertedFile.getParentDirectory(), getDataFolder().getChildFile ("Conversions"));
    EXPECT_TRUE (convertedFile.getFileName().startsWith (voice.name + "_"));

    // The workflow's own lines, in order, among those of the exchanges.
    const auto expectedInOrder = test::lines ({
        "Starting voice application process for voice: " + voice.name + " with pitch correction: 0",
        "Uploading audio buffer...",
        "Audio buffer uploaded successfully, recording ID: ",
        "Order posted for voice ID: " + voice.id + " and accent ID: " + accent,
        "Found converted recording ID: ",
        "Voice application process completed." });

    // Each expected line is matched as a prefix, since recording ids vary, somewhere after the
    // previous match, so other lines may sit between but the order must hold. A missing line fails
    // alone and leaves searchFrom where it was.
    int searchFrom = 0;
    const auto messages = readNewLogMessages();
    for (const auto& expected : expectedInOrder)
    {
        int found = -1;
        for (int i = searchFrom; i < messages.size() && found < 0; ++i)
            if (messages[i].startsWith (expected))
                found = i;

        EXPECT_GE (found, 0) << expected;
        searchFrom = juce::jmax (searchFrom, found + 1);
    }
}

TEST_F (VoiceWorkflow, PitchCorrectionReallyShiftsThePitch)
{
    const auto folder = signInWithFolder();
    const auto [voice, accent] = pickVoice();
    const auto input = test::makeTone (1, 48000.0, 2.0, 220.0);

    const auto unshifted = client->applyVoice (voice.id, voice.name, accent, folder, 48000.0, input, 0, false, cancel);
    const auto shifted = client->applyVoice (voice.id, voice.name, accent, folder, 48000.0, input, 7, false, cancel);

    ASSERT_EQ (shifted.getNumSamples(), input.getNumSamples());
    ASSERT_EQ (shifted.getNumChannels(), 1);

    // Comparing with an unshifted run rather than 220 Hz isolates the correction: 7 semitones
    // means a ratio of 2^(7/12), about 1.498.
    const auto ratio = test::measureFrequency (shifted, 0, 48000.0) / test::measureFrequency (unshifted, 0, 48000.0);
    EXPECT_NEAR (ratio, std::pow (2.0, 7.0 / 12.0), 0.03);
}

TEST_F (VoiceWorkflow, FailuresEndWithTheirStatusMessage)
{
    using Arrange = std::function<void (test::StandInService&, const juce::String& voiceId)>;

    // One conversion with id 4242 for the chosen voice; the download fault's path
    // /storage/4242.wav follows from that id.
    const auto listConversion = [] (const juce::String& voiceId, const juce::String& stateAndError)
    {
        return "{\"list\": [{\"id\": 4242, \"voice_id\": \"" + voiceId + "\", " + stateAndError + "}]}";
    };

    struct Case
    {
        const char* name;
        Arrange arrange;
        const char* expectedMessage;
        // The request a failure at this step must prevent, or nullptr when no later request is
        // checked.
        const char* requestThatMustNotHappen;
    };

    const Case cases[] = {
        { "upload refused",
          [] (auto& s, auto&) { s.addFault ("POST", "/api/recordings", 500, "{\"detail\": \"disk full\"}"); },
          "Failed to upload audio", "POST /api/v2/orders" },
        { "order refused",
          [] (auto& s, auto&) { s.addFault ("POST", "/api/v2/orders", 402, "{\"detail\": \"Not enough credits\"}"); },
          "Not enough credits", "GET /api/recordings/conversions" },
        { "conversion reported as failed",
          [&] (auto& s, auto& v) { s.addFault ("GET", "/api/recordings/conversions", 200,
                                               listConversion (v, "\"state\": \"error\", \"error\": \"Bad audio\"")); },
          "Bad audio", "GET /storage/" },
        { "download never succeeds",
          [&] (auto& s, auto& v) { s.addFault ("GET", "/api/recordings/conversions", 200, listConversion (v, "\"state\": \"done\""));
                                   // Repeated maxDownloadAttempts times so every download attempt
                                   // gets the 404.
                                   s.addFault ("GET", "/storage/4242.wav", 404, "{}", {}, ServiceClient::maxDownloadAttempts); },
          "Failed to download converted audio", nullptr },
        { "answer at another rate and channel count",
          [] (auto& s, auto&) { s.addFault (answerDownloadsWith (2, 8000.0, 0.5)); },
          "The converted audio does not match the selection (8000 Hz 2 channels where 44100 Hz mono was sent)", nullptr },
        { "answer much shorter than what was sent",
          [] (auto& s, auto&) { s.addFault (answerDownloadsWith (1, 44100.0, 0.2)); },
          "The converted audio does not match the selection (0.200 s where 0.500 s was sent)", nullptr },
    };

    const auto folder = signInWithFolder();
    const auto [voice, accent] = pickVoice();
    const auto input = test::makeTone (1, 44100.0, 0.5, 300.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Status and journal are reset so each case's checks see only its own run.
        client->getStatus().becomeIdle();
        service->clearJournal();
        c.arrange (*service, voice.id);

        const auto result = client->applyVoice (voice.id, voice.name, accent, folder, 44100.0, input, 0, false, cancel);

        // A failed conversion returns an empty buffer, not the input.
        EXPECT_EQ (result.getNumSamples(), 0);
        EXPECT_EQ (result.getNumChannels(), 0);
        EXPECT_EQ (client->getStatus().getCode(), ConversionStatus::failed);
        EXPECT_EQ (client->getStatus().getMessage(), c.expectedMessage);

        if (c.requestThatMustNotHappen != nullptr)
        {
            for (const auto& line : service->getRequestLines())
            {
                EXPECT_FALSE (line.startsWith (c.requestThatMustNotHappen)) << line;
            }
        }
    }

    // Checked once after the loop, since the order failure is also logged with an "Order failed:"
    // prefix.
    EXPECT_TRUE (readLogMessages().contains ("Order failed: Not enough credits"));
}

TEST_F (VoiceWorkflow, SilentAudioIsRefusedByTheServiceWithItsReason)
{
    const auto folder = signInWithFolder();
    const auto [voice, accent] = pickVoice();

    // One second of zeros at 16 kHz; the service's reason for refusing it becomes the status
    // message.
    juce::AudioBuffer<float> silence (1, 16000);
    silence.clear();

    const auto result = client->applyVoice (voice.id, voice.name, accent, folder, 16000.0, silence, 0, false, cancel);

    EXPECT_EQ (result.getNumSamples(), 0);
    EXPECT_EQ (client->getStatus().getCode(), ConversionStatus::failed);
    EXPECT_EQ (client->getStatus().getMessage(), "The recording is empty or silent.");
}

TEST_F (VoiceWorkflow, CancellingDuringPollingReturnsToIdleSayingSo)
{
    const auto folder = signInWithFolder();
    const auto [voice, accent] = pickVoice();
    // Up to 1000 empty conversion lists keep the polling alive until the flag set after 600 ms
    // stops it.
    service->addFault ("GET", "/api/recordings/conversions", 200, "{\"list\": []}", {}, 1000);

    std::thread canceller ([this] { std::this_thread::sleep_for (std::chrono::milliseconds (600)); cancel = true; });
    const auto result = client->applyVoice (voice.id, voice.name, accent, folder, 44100.0,
                                            test::makeTone (1, 44100.0, 0.2, 300.0), 0, false, cancel);
    // Joined before the checks so the thread, which captures this, cannot outlive the fixture.
    canceller.join();

    EXPECT_EQ (result.getNumSamples(), 0);
    // Cancelling ends in idle, not failed, and both the polling and the overall cancellation are
    // logged.
    EXPECT_EQ (client->getStatus().getCode(), ConversionStatus::idle);
    EXPECT_EQ (client->getStatus().getMessage(), "Conversion cancelled");
    EXPECT_TRUE (readLogMessages().contains ("Conversion polling cancelled by user."));
    EXPECT_TRUE (readLogMessages().contains ("Conversion cancelled by user."));
}

TEST_F (VoiceWorkflow, TemporaryWavIsSixteenBitAtTheGivenRate)
{
    // 0.25 s at 44100 Hz gives 11025 frames; the file must be 16-bit WAV directly in the data
    // folder.
    const auto path = writeTemporaryWav (test::makeTone (2, 44100.0, 0.25, 440.0), 44100.0);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (path)));

    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->getFormatName(), "WAV file");
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->lengthInSamples, 11025);
    EXPECT_EQ (juce::File (path).getParentDirectory(), getDataFolder());
}
} // namespace
