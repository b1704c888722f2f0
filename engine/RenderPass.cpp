/*
 * Plays the selection back converted: the first block after prepareToPlay triggers a render pass,
 * which validates the selection, settings and session, then reuses audio already converted for the
 * same key, serves an earlier conversion found by lookup, or starts a new one. processBlock copies
 * convertedAudio into the output from playbackPosition onward, and a playbackPosition of -1 means
 * nothing plays. convertedAudio, convertedKey and playbackPosition are shared with background work
 * under convertedAudioLock, while conversionBusy lets only one conversion run at a time. The
 * analysis path reads the whole selection into convertedAudio and converts it or uploads it for
 * calibration.
 */
#include "engine/LumvarellaAudioProcessor.h"
#include "engine/WithoutThrowing.h"
#include "storage/ApplicationLog.h"

using lumvarella::logWithTimestamp;

// getSampleRate() reports 0 until the host has prepared the processor, so the pass falls back to
// defaultSampleRate rather than dividing by zero.
double LumvarellaAudioProcessor::getRateOrDefault() const
{
    const auto rate = getSampleRate();
    return rate > 0 ? rate : defaultSampleRate;
}

void LumvarellaAudioProcessor::prepareToPlay (double, int)
{
    // Resetting renderPassDone lets the first processBlock after each prepare run exactly one
    // render pass.
    analysing = false;
    renderPassDone = false;
}

void LumvarellaAudioProcessor::logRenderFailure (const juce::String& message)
{
    logWithTimestamp ("Render: " + message);

    const std::lock_guard<std::mutex> lock (convertedAudioLock);
    // Under the lock, so processBlock never plays stale audio after a failure: -1 fails its first
    // check.
    playbackPosition = -1;
}

// Returns an empty string when the selection can be converted, otherwise the first reason it
// cannot. Length is checked both in seconds and against int, because readers and buffers later
// take the length as int.
juce::String LumvarellaAudioProcessor::findSelectionProblem (const juce::AudioFormatReader* reader, double rate)
{
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels <= 0)
        return "no audio available to convert.";

    if ((double) reader->lengthInSamples / rate > maxSelectionSeconds || reader->lengthInSamples > std::numeric_limits<int>::max())
        return "Selection is too long to convert (limit 30 minutes)";

    if (reader->numChannels > 2)
        return "Only mono and stereo selections can be converted";

    return {};
}

