/*
 * Decodes a WAV or AIFF on a second thread while the download that writes it is still running. The
 * download's thread reports progress through bytesWritten, and decode waits on the shared counters
 * under lock. It reads the header once the first bytes are in, then reads each block of frames
 * only after the bytes that hold it have arrived. finish marks the download ended, joins the
 * thread and moves out the result; the destructor instead sets abandoned, which makes every wait
 * give up.
 */
#include "service/ArrivingAudio.h"

#include <system_error>

namespace lumvarella
{
namespace
{
    // A header that is not within these first bytes is left to the ordinary read.
    constexpr juce::int64 headerBytes = 64 * 1024;
    constexpr int framesPerBlock = 1 << 16;

    bool hasWholeByteSamples (const SampleLayout& layout)
    {
        return layout.bitsPerSample == 8 || layout.bitsPerSample == 16 || layout.bitsPerSample == 24 || layout.bitsPerSample == 32;
    }
} // namespace

ArrivingAudioDecoder::ArrivingAudioDecoder (const juce::File& fileBeingWritten)
    : file (fileBeingWritten)
{
    // Without a thread the file is simply decoded after the download, as before.
    try
    {
        // If the thread cannot be started it stays unjoinable, decode never runs, and finish
        // returns an empty optional.
        thread = std::thread ([this] { decode(); });
    }
    catch (const std::system_error&)
    {
    }
}

ArrivingAudioDecoder::~ArrivingAudioDecoder()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        abandoned = true;
    }

    arrived.notify_all();

    if (thread.joinable())
        thread.join();
}

void ArrivingAudioDecoder::bytesWritten (juce::int64 bytes, juce::int64 announced)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        bytesInFile = bytes;
        announcedBytes = announced;
    }

    arrived.notify_all();
}

std::optional<EarlyDecodedAudio> ArrivingAudioDecoder::finish()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        downloadEnded = true;
    }

    arrived.notify_all();

    if (thread.joinable())
        thread.join();

    return std::move (decoded);
}

bool ArrivingAudioDecoder::waitForBytes (juce::int64 wanted)
{
    std::unique_lock<std::mutex> guard (lock);
    arrived.wait (guard, [&] { return abandoned || downloadEnded || bytesInFile >= wanted; });
    // When the download ended with too few bytes this is false, so decode stops instead of reading
    // past the end of the file.
    return ! abandoned && bytesInFile >= wanted;
}

juce::int64 ArrivingAudioDecoder::waitForAnnouncedLength()
{
    std::unique_lock<std::mutex> guard (lock);
    arrived.wait (guard, [&] { return abandoned || downloadEnded || bytesInFile > 0; });
    return abandoned || bytesInFile == 0 ? -1 : announcedBytes;
}

void ArrivingAudioDecoder::decode()
{
    const auto announced = waitForAnnouncedLength();

    // The header wait is capped by the announced length: for a 10,000-byte answer it waits for all
    // 10,000 bytes, not 64 KiB.
    if (announced <= 0 || ! waitForBytes (juce::jmin (headerBytes, announced)))
        return;

    // Judged as the finished file will be, with the announced length as its size.
    auto checked = openCheckedReader ([this] { return file.createInputStream(); }, announced);
    const auto& layout = checked.layout;

    if (checked.reader == nullptr || ! layout.isChunked() || ! hasWholeByteSamples (layout))
        return;

    EarlyDecodedAudio early { layout, juce::AudioBuffer<float> (layout.numChannels, (int) layout.lengthInSamples) };

    for (juce::int64 start = 0; start < layout.lengthInSamples; start += framesPerBlock)
    {
        const auto count = (int) juce::jmin ((juce::int64) framesPerBlock, layout.lengthInSamples - start);

        // Example: with data at byte 44 and stereo 16-bit audio (4 bytes a frame), the first block
        // of 65,536 frames waits for 44 + 262,144 = 262,188 bytes.
        if (! waitForBytes (layout.dataOffset + (start + count) * layout.getBytesPerFrame())
            || ! checked.reader->read (&early.audio, (int) start, count, start, true, true))
            return;
    }

    // Only a full decode is stored; any early return leaves decoded empty.
    decoded = std::move (early);
}

} // namespace lumvarella
