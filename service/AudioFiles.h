#pragma once

#include "storage/RegularFile.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <functional>

namespace lumvarella
{

/** The longest audio the product converts, from a selection or a file. */
constexpr double maxConvertibleSeconds = 30.0 * 60.0;

/** Writes the audio as a 16-bit WAV named by a fresh UUID into the data
    folder and returns its full path, or empty text when the file cannot be
    created or written whole (a full disk): a shortened file is never left
    to be uploaded.
*/
juce::String writeTemporaryWav (const juce::AudioBuffer<float>& audio, double sampleRate);

/** Writes the audio as a 16-bit WAV into the file, replacing what it held;
    false unless every byte reached it. */
bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);

/** The same at another depth: 32 keeps float samples exactly. */
bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample);

/** Writes the audio through a writer in pieces: a format writer converts each
    call's samples in a temporary block of their full size, which for a long
    selection would be as large again as the audio. */
bool writeInPieces (juce::AudioFormatWriter& writer, const juce::AudioBuffer<float>& audio);

/** What reading an audio file gave: every channel and sample with its rate,
    or no samples and the reason in words. */
struct AudioFileContents
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0;
    juce::String problem;

    bool wasRead() const noexcept    { return problem.isEmpty() && audio.getNumSamples() > 0; }
};

/** Why a reader's header cannot be read as convertible audio (mono or stereo,
    a usable rate and sample size, at most 30 minutes, and for WAV and AIFF
    sample data that the file really holds), or empty text when it can.
    Judged from the header alone, before anything is allocated for the audio.
*/
juce::String findHeaderProblem (const juce::AudioFormatReader& reader, juce::int64 fileSize,
                                juce::int64 sampleDataOffset);

/** Where a WAV or AIFF file's sample data starts, from its chunks; -1 when it
    is neither or its chunks do not lead to the data. */
juce::int64 findSampleDataOffset (juce::InputStream& file);

/** What a reader makes of a file's samples. Two readers with the same
    layout read the same bytes into the same floats. */
struct SampleLayout
{
    juce::String formatName;
    int numChannels = 0;
    juce::int64 lengthInSamples = 0;
    double sampleRate = 0;
    unsigned int bitsPerSample = 0;
    bool isFloat = false;
    juce::int64 dataOffset = -1;        // where a WAV's or AIFF's samples start, -1 for other formats

    /** The samples of a WAV or AIFF lie in whole frames from dataOffset on. */
    bool isChunked() const noexcept;
    juce::int64 getBytesPerFrame() const noexcept   { return numChannels * (juce::int64) (bitsPerSample / 8); }

    bool operator== (const SampleLayout& other) const noexcept;
};

/** A reader whose file passed the checks (see findHeaderProblem), with its
    layout; or no reader and the problem in words. */
struct CheckedReader
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    SampleLayout layout;
    juce::String problem;
};

using StreamOpener = std::function<std::unique_ptr<juce::InputStream>()>;

/** Opens the stream twice: once for the checks and once for the reader that
    takes it. fileSize is what the checks take the file's size to be: the
    stream's own length when it is negative. */
CheckedReader openCheckedReader (const StreamOpener& openStream, juce::int64 fileSize = -1);

/** Samples decoded before the whole file was read through (while it
    arrived), with the layout they were read with. */
struct EarlyDecodedAudio
{
    SampleLayout layout;
    juce::AudioBuffer<float> audio;
};

/** Reads an audio file in any of JUCE's basic formats after checking its
    header (see findHeaderProblem). A damaged, truncated or oversized file
    gives a problem, never padding or a huge allocation. Only a regular file
    (not a folder, a FIFO or a device) is read, and only up to its size when
    it was opened; with SymbolicLinks::refuse, not through a link either.
    Samples decoded early are taken instead of reading the samples again when
    the whole file's checks give the same layout.
*/
AudioFileContents readAudioFile (const juce::File& file, EarlyDecodedAudio* decodedEarly = nullptr,
                                 SymbolicLinks links = SymbolicLinks::follow);

/** The same from any seekable stream. */
AudioFileContents readAudio (const StreamOpener& openStream, EarlyDecodedAudio* decodedEarly = nullptr);

/** A file name made from text the service sent: path separators and the
    characters file systems refuse become "_", and a leading "~" (a home
    folder to juce::File) too, so the name stays one component of the folder
    it is used in.
*/
juce::String makeSafeFileName (const juce::String& name);

} // namespace lumvarella