void LumvarellaAudioProcessor::runRenderPass()
{
    auto* reader = getRandomAudioReader();
    const auto rate = getRateOrDefault();

    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels <= 0)
        return logRenderFailure ("no audio available to convert.");

    const auto length = reader->lengthInSamples;

    if (const auto problem = findSelectionProblem (reader, rate); problem.isNotEmpty())
    {
        serviceClient->getStatus().fail (problem);
        // Only the channel problem is logged in its own words. Reaching here any other way means
        // the length check failed, so the log states the length, for example 2,700,000 samples at
        // 48000 Hz gives "selection of 56.3s".
        return logRenderFailure (reader->numChannels > 2 ? problem
                                                         : "selection of " + juce::String ((double) length / rate, 1) + "s exceeds the limit.");
    }

    const auto settings = getConversionSettings();

    if (settings.voiceId.isEmpty())
    {
        serviceClient->getStatus().fail ("No voice selected");
        return logRenderFailure ("no voice selected, skipping conversion.");
    }

    if (! hasSession())
    {
        serviceClient->getStatus().fail (signInFirstMessage);
        return logRenderFailure (signInFirstMessage);
    }

    // The key is computed from the reader slice by slice: when the converted
    // audio is cached, the selection is never held whole alongside it.
    const auto key = ConversionKey::of (length, (int) reader->numChannels, rate,
                                        lumvarella::computeContentHash (*reader, (int) length, rate), settings);
    // Read once so that the reuse check, the lookup and takeReusedOriginal all see the same
    // request, even if it changes meanwhile.
    const auto fresh = freshConversionRequested.load();
    {
        const std::lock_guard<std::mutex> lock (convertedAudioLock);

        // Same key and audio already held: replay it from the start instead of converting again.
        if (! fresh && convertedAudio.getNumSamples() > 0 && convertedKey == key)
        {
            logWithTimestamp ("Render: reusing converted audio for this selection.");
            playbackPosition = 0;
            return;
        }

        // Any audio left for another key is dropped before a new conversion, and playback stops
        // until the new result arrives.
        if (convertedAudio.getNumChannels() > 0 || convertedAudio.getNumSamples() > 0)
            convertedAudio.setSize (0, 0);

        convertedKey = {};
        playbackPosition = -1;
        rerenderRequested = false;

        // Checked under the same lock as the state above. A running conversion for this very key
        // will deliver its result, so starting a second one would only repeat it.
        if (conversionBusy && pendingKey == key)
        {
            logWithTimestamp ("Render: conversion for this selection already in progress.");
            return;
        }
    }

    // Converted before, in this instance or another, in this session or an
    // earlier one: never paid for twice. Looking reads the selection whole,
    // once: it is then either kept for another take or converted.
    juce::AudioBuffer<float> selection;
    std::optional<juce::uint64> audioHash;

    // A record made after this moment is another process's conversion of the
    // key, however the lookup below and the claim later interleave with it.
    const auto lookupBegan = juce::Time::getCurrentTime();

    // The lookup runs only without a fresh request and with a library account. If reading the
    // whole selection throws, the lookup is skipped and the selection is read again below, where a
    // failure is reported.
    if (! fresh && getLibraryAccount().isNotEmpty()
        && lumvarella::runWithoutThrowing ([&] { selection = lumvarella::readWholeSelection (*reader, (int) length); }).isEmpty())
    {
        audioHash = lumvarella::computeAudioHash (selection);

        if (auto found = findEarlierConversion (key, *audioHash))
            return serveEarlierConversion (std::move (*found), key, selection);
    }

    // exchange claims the flag atomically. If another conversion holds it, this pass leaves it set
    // and returns.
    if (conversionBusy.exchange (true))
    {
        logWithTimestamp ("Render: another conversion is in progress, skipping this pass.");
        return;
    }

    // Cleared only after the claim, so a pass skipped above keeps the fresh request for the next
    // one.
    freshConversionRequested = false;

    logWithTimestamp ("Render: reading " + juce::String (length) + " samples, starting conversion.");
    serviceClient->getStatus().begin();

    // Empty when the lookup was skipped or failed. With a fresh request, the original kept for
    // this key is taken instead of reading the reader again.
    if (selection.getNumSamples() == 0)
    {
        if (const auto failure = lumvarella::runWithoutThrowing ([&]
            {
                auto original = fresh ? takeReusedOriginal (key) : std::nullopt;
                selection = original ? std::move (*original) : lumvarella::readWholeSelection (*reader, (int) length);
            });
            failure.isNotEmpty())
            return failBackgroundWork (failure);
    }

    // audioHash stays empty when no lookup happened, and lookupBegan travels with the request.
    startConversion (std::move (selection), rate, ConversionOrigin::render, key, settings, {}, audioHash, lookupBegan);
}

void LumvarellaAudioProcessor::processBlock (juce::AudioBuffer<float>& block, juce::MidiBuffer&)
{
    // The render pass runs on the audio thread at most once per prepareToPlay, and never while
    // analysing.
    if (! analysing && getRandomAudioReader() != nullptr && ! renderPassDone.exchange (true))
        runRenderPass();

    // try_to_lock keeps the audio thread from waiting on background work. When the lock is busy,
    // the block is left as it arrived.
    std::unique_lock<std::mutex> lock (convertedAudioLock, std::try_to_lock);

    if (! lock.owns_lock())
        return;

    const auto available = convertedAudio.getNumSamples();

    if (playbackPosition < 0 || playbackPosition >= available || available <= 0)
        return;

    // For example, with 1000 samples available, a position of 900 and a 512-sample block, count is
    // 100. Samples 100 to 511 are then cleared, and the position reaches 1000, which ends
    // playback.
    const auto count = juce::jmin (available - playbackPosition, block.getNumSamples());

    // A mono preview plays on every output channel, not on the left one alone.
    const auto monoPreview = previewLoaded && convertedAudio.getNumChannels() == 1;
    // A mono preview fills every output channel from channel 0. Otherwise a channel is served only
    // if outputs, inputs, converted audio and block all have it, so stereo audio on a mono-input
    // layout fills one channel.
    const auto channelsToServe = monoPreview ? juce::jmin (getTotalNumOutputChannels(), block.getNumChannels())
                                             : juce::jmin (getTotalNumOutputChannels(), getTotalNumInputChannels(),
                                                           convertedAudio.getNumChannels(), block.getNumChannels());

    // The converted audio replaces the block; whatever it does not cover is silence.
    for (int channel = 0; channel < block.getNumChannels(); ++channel)
    {
        if (channel < channelsToServe)
        {
            block.copyFrom (channel, 0, convertedAudio, monoPreview ? 0 : channel, playbackPosition, count);
            block.clear (channel, count, block.getNumSamples() - count);
        }
        else
        {
            block.clear (channel, 0, block.getNumSamples());
        }
    }

    playbackPosition += count;

    // Reporting idle once the last sample has been played, on the block that reached the end.
    if (playbackPosition >= available)
        serviceClient->getStatus().becomeIdle();
}

