/*
 * Checks that readAudioFile refuses contradictory or damaged headers with a readable reason and
 * reads sound files whole with their sample rate, that writeWavFile reports a write it could not
 * finish, and that makeSafeFileName keeps names inside their folder. Each case writes its bytes
 * through writeScratchFile, reads them, and deletes the file before asserting, so a failing ASSERT
 * leaves nothing behind in the temp folder. The expected problem is matched as a substring of the
 * reported text. WAV and AIFF bytes come from the test helpers, with header values chosen to
 * disagree with the real contents.
 */
#include "helpers/AudioFixtures.h"
#include "helpers/TestEnvironment.h"

#include "service/AudioFiles.h"

#include <gtest/gtest.h>

using namespace lumvarella;

namespace
{
// A fresh Uuid in every name keeps cases and parallel runs apart; the extension is kept as given,
// so the bytes can carry the name their format claims.
juce::File writeScratchFile (const juce::MemoryBlock& bytes, const juce::String& extension)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("lumvarella-check-" + juce::Uuid().toString() + extension);
    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}
} // namespace

TEST (AudioFileChecks, CraftedOrDamagedHeadersAreRefusedBeforeAnythingIsAllocated)
{
    struct Case { const char* name; juce::MemoryBlock bytes; const char* extension; const char* problem; };

    const auto wav = [] (test::WavHeader h) { return test::makeWavBytes (h); };
    const auto fromHex = [] (const char* hex) { juce::MemoryBlock bytes; bytes.loadFromHexString (hex); return bytes; };
    // Going by the case names: in "over 30 minutes", 8000 × 1801 bytes of 8-bit mono at 8000 Hz is
    // 1801 seconds, one second past 1800; "one byte short" claims 1600 bytes and holds 1599.
    const Case cases[] = {
        { "channel field 0xFFFF", wav ({ 0xFFFF, 8000, 16, 1600, 1600 }), ".wav", "has 65535 channels" },
        { "8192 channels", wav ({ 8192, 8000, 16, 1600, 1600 }), ".wav", "has 8192 channels" },
        { "no channels", wav ({ 0, 8000, 16, 1600, 1600 }), ".wav", "has 0 channels" },
        { "rate 0", wav ({ 1, 0, 16, 1600, 1600 }), ".wav", "unusable sample rate" },
        { "absurd sample size", wav ({ 1, 8000, 4000, 1600, 1600 }), ".wav", "unusable sample size" },
        { "frames of zero bytes (found by fuzzing)", wav ({ 1, 8000, 4, 1600, 1600 }), ".wav", "unusable sample size" },
        { "data size 0xFFFFFFFF in 48 KB", wav ({ 1, 8000, 16, 0xFFFFFFFF, 48000 }), ".wav", "longer than 30 minutes" },
        { "data claims more than the file", wav ({ 2, 48000, 16, 48000 * 4 * 2, 48000 * 4 * 2 / 5 }), ".wav", "holds less audio" },
        { "one byte short", wav ({ 1, 8000, 16, 1600, 1599 }), ".wav", "holds less audio" },
        { "over 30 minutes", wav ({ 1, 8000, 8, 8000 * 1801, 16 }), ".wav", "longer than 30 minutes" },
        { "AIFF with 0.2 of its 2 s", test::makeAiffBytes (1, 16000, 3200), ".aiff", "holds less audio" },
        { "not audio", juce::MemoryBlock ("plain words", 11), ".wav", "is not an audio file" },
        // Found by fuzzing: JUCE's reader spent seconds making 65535 notes out of 18 bytes.
        { "comment list counting more than it holds",
          fromHex ("464f524d0000007e41494646434f4d5400000012ffff54f55c0732a540000000090055eda3f8cd62000000000000000000"
                   "00000000000000000000000000000000e40000008383838383832b838383838383838383838383838383838304"),
          ".aiff", "has a damaged comment list" },
        // Found by fuzzing: a "bext" chunk claiming 4 GB made JUCE's reader allocate 4 GB.
        { "metadata chunk larger than the file",
          fromHex ("52494646a4000000574156452e0056452e0000000000000000000000000000000000000000000000000000000000000200"
                   "060001020384408484848484848484848462657874240506fd00"),
          ".wav", "has a chunk larger than the file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = writeScratchFile (c.bytes, c.extension);
        const auto contents = readAudioFile (file);
        file.deleteFile();

        EXPECT_FALSE (contents.wasRead());
        // A refusal hands back an audio buffer with no channels.
        EXPECT_EQ (contents.audio.getNumChannels(), 0);
        EXPECT_TRUE (contents.problem.contains (c.problem)) << contents.problem;
    }
}

// Found by fuzzing: JUCE's XML parser, which its WAV reader ran on iXML
// chunks, read past the end of text that ends inside an entity. The chunk is
// now hidden from the reader; the AddressSanitizer run of this test is the one
// that would see a read past the end.
TEST (AudioFileChecks, XmlChunksAreNeverParsed)
{
    auto bytes = test::makeWavBytes ({ 1, 8000, 16, 1600, 1600 });
    const char xml[] = "<BWFXML>&#x";
    // The stream appends to the existing bytes, so the chunk follows the audio data.
    juce::MemoryOutputStream withXml (bytes, true);
    withXml.write ("iXML", 4);
    // The size excludes the string's terminating null: 11 bytes of text.
    withXml.writeInt ((int) sizeof (xml) - 1);
    withXml.write (xml, sizeof (xml) - 1);
    withXml.writeByte (0);     // the pad byte after an odd-sized chunk
    // The flush trims the block to what was written before it is saved.
    withXml.flush();

    const auto file = writeScratchFile (bytes, ".wav");
    const auto contents = readAudioFile (file);
    file.deleteFile();

    EXPECT_TRUE (contents.wasRead()) << contents.problem;
    // 1600 bytes of 16-bit mono make 800 samples; the iXML chunk adds none.
    EXPECT_EQ (contents.audio.getNumSamples(), 800);
}

TEST (AudioFileChecks, WholeFilesReadWithTheirRate)
{
    struct Case { const char* name; juce::MemoryBlock bytes; const char* extension; int channels; int samples; };
    // The mono WAV's 1600 bytes of 16-bit audio give 800 samples; the same bytes in stereo give
    // 400 frames, and the extra byte is padding, not audio.
    const Case cases[] = {
        { "mono WAV", test::makeWavBytes ({ 1, 8000, 16, 1600, 1600 }), ".wav", 1, 800 },
        { "stereo WAV with a padding byte after", test::makeWavBytes ({ 2, 8000, 16, 1600, 1601 }), ".wav", 2, 400 },
        { "whole AIFF", test::makeAiffBytes (1, 16000, 16000), ".aiff", 1, 16000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = writeScratchFile (c.bytes, c.extension);
        const auto contents = readAudioFile (file);
        file.deleteFile();

        ASSERT_TRUE (contents.wasRead()) << contents.problem;
        EXPECT_EQ (contents.audio.getNumChannels(), c.channels);
        EXPECT_EQ (contents.audio.getNumSamples(), c.samples);
        // All three cases expect 8000 Hz.
        EXPECT_EQ (contents.sampleRate, 8000.0);
    }
}

TEST (AudioFileChecks, UploadFileThatCannotBeWrittenWholeIsReportedNotShortened)
{
   #if ! JUCE_WINDOWS
    // /dev/full accepts the open and refuses every byte, as a full disk does
    // (Windows has no such device).
    EXPECT_FALSE (writeWavFile (juce::File ("/dev/full"), test::makeTone (2, 8000.0, 1.0, 300.0), 8000.0));
   #endif

    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("lumvarella-whole.wav");
    // Reading back 8000 samples shows the whole tone reached the file.
    EXPECT_TRUE (writeWavFile (file, test::makeTone (2, 8000.0, 1.0, 300.0), 8000.0));
    EXPECT_EQ (readAudioFile (file).audio.getNumSamples(), 8000);
    file.deleteFile();
}

TEST (AudioFileChecks, SafeFileNamesStayInsideTheirFolder)
{
    struct Case { const char* name; const char* expected; };
    // Slashes, backslashes, colons and a leading tilde each become an underscore: "~/x.wav" gives
    // "__x.wav".
    const Case cases[] = {
        { "Anna_12.wav", "Anna_12.wav" },
        { "a/b\\c:d.wav", "a_b_c_d.wav" },
        { "~root_1.wav", "_root_1.wav" },
        { "~/x.wav", "__x.wav" },
    };

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Conversions");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto safe = makeSafeFileName (c.name);
        EXPECT_EQ (safe, c.expected);
        // The parent-folder check proves no cleaned name climbs out of the folder.
        EXPECT_EQ (folder.getChildFile (safe).getParentDirectory(), folder);
    }
}

// A folder, or a kernel file whose reads stop short of the size it reports,
// must be refused, not read forever.
TEST (AudioFileChecks, OnlyFilesAreReadAndOnlyUpToTheirSize)
{
    juce::Array<juce::File> files { juce::File::getSpecialLocation (juce::File::tempDirectory) };
   #if ! JUCE_WINDOWS
    // Kernel files report a size that their reads do not match.
    files.add (juce::File ("/sys/kernel/mm/transparent_hugepage/enabled"), juce::File ("/proc/self/status"));
   #endif

    for (const auto& file : files)
    {
        // Not every system has these files, so missing ones are skipped.
        if (! file.exists())
            continue;

        SCOPED_TRACE (file.getFullPathName().toStdString());
        const auto contents = readAudioFile (file);
        EXPECT_FALSE (contents.wasRead());
        // Folders and kernel files get the same refusal as bytes that aren't audio.
        EXPECT_TRUE (contents.problem.startsWith ("is not an audio file")) << contents.problem;
    }
}
