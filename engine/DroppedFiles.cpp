/*
 * Handles audio files dropped on the window, and a preview player that plays a file through the
 * converted-audio buffer. processDroppedFile claims the processor through conversionBusy,
 * remembers the file and starts a conversion job with no audio, and that job later calls
 * readDroppedFile on its own thread to decode the file. loadPreviewFile decodes on the calling
 * thread, resamples to the host's rate when needed, and replaces convertedAudio under
 * convertedAudioLock. stopPreview, isPreviewPlaying and getPreviewProgress read or clear that same
 * state under the same lock.
 */
#include "engine/LumvarellaAudioProcessor.h"
#include "engine/WithoutThrowing.h"
#include "service/AudioFiles.h"
#include "storage/ApplicationLog.h"

using lumvarella::logWithTimestamp;

namespace
{
    /** The audio at another rate, by Lagrange interpolation, channel by channel. */
    juce::AudioBuffer<float> resample (const juce::AudioBuffer<float>& audio, double fromRate, double toRate)
    {
        // For 44100 Hz to 48000 Hz the ratio is 0.91875, so one second (44100 samples) becomes
        // roundToInt (44100 / 0.91875) = 48000 samples.
        const auto ratio = fromRate / toRate;
        const auto newLength = juce::roundToInt (audio.getNumSamples() / ratio);
        juce::AudioBuffer<float> resampled (audio.getNumChannels(), newLength);

        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        {
            // Each channel gets a new interpolator, so history from one channel never leaks into
            // the next.
            juce::LagrangeInterpolator interpolator;
            interpolator.process (ratio, audio.getReadPointer (channel), resampled.getWritePointer (channel), newLength,
                                  audio.getNumSamples(), 0);
        }

        return resampled;
    }
} // namespace

void LumvarellaAudioProcessor::processDroppedFile (const juce::File& file)
{
    // exchange returns the earlier value, so true means a conversion already holds the processor.
    // Otherwise the flag stays set until the job or a failure path clears it.
    if (conversionBusy.exchange (true))
    {
        logWithTimestamp ("Another process is already running. Skipping dropped file.");
        return;
    }

    {
        const std::lock_guard<std::mutex> lock (droppedResultLock);
        lastDroppedFile = file;
    }

    // Decoding minutes of audio takes a while: it happens on the job's thread,
    // and the window says so at once instead of freezing.
    serviceClient->getStatus().showStage ("Reading file");
    // Empty audio, rate 0 and an empty key: the job decodes fileToRead itself through
    // readDroppedFile.
    startConversion ({}, 0.0, ConversionOrigin::droppedFile, {}, getConversionSettings(), file);
}

bool LumvarellaAudioProcessor::readDroppedFile (const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate)
{
    lumvarella::AudioFileContents contents;

    // runWithoutThrowing gives non-empty text when readAudioFile threw. failBackgroundWork then
    // logs it, shows status 3 and frees the processor.
    if (const auto failure = lumvarella::runWithoutThrowing ([&] { contents = lumvarella::readAudioFile (file); });
        failure.isNotEmpty())
    {
        failBackgroundWork (failure);
        return false;
    }

    // The file opened but is not usable audio. The problem text completes the sentence shown to
    // the user.
    if (! contents.wasRead())
    {
        logWithTimestamp ("Failed to read dropped file: " + file.getFullPathName() + " " + contents.problem);
        serviceClient->getStatus().fail ("The dropped file " + contents.problem);
        // Releases the claim taken in processDroppedFile, since failBackgroundWork is not called
        // on this path.
        conversionBusy = false;
        return false;
    }

    logWithTimestamp ("Loaded dropped file: " + file.getFullPathName() + " (" + juce::String (contents.audio.getNumSamples()) + " samples)");

    {
        const std::lock_guard<std::mutex> lock (convertedAudioLock);
        convertedSampleRate = contents.sampleRate;
    }

    audio = std::move (contents.audio);
    sampleRate = contents.sampleRate;
    // The status moves on from "Reading file" only once the audio is in hand.
    serviceClient->getStatus().begin();
    return true;
}

void LumvarellaAudioProcessor::loadPreviewFile (const juce::File& file)
{
    auto contents = lumvarella::readAudioFile (file);

    if (! contents.wasRead())
    {
        logWithTimestamp ("Cannot preview " + file.getFullPathName() + ": it " + contents.problem);
        return;
    }

    auto& audio = contents.audio;
    auto fileRate = contents.sampleRate;

    const auto targetRate = getSampleRate();

    // A targetRate of 0 means the host has not given a rate, so the file's own rate is kept. A
    // difference of 1 Hz or less is not resampled.
    if (targetRate > 0 && std::abs (fileRate - targetRate) > 1.0)
    {
        audio = resample (audio, fileRate, targetRate);
        fileRate = targetRate;
    }

    const std::lock_guard<std::mutex> lock (convertedAudioLock);
    convertedAudio = std::move (audio);
    // An empty key ties the buffer to no conversion of a selection.
    convertedKey = {};
    convertedSampleRate = fileRate;
    playbackPosition = 0;
    previewLoaded = true;
}

void LumvarellaAudioProcessor::stopPreview()
{
    const std::lock_guard<std::mutex> lock (convertedAudioLock);
    previewLoaded = false;

    if (convertedAudio.getNumChannels() > 0 || convertedAudio.getNumSamples() > 0)
        convertedAudio.setSize (0, 0);

    playbackPosition = 0;
}

bool LumvarellaAudioProcessor::isPreviewPlaying() const
{
    const std::lock_guard<std::mutex> lock (convertedAudioLock);
    // The preview counts as playing only while it is loaded, holds samples, and the position has
    // not reached the end.
    return previewLoaded && convertedAudio.getNumSamples() > 0 && playbackPosition < convertedAudio.getNumSamples();
}

float LumvarellaAudioProcessor::getPreviewProgress() const
{
    const std::lock_guard<std::mutex> lock (convertedAudioLock);
    const auto total = convertedAudio.getNumSamples();
    // For example, 24000 of 48000 samples gives 0.5. An empty buffer gives 0 instead of dividing
    // by zero.
    return total > 0 ? (float) playbackPosition / (float) total : 0.0f;
}