//==============================================================================
void LumvarellaAudioProcessor::prepareToAnalyse (double sampleRate, int, int numOfExpectedInputs)
{
    logWithTimestamp ("numOfExpectedInputs: " + juce::String (numOfExpectedInputs));
    // Set first so that processBlock starts no render pass while the host is analysing.
    analysing = true;

    const std::lock_guard<std::mutex> lock (convertedAudioLock);

    // Empty buffer shaped to the expected inputs: the selection is only read in analysisFinished.
    if (convertedAudio.getNumSamples() != 0 || convertedAudio.getNumChannels() != numOfExpectedInputs)
        convertedAudio.setSize (numOfExpectedInputs, 0);

    convertedSampleRate = sampleRate;
    convertedAudio.clear();
    playbackPosition = 0;
}

void LumvarellaAudioProcessor::analysisFinished()
{
    analysing = false;

    // An instance whose window was never opened has no account to send with:
    // nothing is written or sent, and the selection passes unchanged.
    if (! hasSession() || (! calibrationUploadPending && getConversionSettings().voiceId.isEmpty()))
    {
        logWithTimestamp (signInFirstMessage);
        serviceClient->getStatus().fail (signInFirstMessage);
        return;
    }

    if (conversionBusy.exchange (true))
    {
        logWithTimestamp ("Another process is already running. Skipping this call.");
        return;
    }

    auto* reader = getRandomAudioReader();

    if (reader == nullptr)
    {
        logWithTimestamp ("getRandomAudioReader() returned null. Aborting.");
        // Released here because nothing else will: no background work was started.
        conversionBusy = false;
        return;
    }

    const auto rate = getRateOrDefault();

    if (const auto problem = findSelectionProblem (reader, rate); problem.isNotEmpty())
        return failBackgroundWork (problem);

    // Sized by the selection's channels: the output bus may still have the last render's.
    const auto length = (int) reader->lengthInSamples;
    const auto channels = (int) reader->numChannels;
    juce::AudioBuffer<float> selection;

    const auto failure = lumvarella::runWithoutThrowing ([&]
    {
        const std::lock_guard<std::mutex> lock (convertedAudioLock);
        // Cleared before convertedAudio is overwritten with the raw selection, so a render pass
        // cannot mistake this audio for a conversion of its key.
        convertedKey = {};
        convertedAudio.setSize (channels, length);
        // A failed read is only logged, and the pass carries on with what the buffer holds.
        const auto readOk = reader->read (&convertedAudio, 0, length, 0, true, channels > 1);
        logWithTimestamp (readOk ? "Success" : "FAIL");

        // For a calibration upload no copy is taken, and the selection stays only in
        // convertedAudio.
        if (! calibrationUploadPending)
            selection.makeCopyOf (convertedAudio);
    });

    if (failure.isNotEmpty())
        return failBackgroundWork (failure);

    if (calibrationUploadPending)
        return startCalibrationUpload();

    const auto settings = getConversionSettings();
    // Unlike the render pass, the content hash here comes from the buffer already in memory, not
    // from the reader.
    const auto key = ConversionKey::of ((juce::int64) length, channels, rate,
                                        lumvarella::computeContentHash (selection, rate), settings);

    startConversion (std::move (selection), rate, ConversionOrigin::analysis, key, settings);
}
