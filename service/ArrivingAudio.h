#pragma once

#include "service/AudioFiles.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace lumvarella
{

/**
    Decodes a WAV or AIFF file on a thread of its own while a download is
    still writing it, so that its samples are ready soon after its last byte
    instead of after a second pass over the file.

    Only a whole decode is handed over, and only to be taken when the checks
    of the finished file give the same layout (see readAudioFile). Anything
    unusual (no announced length, the header not within the first bytes,
    another format) leaves the decoding to that ordinary read.
*/
class ArrivingAudioDecoder
{
public:
    explicit ArrivingAudioDecoder (const juce::File& fileBeingWritten);

    /** Stops the decoding where it is and waits for its thread. */
    ~ArrivingAudioDecoder();

    /** Called on the download's thread after each write: the body's bytes
        now in the file, and the length the answer announced (-1 if none). */
    void bytesWritten (juce::int64 bytesInFile, juce::int64 announcedBytes);

    /** Called when the download has ended. Waits for the decoding to use
        what arrived; the samples if they were all decoded. */
    std::optional<EarlyDecodedAudio> finish();

private:
    void decode();

    /** Waits until the file holds the given number of bytes: false when the
        download ended before it did, or the decoding is abandoned. */
    bool waitForBytes (juce::int64 wanted);

    /** The announced length once the first bytes arrived, -1 when none was announced. */
    juce::int64 waitForAnnouncedLength();

    const juce::File file;

    std::mutex lock;
    std::condition_variable arrived;
    juce::int64 bytesInFile = 0, announcedBytes = -1;
    bool downloadEnded = false, abandoned = false;

    std::optional<EarlyDecodedAudio> decoded;   // written by the thread, read after it is joined
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (ArrivingAudioDecoder)
};

} // namespace lumvarella
