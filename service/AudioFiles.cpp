#include "service/AudioFiles.h"
#include "storage/RegularFile.h"
#include "storage/ApplicationLog.h"
#include "storage/DataFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace lumvarella
{
namespace
{
    constexpr int bitsPerUploadedSample = 16;

    juce::int64 expectedWavDataBytes (const juce::AudioBuffer<float>& audio, int bitsPerSample)
    {
        return (juce::int64) audio.getNumSamples() * audio.getNumChannels() * (bitsPerSample / 8);
    }

    juce::uint32 readTag (juce::InputStream& in)
    {
        return (juce::uint32) in.readIntBigEndian();
    }

    constexpr juce::uint32 tag (const char (&text)[5])
    {
        return ((juce::uint32) (juce::uint8) text[0] << 24) | ((juce::uint32) (juce::uint8) text[1] << 16)
             | ((juce::uint32) (juce::uint8) text[2] << 8) | (juce::uint32) (juce::uint8) text[3];
    }

    struct Chunk
    {
        juce::uint32 id;
        juce::int64 body, size;
    };

    /** Calls visit with each chunk after a RIFF or FORM header, in order,
        until it returns false or the chunks end. */
    template <typename Visit>
    void walkChunks (juce::InputStream& in, bool bigEndian, Visit&& visit)
    {
        constexpr int maxChunks = 4096;   // a crafted file must not keep the walk going
        in.setPosition (12);

        for (int i = 0; i < maxChunks && ! in.isExhausted(); ++i)
        {
            const auto chunkStart = in.getPosition();
            const auto id = readTag (in);
            const auto size = (juce::int64) (juce::uint32) (bigEndian ? in.readIntBigEndian() : in.readInt());

            if (in.getPosition() != chunkStart + 8 || ! visit (Chunk { id, chunkStart + 8, size }))
                return;

            if (! in.setPosition (chunkStart + 8 + size + (size & 1)))
                return;
        }
    }

    /** Where the body of the first chunk with the given id starts; -1 when there is none. */
    juce::int64 findChunk (juce::InputStream& in, bool bigEndian, juce::uint32 wanted)
    {
        juce::int64 found = -1;

        walkChunks (in, bigEndian, [&] (const Chunk& chunk)
        {
            if (chunk.id == wanted)
                found = chunk.body;

            return found < 0;
        });

        return found;
    }

    /** JUCE's readers allocate a block of a metadata chunk's declared size
        before reading it (a WAV's "bext" claiming 4 GB is a 4 GB allocation),
        and its AIFF reader makes an entry for each note or marker a COMT or
        MARK chunk counts (each takes at least eight bytes after the two-byte
        count). Sample data that the file does not hold is judged later, as
        audio cut short. */
    juce::String findChunkProblem (juce::InputStream& in, bool bigEndian, juce::uint32 sampleDataId)
    {
        const auto fileSize = in.getTotalLength();
        juce::String problem;

        walkChunks (in, bigEndian, [&] (const Chunk& chunk)
        {
            if (chunk.id != sampleDataId && chunk.body + chunk.size > fileSize)
                problem = "has a chunk larger than the file";

            if (bigEndian && (chunk.id == tag ("COMT") || chunk.id == tag ("MARK")) && in.setPosition (chunk.body))
                if ((juce::int64) (juce::uint16) in.readShortBigEndian() * 8 > chunk.size - 2)
                    problem = juce::String ("has a damaged ") + (chunk.id == tag ("COMT") ? "comment" : "marker") + " list";

            return problem.isEmpty();
        });

        return problem;
    }

    enum class Container { none, wave, aiff };

    Container readContainer (juce::InputStream& in)
    {
        in.setPosition (0);
        const auto container = readTag (in);
        in.readInt();   // the container's size, which streaming writers leave wrong
        const auto form = readTag (in);

        if ((container == tag ("RIFF") || container == tag ("RF64")) && form == tag ("WAVE"))
            return Container::wave;

        if (container == tag ("FORM") && (form == tag ("AIFF") || form == tag ("AIFC")))
            return Container::aiff;

        return Container::none;
    }

    /** An audio file as JUCE's readers are given it: a WAV's iXML and axml
        chunks read as "JUNK", so the reader skips them. It would parse them
        as XML, and JUCE's parser walks past the end of text that ends inside
        an entity; the product never uses that metadata. */
    class XmlHidingStream final : public juce::InputStream
    {
    public:
        explicit XmlHidingStream (std::unique_ptr<juce::InputStream> source)
            : in (std::move (source))
        {
            if (readContainer (*in) == Container::wave)
            {
                walkChunks (*in, false, [this] (const Chunk& chunk)
                {
                    if (chunk.id == tag ("iXML") || chunk.id == tag ("axml"))
                        hiddenIds.push_back (chunk.body - 8);

                    return true;
                });
            }

            in->setPosition (0);
        }

        juce::int64 getTotalLength() override               { return in->getTotalLength(); }
        bool isExhausted() override                          { return in->isExhausted(); }
        juce::int64 getPosition() override                   { return in->getPosition(); }
        bool setPosition (juce::int64 position) override     { return in->setPosition (position); }

        int read (void* destination, int maxBytes) override
        {
            const auto start = in->getPosition();
            const auto numRead = in->read (destination, maxBytes);
            auto* bytes = static_cast<char*> (destination);

            for (const auto idStart : hiddenIds)
                for (juce::int64 i = juce::jmax (idStart, start); i < juce::jmin (idStart + 4, start + numRead); ++i)
                    bytes[i - start] = "JUNK"[i - idStart];

            return numRead;
        }

    private:
        std::unique_ptr<juce::InputStream> in;
        std::vector<juce::int64> hiddenIds;
    };


    juce::String describeFormat (int channels, int bits, juce::int64 rate)
    {
        if (channels < 1 || channels > 2)
            return "has " + juce::String (channels) + " channels: only mono and stereo audio can be converted";

        // Under eight bits a frame of mono audio is zero bytes to JUCE's readers, which divide by it.
        if (bits < 8 || bits > 64)
            return "has an unusable sample size (" + juce::String (bits) + " bits)";

        if (rate < 1000 || rate > 768000)
            return "has an unusable sample rate (" + juce::String (rate) + " Hz)";

        return {};
    }

    /** The format fields of a WAV or AIFF, judged before JUCE's readers see
        them: some values they take as given divide by zero or never advance. */
    juce::String findFormatChunkProblem (juce::InputStream& in)
    {
        switch (readContainer (in))
        {
            case Container::wave:
            {
                if (const auto problem = findChunkProblem (in, false, tag ("data")); problem.isNotEmpty())
                    return problem;

                const auto body = findChunk (in, false, tag ("fmt "));

                if (body < 0 || ! in.setPosition (body))
                    return {};

                in.readShort();   // the encoding: JUCE's reader judges it
                const auto channels = (int) (juce::uint16) in.readShort();
                const auto rate = (juce::int64) (juce::uint32) in.readInt();
                in.readInt();
                in.readShort();
                const auto bits = (int) (juce::uint16) in.readShort();
                return describeFormat (channels, bits, rate);
            }

            case Container::aiff:
            {
                if (const auto problem = findChunkProblem (in, true, tag ("SSND")); problem.isNotEmpty())
                    return problem;

                const auto body = findChunk (in, true, tag ("COMM"));

                if (body < 0 || ! in.setPosition (body))
                    return {};

                const auto channels = (int) (juce::uint16) in.readShortBigEndian();
                in.readIntBigEndian();
                const auto bits = (int) (juce::uint16) in.readShortBigEndian();
                return describeFormat (channels, bits, 44100);   // the rate is an 80-bit float: the reader's value is judged later
            }

            case Container::none:
            default:
                return {};
        }
    }

    bool isChunkedFormat (const juce::AudioFormatReader& reader)
    {
        return reader.getFormatName() == "WAV file" || reader.getFormatName() == "AIFF file";
    }
} // namespace

bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    return writeWavFile (file, audio, sampleRate, bitsPerUploadedSample);
}

bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file, 16384);

    if (! stream->openedOk())
        return false;

    // The stream appends to a file that exists: start it afresh.
    stream->setPosition (0);
    stream->truncate();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate,
                                                                          (unsigned int) audio.getNumChannels(),
                                                                          bitsPerSample, {}, 0));
    if (writer == nullptr)
        return false;

    stream.release();   // the writer owns it now
    const auto written = writeInPieces (*writer, audio);
    writer.reset();     // writes the final header and flushes

    // A full disk can fail the last buffered write silently: the size tells.
    return written && file.getSize() >= expectedWavDataBytes (audio, bitsPerSample);
}

//==============================================================================
juce::String writeTemporaryWav (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const auto fileName = juce::Uuid().toString() + ".wav";
    const auto dataFolder = getDataFolder();

    if (! dataFolder.isDirectory() && ! dataFolder.createDirectory().wasOk())
    {
        logWithTimestamp ("Failed to create the 'Lumvarella' directory.");
        return {};
    }

    const auto file = dataFolder.getChildFile (fileName);

    if (! writeWavFile (file, audio, sampleRate))
    {
        logWithTimestamp ("Failed to write the audio to upload: " + file.getFullPathName());
        file.deleteFile();
        return {};
    }

    return file.getFullPathName();
}

bool writeInPieces (juce::AudioFormatWriter& writer, const juce::AudioBuffer<float>& audio)
{
    constexpr int pieceLength = 1 << 16;

    for (int start = 0; start < audio.getNumSamples(); start += pieceLength)
        if (! writer.writeFromAudioSampleBuffer (audio, start, juce::jmin (pieceLength, audio.getNumSamples() - start)))
            return false;

    return true;
}

//==============================================================================
juce::int64 findSampleDataOffset (juce::InputStream& in)
{
    switch (readContainer (in))
    {
        case Container::wave:
            return findChunk (in, false, tag ("data"));

        case Container::aiff:
        {
            // AIFF's sound chunk starts with its own offset and block size.
            const auto body = findChunk (in, true, tag ("SSND"));

            if (body < 0 || ! in.setPosition (body))
                return -1;

            return body + 8 + (juce::int64) (juce::uint32) in.readIntBigEndian();
        }

        case Container::none:
        default:
            return -1;
    }
}

