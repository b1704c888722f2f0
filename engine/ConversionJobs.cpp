/*
 * Runs the processor's background work (a conversion, a calibration upload, a calibration listing)
 * each on its own std::thread, and hands results back through atomic flags and fields guarded by
 * mutexes. startConversion records the pending key and launches a thread that may read a dropped
 * file and look up an earlier conversion before runConversionJob orders the conversion, records it
 * and publishes the audio or the dropped file's path. takeBackgroundResults drains the flags with
 * exchange(false), so each result is delivered once. conversionFinished is the last thing a
 * conversion sets, and the next start checks it before joining the old thread.
 */
#include "engine/LumvarellaAudioProcessor.h"
#include "engine/WithoutThrowing.h"
#include "service/AudioFiles.h"
#include "storage/ApplicationLog.h"
#include "storage/ConversionClaim.h"

#include <system_error>

using lumvarella::logWithTimestamp;

// std::thread throws std::system_error when no thread can be started; the error becomes a log line
// and a failed status, and false lets the caller roll back the flags it set. Each caller in this
// file joins the slot first, since assigning to a still-joinable std::thread terminates the
// program.
template <typename Function>
bool LumvarellaAudioProcessor::launchInto (std::thread& slot, Function&& body, const char* what)
{
    try
    {
        slot = std::thread (std::forward<Function> (body));
        return true;
    }
    catch (const std::system_error& e)
    {
        // Nothing may throw into the host: report it instead.
        const auto message = juce::String ("Could not start the ") + what + " (" + e.what() + ")";
        logWithTimestamp (message);
        serviceClient->getStatus().fail (message);
        return false;
    }
}

// Leaves conversionFinished alone, so a job that is still running keeps the thread slot and will
// set it itself when it ends.
void LumvarellaAudioProcessor::failBackgroundWork (const juce::String& message)
{
    logWithTimestamp (message);
    serviceClient->getStatus().fail (message);

    {
        const std::lock_guard<std::mutex> lock (convertedAudioLock);
        pendingKey = {};
    }

    conversionBusy = false;
}

void LumvarellaAudioProcessor::startConversion (juce::AudioBuffer<float>&& audio, double sampleRate,
                                                ConversionOrigin origin, const ConversionKey& key,
                                                const ConversionSettings& settings, const juce::File& fileToRead,
                                                std::optional<juce::uint64> audioHash, std::optional<juce::Time> lookupBegan)
{
    // A joinable thread whose job has not set conversionFinished is still working, and the new job
    // is refused rather than waited for; once conversionFinished is set the body has nothing left
    // to do, so the join returns promptly.
    if (conversionThread.joinable())
    {
        if (! conversionFinished)
        {
            // The caller has already shown this job as running: nothing is behind that now.
            return failBackgroundWork ("A conversion is still running. Skipping this one.");
        }

        joinIfJoinable (conversionThread);
    }

    cancelRequested = false;    // a cancel meant for an earlier job must not stop this one
    // Cleared before launching, so cancelConversion treats this job as running rather than as a
    // finished result waiting to be taken.
    conversionFinished = false;
    // Otherwise takeBackgroundResults would go on reporting an earlier job's reuse while this one
    // runs.
    lastResultReused = false;

    // A dropped file's conversion has no key: the pending one stays empty.
    if (origin != ConversionOrigin::droppedFile)
    {
        const std::lock_guard<std::mutex> lock (convertedAudioLock);
        pendingKey = key;
    }

    // The audio is moved into the closure, and the lookup time defaults to now when the caller did
    // not look anything up; the closure is mutable so that job, audioHash and lookedUpAt can be
    // replaced inside it.
    const auto started = launchInto (conversionThread,
                                     [this, job = std::move (audio), sampleRate, origin, settings, key, fileToRead, audioHash,
                                      lookedUpAt = lookupBegan.value_or (juce::Time::getCurrentTime())]() mutable
                                     {
                                         // A copy, because a dropped file's key can only be built
                                         // once its audio has been read on this thread.
                                         auto jobKey = key;

                                         // A file that is set marks a dropped file, whose audio is
                                         // read here rather than on the caller's thread.
                                         if (fileToRead != juce::File())
                                         {
                                             if (! readDroppedFile (fileToRead, job, sampleRate))
                                             {
                                                 conversionFinished = true;
                                                 return;
                                             }

                                             // The key is built from the audio just read: its
                                             // length, channels and rate, the sparse content hash,
                                             // and the settings.
                                             jobKey = ConversionKey::of (job.getNumSamples(), job.getNumChannels(), sampleRate,
                                                                         lumvarella::computeContentHash (job, sampleRate), settings);

                                             // exchange(false) consumes a one-shot request for a
                                             // fresh conversion, so only this job skips the
                                             // lookup; without a library account there is nothing
                                             // to look up.
                                             if (! freshConversionRequested.exchange (false) && getLibraryAccount().isNotEmpty())
                                             {
                                                 audioHash = lumvarella::computeAudioHash (job);
                                                 // Both are passed on to runConversionJob, so the
                                                 // hash is not computed twice and the claim is judged
                                                 // against the time of this lookup.
                                                 lookedUpAt = juce::Time::getCurrentTime();

                                                 if (auto found = findEarlierConversion (jobKey, *audioHash))
                                                 {
                                                     // A dropped file's earlier result is offered as a
                                                     // file path, not served as audio, and the flags are
                                                     // settled here because runConversionJob never runs.
                                                     offerEarlierConversion (*found);
                                                     conversionBusy = false;
                                                     conversionFinished = true;
                                                     return;
                                                 }
                                             }
                                         }

                                         runConversionJob (std::move (job), sampleRate, origin, std::move (settings), jobKey, audioHash, lookedUpAt);
                                     },
                                     "conversion");
    // The thread never started: its pending key is cleared, and conversionFinished is set so that
    // cancelConversion does not take the job for a running one.
    if (! started)
    {
        {
            const std::lock_guard<std::mutex> lock (convertedAudioLock);
            pendingKey = {};
        }
        conversionBusy = false;
        conversionFinished = true;
    }
}

