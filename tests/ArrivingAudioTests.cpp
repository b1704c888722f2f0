#include "service/ArrivingAudio.h"

#include <gtest/gtest.h>

using namespace lumvarella;

namespace
{
/** The bytes of a file written by one of JUCE's writers: noise long enough
    to span several of the decoder's blocks. */
juce::MemoryBlock makeFileBytes (juce::AudioFormat& format, int channels, int bits, int frames = 200003)
{
    juce::AudioBuffer<float> noise (channels, frames);
    juce::Random random (7);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            noise.setSample (c, i, random.nextFloat() * 1.8f - 0.9f);

    juce::MemoryBlock bytes;
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::MemoryOutputStream (bytes, false), 44100.0, (unsigned int) channels, bits, {}, 0));
        writer->writeFromAudioSampleBuffer (noise, 0, frames);
    }

    return bytes;
}

/** A WAV with a metadata chunk of the given size between its header and its format. */
juce::MemoryBlock withLeadingJunk (const juce::MemoryBlock& wav, int junkBytes)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) wav.getSize() - 8 + 8 + junkBytes);
    out.write ("WAVEJUNK", 8);
    out.writeInt (junkBytes);
    out.writeRepeatedByte (0, (size_t) junkBytes);
    out.write (static_cast<const char*> (wav.getData()) + 12, wav.getSize() - 12);
    return out.getMemoryBlock();
}

class ArrivingAudio : public ::testing::Test
{
protected:
    void TearDown() override    { file.deleteFile(); }

    /** Writes the bytes into the file in uneven pieces as a download would,
        telling the decoder after each; stops after `arriving` bytes. */
    std::optional<EarlyDecodedAudio> arrive (const juce::MemoryBlock& bytes, juce::int64 announced, size_t arriving = SIZE_MAX)
    {
        file.deleteFile();
        ArrivingAudioDecoder decoder (file);
        juce::FileOutputStream out (file, 0);
        const auto end = juce::jmin (arriving, bytes.getSize());

        for (size_t written = 0; written < end;)
        {
            const auto count = juce::jmin ((size_t) 100003, end - written);
            out.write (static_cast<const char*> (bytes.getData()) + written, count);
            written += count;
            decoder.bytesWritten ((juce::int64) written, announced);
        }

        return decoder.finish();
    }

    static bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;

        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
                return false;

        return true;
    }

    const juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("lumvarella-arriving-" + juce::Uuid().toString());
};
} // namespace

// Samples decoded as the bytes arrive must be exactly those of reading the
// finished file, and be what reading it then hands back.
TEST_F (ArrivingAudio, DecodesWhatTheFinishedFileWouldGiveBitForBit)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    struct Case { const char* name; juce::AudioFormat& format; int channels, bits; };
    const Case cases[] = {
        { "WAV 16-bit stereo", wav, 2, 16 }, { "WAV 8-bit mono", wav, 1, 8 }, { "WAV 24-bit stereo", wav, 2, 24 },
        { "WAV 32-bit float stereo", wav, 2, 32 }, { "AIFF 16-bit stereo", aiff, 2, 16 }, { "AIFF 24-bit mono", aiff, 1, 24 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto bytes = makeFileBytes (c.format, c.channels, c.bits);
        auto early = arrive (bytes, (juce::int64) bytes.getSize());
        ASSERT_TRUE (early.has_value());

        const auto plain = readAudioFile (file);
        ASSERT_TRUE (plain.wasRead()) << plain.problem;
        EXPECT_TRUE (sameSamples (early->audio, plain.audio));

        const auto* earlySamples = early->audio.getReadPointer (0);
        const auto taken = readAudioFile (file, &*early);
        EXPECT_EQ (taken.audio.getReadPointer (0), earlySamples) << "the early samples are handed over, not read again";
        EXPECT_EQ (taken.sampleRate, plain.sampleRate);
    }
}

// Whatever the decoder cannot finish is left to the ordinary read, which
// still gives the right result or the right refusal.
TEST_F (ArrivingAudio, LeavesToTheOrdinaryReadWhatItCannotFinish)
{
    juce::WavAudioFormat wav;
    const auto whole = makeFileBytes (wav, 2, 16);
    const auto size = (juce::int64) whole.getSize();

    struct Case { const char* name; juce::MemoryBlock bytes; juce::int64 announced; size_t arriving; bool mayDecodeEarly; };
    const Case cases[] = {
        { "no announced length", whole, -1, SIZE_MAX, false },
        { "the download breaks off halfway", whole, size, whole.getSize() / 2, false },
        { "an announced length shorter than the header says", whole, size / 2, SIZE_MAX, false },
        // Decoded early only when the decoder happens to look after the second piece.
        { "the header lies beyond the first piece", withLeadingJunk (whole, 150000), size + 150008, SIZE_MAX, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto early = arrive (c.bytes, c.announced, c.arriving);
        EXPECT_TRUE (c.mayDecodeEarly || ! early.has_value());

        const auto plain = readAudioFile (file);
        const auto result = readAudioFile (file, early ? &*early : nullptr);
        EXPECT_EQ (result.problem, plain.problem);
        EXPECT_TRUE (sameSamples (result.audio, plain.audio));
    }
}

TEST_F (ArrivingAudio, EarlySamplesOfAnotherLayoutAreNotTaken)
{
    juce::WavAudioFormat wav;
    const auto bytes = makeFileBytes (wav, 2, 16);
    auto early = arrive (bytes, (juce::int64) bytes.getSize());
    ASSERT_TRUE (early.has_value());

    early->layout.lengthInSamples -= 1;
    early->audio.clear();

    const auto taken = readAudioFile (file, &*early);
    EXPECT_TRUE (sameSamples (taken.audio, readAudioFile (file).audio));
}

TEST_F (ArrivingAudio, ADownloadThatIsAbandonedDoesNotHoldTheDecoder)
{
    juce::WavAudioFormat wav;
    const auto bytes = makeFileBytes (wav, 2, 16);

    ArrivingAudioDecoder decoder (file);
    juce::FileOutputStream out (file, 0);
    out.write (bytes.getData(), 100000);
    decoder.bytesWritten (100000, (juce::int64) bytes.getSize());
    // Leaving the scope destroys the decoder while it waits for bytes that never come.
}
