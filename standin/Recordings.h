#pragma once

#include "Answers.h"
#include "Wav.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace standin
{

/** One conversion an order asks for: the voice, and the pitch and formant
    changes that make it. */
struct PlannedConversion
{
    std::string voiceId;            // as the order sent it
    double semitones = 0;           // the correction the order asked for
    double pitchShift = 0;          // what the conversion applies: the correction and the voice's own offset
    double formantScale = 1.0;
};

/** A converted file as the storage host finds it. */
struct ConvertedFile
{
    enum State { unknown, notReady, ready };

    State state = unknown;
    int ownerId = 0;
    std::shared_ptr<const std::string> wav;
};

/**
    The uploaded recordings and their conversions, behind a lock of their
    own. Each conversion runs on a worker thread of its own after the
    processing delay; finished workers are joined when the next one starts,
    the rest when the store is destroyed.
*/
class Recordings
{
public:
    explicit Recordings (int processingDelayMs);
    ~Recordings();

    /** Returns {"id", "label"} of the new recording. */
    Json add (int ownerId, const std::string& folderId, const std::string& label, std::shared_ptr<const Audio> audio);

    /** The audio of the owner's recording, or nullptr. */
    std::shared_ptr<const Audio> findAudio (int recordingId, int ownerId);

    /** Queues the conversions of the recording's audio and starts them;
        returns the order's answer: {"id", "status": "queued", "conversions": [ids]}. */
    Json order (int recordingId, int ownerId, std::shared_ptr<const Audio> audio,
                const std::vector<PlannedConversion>& planned);

    /** A finished conversion that holds the recording's own audio, made
        without the DSP; its id, or 0 when there is no such recording. */
    int addFinishedConversion (int recordingId, const std::string& voiceId);

    /** The conversions of a recording, as the listing shows them. */
    Json listConversions (int recordingId);

    ConvertedFile findConvertedFile (const std::string& conversionId);

private:
    struct Recording
    {
        int id = 0;
        int ownerId = 0;
        std::string folderId;
        std::string label;
        std::shared_ptr<const Audio> audio;
    };

    struct Conversion
    {
        int id = 0;
        int recordingId = 0;
        int ownerId = 0;
        std::string voiceId;
        std::string state = "queued";
        std::string error;
        std::shared_ptr<const std::string> wav;
    };

    struct Worker
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    void run (int conversionId, std::shared_ptr<const Audio> audio, PlannedConversion plan);
    void setState (int conversionId, const std::string& state, const std::string& error,
                   std::shared_ptr<const std::string> wav);
    void startWorker (std::function<void()> work);      // under lock
    void joinFinishedWorkers();                         // under lock

    const int processingDelayMs;
    std::atomic<bool> stopping { false };

    std::mutex lock;
    std::vector<Recording> recordings;
    std::vector<Conversion> conversions;
    std::vector<Worker> workers;
    // Each run starts its ids at a random point, so ids stay unique across
    // restarts as a real service's are (files are named after them).
    int nextRecordingId, nextOrderId, nextConversionId;
};

} // namespace standin