// Runs on the conversion thread. It claims the key so that no other process orders the same
// conversion, orders it unless the claim turned up an earlier result or a cancel, records a paid
// result in the library, drops a result that was cancelled or whose settings changed meanwhile,
// then publishes the outcome according to its origin.
void LumvarellaAudioProcessor::runConversionJob (juce::AudioBuffer<float> audio, double sampleRate, ConversionOrigin origin,
                                                 ConversionSettings settings, ConversionKey key, std::optional<juce::uint64> audioHash,
                                                 juce::Time lookedUpAt)
{
    juce::AudioBuffer<float> converted;

    // What the library tells this selection by, taken before the audio is handed over.
    if (! audioHash && getLibraryAccount().isNotEmpty())
        audioHash = lumvarella::computeAudioHash (audio);

    // Another process ordering the same selection is waited for, not ordered twice.
    auto claimed = audioHash ? claimConversion (key, *audioHash, lookedUpAt) : ClaimedConversion();

    if (claimed.earlier)
        return finishWithEarlierConversion (std::move (*claimed.earlier), key, origin, audio);

    // The job's audio is handed over, not copied: the workflow releases it once
    // it is in the upload file, which keeps a long selection from being held twice.
    const auto failure = claimed.cancelled ? juce::String() : lumvarella::runWithoutThrowing ([&]
    {
        // cancelRequested is passed in, so a cancel can stop the service call while it runs; when
        // the claim was cancelled no call is made and converted stays empty.
        converted = serviceClient->applyVoice (settings.voiceId, settings.voiceName, settings.accentId, settings.folderId,
                                               sampleRate, std::move (audio), settings.pitchCorrection, settings.useCalibration,
                                               cancelRequested);
    });

    if (failure.isNotEmpty())
    {
        converted = {};
        serviceClient->getStatus().fail (failure);
    }

    // Read once, so that the record, the drop of the result and the log below all agree even if a
    // cancel arrives during these steps.
    const bool cancelled = cancelRequested;

    // Paid for and whole: found again next time, whatever becomes of it now.
    if (! cancelled && converted.getNumSamples() > 0 && audioHash)
        recordConversion (key, *audioHash, settings, origin, converted);

    // The record is written before the claim is released, so a process waiting on this key finds
    // it as already converted rather than as free.
    claimed.claim.reset();     // recorded or not: whoever waits for it goes on

    if (cancelled && converted.getNumSamples() > 0)
    {
        // Cancelled after the download had finished: still never served.
        converted = {};
        serviceClient->getStatus().becomeIdle ("Conversion cancelled");
    }

    // convertsLike leaves out the voice name and folder, so changing only those keeps the result;
    // a change of voice, accent, pitch correction or applied calibration drops it.
    if (converted.getNumSamples() > 0 && ! getConversionSettings().convertsLike (settings))
    {
        // The user chose otherwise while it ran: this audio is no longer what they asked for.
        converted = {};
        logWithTimestamp ("Settings changed during the conversion: its result is not served.");
        serviceClient->getStatus().becomeIdle ("Settings changed during the conversion: render again");
    }

    const auto succeeded = converted.getNumSamples() > 0;

    if (! succeeded && ! cancelled)
        logWithTimestamp ("Conversion produced no audio - " + serviceClient->getStatus().getMessage());

    if (origin != ConversionOrigin::droppedFile)
    {
        const std::lock_guard<std::mutex> lock (convertedAudioLock);
        convertedAudio = std::move (converted);
        // A failed conversion leaves an empty key, which matches no selection, so nothing stale is
        // served.
        convertedKey = succeeded ? key : ConversionKey();
        playbackPosition = -1;   // serving starts with the next pass, never in the middle of one
        pendingKey = {};
    }
    else if (succeeded)
    {
        {
            const std::lock_guard<std::mutex> lock (droppedResultLock);
            // The dropped-file result is the service client's converted file, read under the lock
            // so getDroppedResultPath never sees a half-written string.
            droppedResultPath = serviceClient->getConvertedFilePath();
        }
        // Set after the path is stored, so whoever sees the flag also finds the path.
        droppedResultReady = true;
    }

    conversionBusy = false;
    cancelRequested = false;

    // A render needs the host to render again before the converted audio reaches the selection.
    if (origin == ConversionOrigin::render && succeeded)
        rerenderRequested = true;

    // Last, because startConversion joins the thread as soon as it sees this flag.
    conversionFinished = true;
}