juce::String findHeaderProblem (const juce::AudioFormatReader& reader, juce::int64 fileSize, juce::int64 sampleDataOffset)
{
    if (! (reader.sampleRate >= 1000.0 && reader.sampleRate <= 768000.0))
        return "has an unusable sample rate (" + juce::String (reader.sampleRate) + " Hz)";

    if (const auto problem = describeFormat ((int) juce::jmin (reader.numChannels, 65536u), (int) juce::jmin (reader.bitsPerSample, 65536u),
                                             (juce::int64) reader.sampleRate);
        problem.isNotEmpty())
        return problem;

    if (reader.lengthInSamples <= 0)
        return "holds no audio";

    if ((double) reader.lengthInSamples / reader.sampleRate > maxConvertibleSeconds)
        return "is longer than 30 minutes";

    if (isChunkedFormat (reader))
    {
        const auto bytesPerFrame = (juce::int64) reader.numChannels * ((reader.bitsPerSample + 7) / 8);

        if (sampleDataOffset < 0 || sampleDataOffset + reader.lengthInSamples * bytesPerFrame > fileSize)
            return "holds less audio than its header announces (damaged or cut short)";
    }

    return {};
}

bool SampleLayout::isChunked() const noexcept
{
    return (formatName == "WAV file" || formatName == "AIFF file") && dataOffset >= 0;
}

bool SampleLayout::operator== (const SampleLayout& other) const noexcept
{
    return formatName == other.formatName && numChannels == other.numChannels && lengthInSamples == other.lengthInSamples
        && sampleRate == other.sampleRate && bitsPerSample == other.bitsPerSample && isFloat == other.isFloat
        && dataOffset == other.dataOffset;
}

CheckedReader openCheckedReader (const StreamOpener& openStream, juce::int64 fileSize)
{
    CheckedReader checked;
    juce::int64 dataOffset = -1;

    if (auto in = openStream())
    {
        if (const auto problem = findFormatChunkProblem (*in); problem.isNotEmpty())
        {
            checked.problem = problem;
            return checked;
        }

        dataOffset = findSampleDataOffset (*in);
        fileSize = fileSize >= 0 ? fileSize : in->getTotalLength();
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader;

    if (auto in = openStream())
        reader.reset (formats.createReaderFor (std::make_unique<XmlHidingStream> (std::move (in))));

    if (reader == nullptr)
    {
        checked.problem = "is not an audio file that can be read";
        return checked;
    }

    if (const auto problem = findHeaderProblem (*reader, fileSize, dataOffset); problem.isNotEmpty())
    {
        checked.problem = problem;
        return checked;
    }

    checked.layout = { reader->getFormatName(), (int) reader->numChannels, reader->lengthInSamples, reader->sampleRate,
                       reader->bitsPerSample, reader->usesFloatingPointData, isChunkedFormat (*reader) ? dataOffset : -1 };
    checked.reader = std::move (reader);
    return checked;
}

AudioFileContents readAudio (const StreamOpener& openStream, EarlyDecodedAudio* decodedEarly)
{
    AudioFileContents contents;
    auto checked = openCheckedReader (openStream);

    if (checked.reader == nullptr)
    {
        contents.problem = checked.problem;
        return contents;
    }

    if (decodedEarly != nullptr && decodedEarly->layout == checked.layout)
    {
        contents.audio = std::move (decodedEarly->audio);
    }
    else
    {
        contents.audio.setSize (checked.layout.numChannels, (int) checked.layout.lengthInSamples);

        if (! checked.reader->read (&contents.audio, 0, contents.audio.getNumSamples(), 0, true, true))
        {
            contents.audio.setSize (0, 0);
            contents.problem = "could not be read";
            return contents;
        }
    }

    contents.sampleRate = checked.layout.sampleRate;
    return contents;
}

AudioFileContents readAudioFile (const juce::File& file, EarlyDecodedAudio* decodedEarly, SymbolicLinks links)
{
    // Opened without blocking and read only when the opened file is a regular
    // one: a FIFO would hold the reader for good, and a folder or a device
    // opens as a file that never ends. Its size is the one at opening.
    auto opened = RegularFileInputStream::open (file, links);

    if (opened == nullptr)
    {
        AudioFileContents refused;
        refused.problem = "is not an audio file";
        return refused;
    }

    return readAudio ([&file, &opened, links]() -> std::unique_ptr<juce::InputStream>
    {
        if (opened != nullptr)
            return std::move (opened);

        return RegularFileInputStream::open (file, links);
    }, decodedEarly);
}

juce::String makeSafeFileName (const juce::String& name)
{
    juce::String safe;

    for (auto c : name)
        safe << (c < 32 || juce::String ("/\\:*?\"<>|").containsChar (c) ? juce::juce_wchar ('_') : c);

    if (safe.startsWithChar ('~') || safe.startsWithChar ('.'))
        safe = "_" + safe.substring (1);

    return safe;
}

} // namespace lumvarella
