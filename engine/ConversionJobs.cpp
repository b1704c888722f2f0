#include "engine/LumvarellaAudioProcessor.h"
#include "service/AudioFiles.h"
#include "storage/ApplicationLog.h"

#include <system_error>

using lumvarella::logWithTimestamp;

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
        serviceClient->setStatus (lumvarella::ServiceClient::failed, message);
        return false;
    }
}

void LumvarellaAudioProcessor::startConversion (juce::AudioBuffer<float>&& audio, double sampleRate,
                                                ConversionOrigin origin, const ConversionKey& key)
{
    if (conversionThread.joinable())
    {
        if (! conversionFinished)
        {
            logWithTimestamp ("A conversion is still running. Skipping this one.");
            conversionBusy = false;
            return;
        }

        joinIfJoinable (conversionThread);
    }

    auto settings = getConversionSettings();
    cancelRequested = false;    // a cancel meant for an earlier job must not stop this one
    conversionFinished = false;

    {
        const std::lock_guard<std::mutex> lock (convertedAudioLock);
        pendingKey = key;
    }

    const auto started = launchInto (conversionThread,
                                     [this, job = std::move (audio), sampleRate, origin, settings, key]() mutable
                                     {
                                         runConversionJob (std::move (job), sampleRate, origin, std::move (settings), key);
                                     },
                                     "conversion");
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

void LumvarellaAudioProcessor::runConversionJob (juce::AudioBuffer<float> audio, double sampleRate, ConversionOrigin origin,
                                                 ConversionSettings settings, ConversionKey key)
{
    // The job's audio is handed over, not copied: the workflow releases it once
    // it is in the upload file, which keeps a long selection from being held twice.
    auto converted = serviceClient->applyVoice (settings.voiceId, settings.voiceName, settings.accentId, settings.folderId,
                                                sampleRate, std::move (audio), settings.pitchCorrection, settings.useCalibration,
                                                cancelRequested);
    const bool cancelled = cancelRequested;

    if (cancelled && converted.getNumSamples() > 0)
    {
        // Cancelled after the download had finished: still never served.
        converted = {};
        serviceClient->setStatus (lumvarella::ServiceClient::idle, "Conversion cancelled");
    }

    const auto succeeded = converted.getNumSamples() > 0;

    if (! succeeded && ! cancelled)
        logWithTimestamp ("Conversion produced no audio - " + serviceClient->getStatusMessage());

    if (origin != ConversionOrigin::droppedFile)
    {
        const std::lock_guard<std::mutex> lock (convertedAudioLock);
        convertedAudio = std::move (converted);
        convertedKey = succeeded ? key : ConversionKey();
        playbackPosition = succeeded ? 0 : -1;
        pendingKey = {};
    }
    else if (succeeded)
    {
        {
            const std::lock_guard<std::mutex> lock (droppedResultLock);
            droppedResultPath = serviceClient->getConvertedFilePath();
        }
        droppedResultReady = true;
    }

    conversionBusy = false;
    cancelRequested = false;

    if (origin == ConversionOrigin::render && succeeded)
        rerenderRequested = true;

    conversionFinished = true;
}

void LumvarellaAudioProcessor::cancelConversion()
{
    if (conversionFinished)
        return;

    logWithTimestamp ("Cancel requested.");
    cancelRequested = true;
}

LumvarellaAudioProcessor::BackgroundResults LumvarellaAudioProcessor::takeBackgroundResults()
{
    BackgroundResults results;
    results.statusCode = serviceClient->getStatusCode();
    results.statusMessage = serviceClient->getStatusMessage();

    if (droppedResultReady.exchange (false))
        results.droppedResultPath = getDroppedResultPath();

    if (rerenderRequested.exchange (false))
    {
        requestRerender();
        results.rerenderRequested = true;
    }

    if (calibrationsRefreshRequested.exchange (false))
        requestCalibrations();

    if (calibrationsReady.exchange (false))
        results.calibrationsArrived = takeCalibrations (results.calibrations);

    return results;
}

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
    joinIfJoinable (calibrationUploadThread);

    juce::AudioBuffer<float> selection;
    {
        const std::lock_guard<std::mutex> lock (convertedAudioLock);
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
    const auto path = lumvarella::writeTemporaryWav (audio, getSampleRate());
    serviceClient->uploadCalibrationFile (path, name);

    calibrationUploadPending = false;
    calibrationsRefreshRequested = true;
    conversionBusy = false;
    cancelRequested = false;
}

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
        auto listing = serviceClient->getCalibrations();
        {
            const std::lock_guard<std::mutex> lock (calibrationsLock);
            pendingCalibrations = std::move (listing);
        }
        calibrationsReady = true;
        calibrationsFetchFinished = true;
    }, "calibration listing");

    if (! started)
        calibrationsFetchFinished = true;
}

bool LumvarellaAudioProcessor::takeCalibrations (juce::var& destination)
{
    const std::lock_guard<std::mutex> lock (calibrationsLock);

    if (pendingCalibrations.isVoid())
        return false;

    destination = std::move (pendingCalibrations);
    pendingCalibrations = juce::var();
    return true;
}

juce::String LumvarellaAudioProcessor::getDroppedResultPath() const
{
    const std::lock_guard<std::mutex> lock (droppedResultLock);
    return droppedResultPath;
}