// While a job runs, a cancel only raises the flag that applyVoice and the wait in claimConversion
// watch. After it has finished, exchanging the two result flags keeps takeBackgroundResults from
// delivering a result that has not yet been taken; a render's audio is also cleared, while a
// dropped file's path is simply never shown. With neither result waiting, the cancel does nothing.
void LumvarellaAudioProcessor::cancelConversion()
{
    if (! conversionFinished)
    {
        logWithTimestamp ("Cancel requested.");
        cancelRequested = true;
        return;
    }

    // Finished but not yet served or shown: the cancel still wins.
    const auto renderResultWaiting = rerenderRequested.exchange (false);
    const auto droppedResultWaiting = droppedResultReady.exchange (false);

    if (! renderResultWaiting && ! droppedResultWaiting)
        return;

    logWithTimestamp ("Cancel requested.");

    if (renderResultWaiting)
        clearConvertedAudio();

    logWithTimestamp ("Conversion cancelled by user.");
    serviceClient->getStatus().becomeIdle ("Conversion cancelled");
}

// Each flag is exchanged to false, so every result is handed out once, and the calibration listing
// is kept only when one actually arrived.
LumvarellaAudioProcessor::BackgroundResults LumvarellaAudioProcessor::takeBackgroundResults()
{
    BackgroundResults results;
    const auto status = serviceClient->getStatus().get();
    results.statusCode = status.code;
    results.statusMessage = status.message;

    if (droppedResultReady.exchange (false))
        results.droppedResultPath = getDroppedResultPath();

    if (rerenderRequested.exchange (false))
    {
        requestRerender();
        results.rerenderRequested = true;
    }

    // Set after an upload, or by requestCalibrations when a listing was still running: the fetch
    // starts here on the caller's thread.
    if (calibrationsRefreshRequested.exchange (false))
        requestCalibrations();

    // takeCalibrations returns false for a failed fetch, which leaves a void listing behind.
    if (calibrationsReady.exchange (false))
        results.calibrationsArrived = takeCalibrations (results.calibrations);

    if (results.calibrationsArrived)
        keepCalibrationListing (results.calibrations);

    results.signIn = takeSignInOutcome();
    results.reusedEarlierConversion = lastResultReused;
    return results;
}

