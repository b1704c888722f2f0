/*
 * Holds recordings and their conversions in memory and runs each conversion on a worker thread.
 * order records each conversion as "queued" and hands it to run, which waits the processing delay
 * and then moves it through "processing" to "done" or "error" via setState. All lists and id
 * counters share one mutex. Workers are kept with a finished flag: startWorker joins the finished
 * ones each time, and the destructor joins the rest after raising stopping.
 */
#include "Recordings.h"
#include "VoiceConverter.h"
#include "Waiting.h"

#include <algorithm>
#include <random>

namespace standin
{

namespace
{
    // Below 10^8, so that a long run still keeps its ids within the nine
    // digits the routes accept.
    int randomFirstId()
    {
        std::random_device device;
        return std::uniform_int_distribution<int> (1000, 99999999) (device);
    }
}

Recordings::Recordings (int delayMs)
    : processingDelayMs (delayMs),
      nextRecordingId (randomFirstId()),
      nextOrderId (randomFirstId()),
      nextConversionId (randomFirstId())
{
}

Recordings::~Recordings()
{
    // Raised first, so workers still in their processing delay can return early instead of holding
    // up the joins below.
    stopping = true;

    // Workers take the lock to record their results, so they are joined without it.
    std::vector<Worker> running;
    {
        const std::lock_guard<std::mutex> guard (lock);
        running.swap (workers);
    }

    for (auto& worker : running)
        worker.thread.join();
}

Json Recordings::add (int ownerId, const std::string& folderId, const std::string& label, std::shared_ptr<const Audio> audio)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Ids come from a counter that starts at 1000 or more and only grows, so 0 never names a
    // recording.
    recordings.push_back ({ nextRecordingId++, ownerId, folderId, label, std::move (audio) });
    return { { "id", recordings.back().id }, { "label", label } };
}

std::shared_ptr<const Audio> Recordings::findAudio (int recordingId, int ownerId)
{
    const std::lock_guard<std::mutex> guard (lock);

    for (const auto& recording : recordings)
        if (recording.id == recordingId && recording.ownerId == ownerId)
            return recording.audio;

    return nullptr;
}

Json Recordings::order (int recordingId, int ownerId, std::shared_ptr<const Audio> audio,
                        const std::vector<PlannedConversion>& planned)
{
    const std::lock_guard<std::mutex> guard (lock);
    auto conversionIds = Json::array();

    for (const auto& plan : planned)
    {
        // The conversion is recorded before its worker starts, so the worker's first setState
        // always finds it.
        conversions.push_back ({ nextConversionId++, recordingId, ownerId, plan.voiceId });
        conversionIds.push_back (conversions.back().id);

        // The lambda holds its own copy of the audio pointer, so the audio outlives the request
        // that ordered it.
        startWorker ([this, id = conversions.back().id, audio, plan] { run (id, audio, plan); });
    }

    return { { "id", nextOrderId++ }, { "status", "queued" }, { "conversions", conversionIds } };
}

void Recordings::run (int conversionId, std::shared_ptr<const Audio> audio, PlannedConversion plan)
{
    // When the wait ends early, run returns at once and the conversion stays "queued".
    if (! waitUnlessStopping (processingDelayMs, stopping))
        return;

    setState (conversionId, "processing", {}, nullptr);

    // Silent audio still passes through "processing" before it ends as "error", and it never gets
    // a file.
    if (isSilent (*audio))
        return setState (conversionId, "error", "The recording is empty or silent.", nullptr);

    auto converted = encodeWav (convertVoice (*audio, plan.pitchShift, plan.formantScale));
    setState (conversionId, "done", {}, std::make_shared<const std::string> (std::move (converted)));
}

void Recordings::setState (int conversionId, const std::string& state, const std::string& error,
                           std::shared_ptr<const std::string> wav)
{
    const std::lock_guard<std::mutex> guard (lock);

    for (auto& conversion : conversions)
    {
        if (conversion.id == conversionId)
        {
            conversion.state = state;
            conversion.error = error;
            conversion.wav = std::move (wav);
        }
    }
}

int Recordings::addFinishedConversion (int recordingId, const std::string& voiceId)
{
    const std::lock_guard<std::mutex> guard (lock);

    for (const auto& recording : recordings)
    {
        if (recording.id == recordingId)
        {
            // Takes its owner from the recording, whoever asks. The WAV is made from the
            // unconverted audio right away, with no worker or delay.
            Conversion conversion { nextConversionId++, recording.id, recording.ownerId, voiceId };
            conversion.state = "done";
            conversion.wav = std::make_shared<const std::string> (encodeWav (*recording.audio));
            conversions.push_back (conversion);
            return conversion.id;
        }
    }

    // 0 is safe as "not found" because real conversion ids start at 1000 or more.
    return 0;
}

Json Recordings::listConversions (int recordingId)
{
    const std::lock_guard<std::mutex> guard (lock);
    auto list = Json::array();

    for (const auto& conversion : conversions)
        if (conversion.recordingId == recordingId)
            list.push_back ({ { "id", conversion.id }, { "voice_id", conversion.voiceId }, { "state", conversion.state },
                              { "error", conversion.error.empty() ? Json() : Json (conversion.error) } });

    return list;
}

ConvertedFile Recordings::findConvertedFile (const std::string& conversionId)
{
    const std::lock_guard<std::mutex> guard (lock);

    for (const auto& conversion : conversions)
    {
        // Compares text with text, so only the exact decimal form matches: "981" finds conversion
        // 981, but "0981" finds nothing.
        if (std::to_string (conversion.id) == conversionId)
        {
            // A conversion counts as ready only when it is "done" and also holds a file. "error"
            // and "queued" both give notReady.
            const auto ready = conversion.state == "done" && conversion.wav != nullptr;
            return { ready ? ConvertedFile::ready : ConvertedFile::notReady, conversion.ownerId, conversion.wav };
        }
    }

    return {};
}

void Recordings::startWorker (std::function<void()> work)
{
    joinFinishedWorkers();

    // Shared between the thread and its Worker entry, so joinFinishedWorkers can read it without
    // touching the thread.
    auto finished = std::make_shared<std::atomic<bool>> (false);
    std::thread thread ([work = std::move (work), finished]
    {
        work();
        *finished = true;
    });

    workers.push_back ({ std::move (thread), std::move (finished) });
}

void Recordings::joinFinishedWorkers()
{
    // Moves unfinished workers to the front. The finished ones behind them have already set their
    // flag, so joining them does not block.
    const auto done = std::partition (workers.begin(), workers.end(), [] (const Worker& w) { return ! *w.finished; });

    for (auto w = done; w != workers.end(); ++w)
        w->thread.join();

    workers.erase (done, workers.end());
}

} // namespace standin