// Without an AudioSuite interface the converted audio stays in place until the user presses Render
// again.
void LumvarellaAudioProcessor::requestRerender()
{
    if (getEnhancedAudioSuiteInterface() == nullptr)
    {
        logWithTimestamp ("Conversion ready but no AudioSuite interface - press Render again to apply it.");
        return;
    }

    logWithTimestamp ("Conversion ready - requesting re-render from host.");
    forceProcessThroughHost();
}

//==============================================================================
void LumvarellaAudioProcessor::startCalibrationUpload()
{
    // The earlier upload's thread is joined before the slot is reused.
    joinIfJoinable (calibrationUploadThread);

    juce::AudioBuffer<float> selection;
    {
        const std::lock_guard<std::mutex> lock (convertedAudioLock);
        // The upload works on its own copy, so convertedAudio may be replaced or cleared while it
        // runs.
        selection.makeCopyOf (convertedAudio);
    }

    juce::String name;
    {
        const std::lock_guard<std::mutex> lock (settingsLock);
        name = calibrationName;
    }

    const auto started = launchInto (calibrationUploadThread,
                                     [this, name, audio = std::move (selection)]() mutable
                                     {
                                         runCalibrationUpload (name, std::move (audio));
                                     },
                                     "calibration upload");
    if (! started)
        conversionBusy = false;
}

void LumvarellaAudioProcessor::runCalibrationUpload (juce::String name, juce::AudioBuffer<float> audio)
{
    // Reset first, so a failed attempt never reports an earlier success.
    calibrationUploadSucceeded = false;

    const auto failure = lumvarella::runWithoutThrowing ([&]
    {
        // The temporary WAV uses the processor's current sample rate; the upload counts as done
        // only when it returns non-empty text.
        if (const auto path = lumvarella::writeTemporaryWav (audio, getSampleRate()); path.isNotEmpty())
            calibrationUploadSucceeded = serviceClient->uploadCalibrationFile (path, name).isNotEmpty();
        else
            serviceClient->getStatus().fail ("Could not write the calibration audio (is the disk full?)");

        // Said in red in the window, not only to the command-line tool.
        if (! calibrationUploadSucceeded && serviceClient->getStatus().getCode() != lumvarella::ConversionStatus::failed)
            serviceClient->getStatus().fail ("Calibration upload failed");
    });

    if (failure.isNotEmpty())
        serviceClient->getStatus().fail (failure);

    calibrationUploadPending = false;
    // Set so that the next takeBackgroundResults fetches a listing that can include the new
    // calibration.
    calibrationsRefreshRequested = true;
    conversionBusy = false;
    cancelRequested = false;
}

// A listing still running is not joined: raising the refresh flag again makes
// takeBackgroundResults retry on a later call, once calibrationsFetchFinished is set.
void LumvarellaAudioProcessor::requestCalibrations()
{
    if (calibrationsThread.joinable())
    {
        if (! calibrationsFetchFinished)
        {
            calibrationsRefreshRequested = true;
            return;
        }

        joinIfJoinable (calibrationsThread);
    }

    calibrationsFetchFinished = false;

    const auto started = launchInto (calibrationsThread, [this]
    {
        // Stays void when the fetch fails, and takeCalibrations then reports that nothing arrived.
        juce::var listing;

        if (const auto failure = lumvarella::runWithoutThrowing ([&] { listing = serviceClient->getCalibrations(); });
            failure.isNotEmpty())
            logWithTimestamp ("Calibration listing failed: " + failure);

        {
            const std::lock_guard<std::mutex> lock (calibrationsLock);
            pendingCalibrations = std::move (listing);
        }
        // Set after the listing is stored under the lock, so the taker finds it.
        calibrationsReady = true;
        calibrationsFetchFinished = true;
    }, "calibration listing");

    // Setting it lets a later request join the empty slot and start a new fetch.
    if (! started)
        calibrationsFetchFinished = true;
}

bool LumvarellaAudioProcessor::takeCalibrations (juce::var& destination)
{
    const std::lock_guard<std::mutex> lock (calibrationsLock);

    if (pendingCalibrations.isVoid())
        return false;

    destination = std::move (pendingCalibrations);
    // Reset to void after the move, so a second call returns false rather than delivering the same
    // listing again.
    pendingCalibrations = juce::var();
    return true;
}

juce::String LumvarellaAudioProcessor::getDroppedResultPath() const
{
    const std::lock_guard<std::mutex> lock (droppedResultLock);
    return droppedResultPath;
}
