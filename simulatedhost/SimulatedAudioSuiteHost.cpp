/*
 * Acts as an offline host around one hosted effect, driving its host processor over a track.
 * Construction initialises the effect with this object as its host unknown, creates the host
 * processor and selects the whole track; destruction tears the host processor down before the
 * effect. render and analyze size the host buffers to the window, then walk the selection window
 * by window, setting the location for each step. The plug-in calls back through GetAudio, which
 * copies track samples into its buffers and records each position. ForceAnalyze and ForceProcess
 * only raise flags, which runPendingPasses consumes with analysis first.
 */
#include "simulatedhost/SimulatedAudioSuiteHost.h"

namespace lumvarella
{

// Wraps the processor in a new HostedEffect, which the effect reference then holds.
SimulatedAudioSuiteHost::SimulatedAudioSuiteHost (std::unique_ptr<EnhancedAudioSuiteProcessor> processor,
                                                  juce::AudioBuffer<float> trackToUse, double sampleRate)
    : SimulatedAudioSuiteHost (new HostedEffect (std::move (processor), sampleRate), std::move (trackToUse), sampleRate)
{
}

SimulatedAudioSuiteHost::SimulatedAudioSuiteHost (HostedEffect* effectToHost, juce::AudioBuffer<float> trackToUse, double sampleRate)
    : track (std::move (trackToUse)),
      controller (sampleRate),
      effect (effectToHost)
{
    // The effect is initialised before the host processor exists. Both get this object as their
    // unknown.
    effect->Initialize (getHostUnknown());
    createHostProcessor();
    // By default the selection covers the whole track.
    setSelection (0, track.getNumSamples());
}

SimulatedAudioSuiteHost::~SimulatedAudioSuiteHost()
{
    // The host processor goes first, as a host tears a plug-in down.
    destroyHostProcessor();
    effect->Uninitialize();
}

void SimulatedAudioSuiteHost::createHostProcessor()
{
    // reset takes its own reference to the newly created object.
    hostProcessor.reset (static_cast<JUCE_EnhancedAudioSuite*> (JUCE_EnhancedAudioSuite::create()));
    hostProcessor->Initialize (getHostUnknown());
}

void SimulatedAudioSuiteHost::destroyHostProcessor()
{
    // Allows teardown when no host processor exists.
    if (hostProcessor.get() == nullptr)
        return;

    hostProcessor->Uninitialize();
    hostProcessor.reset();
}

void SimulatedAudioSuiteHost::renewHostProcessor()
{
    destroyHostProcessor();
    createHostProcessor();
}

void SimulatedAudioSuiteHost::setSelection (juce::int64 start, juce::int64 end)
{
    selectionStart = start;
    selectionEnd = end;
}

void SimulatedAudioSuiteHost::setWindowSize (int samples)
{
    windowSize = samples;
}

void SimulatedAudioSuiteHost::setMaxSamplesPerDelivery (int samples)
{
    maxDelivery = samples;
}

void SimulatedAudioSuiteHost::allocateHostBuffers()
{
    // Sized to the current window on every pass, so a setWindowSize call takes effect at the next
    // render or analysis. The pointer arrays are rebuilt because resizing can move the channel
    // data.
    const auto channels = track.getNumChannels();
    inputs.setSize (channels, windowSize);
    outputs.setSize (channels, windowSize);
    inputPointers.assign (inputs.getArrayOfReadPointers(), inputs.getArrayOfReadPointers() + channels);
    outputPointers.assign (outputs.getArrayOfWritePointers(), outputs.getArrayOfWritePointers() + channels);
}

void SimulatedAudioSuiteHost::render()
{
    allocateHostBuffers();
    const auto channels = (int32_t) track.getNumChannels();

    int64_t destinationStart = 0, destinationEnd = 0;
    // The plug-in may place its output elsewhere than the selection. With selection 1000 to 5000
    // and destination start 900, offset is -100, so the block read at 1000 is written at 900.
    hostProcessor->InitOutputBounds (selectionStart, selectionEnd, &destinationStart, &destinationEnd);
    hostProcessor->PreRender (channels, channels, windowSize);

    // Each block's output goes straight back into the track. That is safe
    // because reads only ever reach forward of the blocks already written: the
    // whole-selection read happens in the first block, before any write.
    const auto offset = destinationStart - selectionStart;

    for (auto position = selectionStart; position < selectionEnd;)
    {
        // The last window is what remains: a 2500-sample selection with a 1024 window runs 1024,
        // 1024, then 452.
        auto window = (int32_t) juce::jmin ((juce::int64) windowSize, selectionEnd - position);
        hostProcessor->SetLocation (position);
        // The plug-in may shrink the window to what it produced. Zero or less ends the pass early.
        hostProcessor->RenderAudio (inputPointers.data(), channels, outputPointers.data(), channels, &window);

        if (window <= 0)
            break;

        const auto writeAt = position + offset;
        // Clips the write at the track's end. A negative write position skips the copy but still
        // advances.
        const auto writable = juce::jmin ((juce::int64) window, (juce::int64) track.getNumSamples() - writeAt);

        for (int c = 0; c < channels && writeAt >= 0 && writable > 0; ++c)
            track.copyFrom (c, (int) writeAt, outputs, c, 0, (int) writable);

        // Advances by the count the plug-in reported, not by the window asked for.
        position += window;
    }

    hostProcessor->PostRender();
    ++renders;
}

void SimulatedAudioSuiteHost::analyze()
{
    allocateHostBuffers();
    const auto channels = (int32_t) track.getNumChannels();

    int64_t destinationStart = 0, destinationEnd = 0;
    hostProcessor->InitOutputBounds (selectionStart, selectionEnd, &destinationStart, &destinationEnd);
    hostProcessor->PreAnalyze (channels, windowSize);

    for (auto position = selectionStart; position < selectionEnd;)
    {
        auto window = (int32_t) juce::jmin ((juce::int64) windowSize, selectionEnd - position);
        // GetAudio may deliver fewer samples than asked, and the window shrinks to match before
        // analysis.
        GetAudio (inputPointers.data(), channels, position, &window);

        if (window <= 0)
            break;

        hostProcessor->SetLocation (position);
        hostProcessor->AnalyzeAudio (inputPointers.data(), channels, &window);
        position += window;
    }

    hostProcessor->PostAnalyze();
}

bool SimulatedAudioSuiteHost::runPendingPasses()
{
    auto ran = false;

    // exchange clears each flag as it reads it, so a request runs once. Several requests before
    // this call collapse into one pass.
    if (analysisRequested.exchange (false))
    {
        analyze();
        ran = true;
    }

    if (renderRequested.exchange (false))
    {
        render();
        ran = true;
    }

    return ran;
}

//==============================================================================
ACFRESULT SimulatedAudioSuiteHost::QueryInterface (const acfIID& iid, void** ppOut)
{
    if (ppOut == nullptr)
        return ACF_E_NOINTERFACE;

    *ppOut = nullptr;

    // The controller, this delegate, and the effect's parameters are each handed out. The effect's
    // parameters are answered by the effect itself.
    if (iid == IID_IAAXControllerV1)
        *ppOut = static_cast<AAX_IACFController*> (&controller);
    else if (iid == IID_IAAXHostProcessorDelegateV1 || iid == IID_IAAXHostProcessorDelegateV2
             || iid == IID_IAAXHostProcessorDelegateV3 || iid == IID_IACFUnknown)
        *ppOut = static_cast<AAX_IACFHostProcessorDelegate_V3*> (this);
    else if (iid == IID_IAAXEffectParametersV1 && effect.get() != nullptr)
        return effect->QueryInterface (iid, ppOut);     // the effect counts its own references

    return *ppOut != nullptr ? ACF_OK : ACF_E_NOINTERFACE;
}

ACFRESULT SimulatedAudioSuiteHost::Controller::QueryInterface (const acfIID& iid, void** ppOut)
{
    if (ppOut == nullptr)
        return ACF_E_NOINTERFACE;

    *ppOut = (iid == IID_IAAXControllerV1 || iid == IID_IACFUnknown) ? static_cast<AAX_IACFController*> (this) : nullptr;
    return *ppOut != nullptr ? ACF_OK : ACF_E_NOINTERFACE;
}

AAX_Result SimulatedAudioSuiteHost::Controller::GetSampleRate (AAX_CSampleRate* outSampleRate) const
{
    if (outSampleRate == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    *outSampleRate = sampleRate;
    return AAX_SUCCESS;
}

AAX_Result SimulatedAudioSuiteHost::GetAudio (const float* const inAudioIns[], int32_t inAudioInCount,
                                              int64_t inLocation, int32_t* ioNumSamples)
{
    // Every call is recorded, including those answered with zero samples.
    audioRequests.push_back (inLocation);

    // Delivers the least of the request, the host buffer and the track left. With 1024 asked at
    // 9500 on a 10000-sample track, that is 500, or 256 when maxDelivery is 256.
    auto deliver = juce::jmin ((juce::int64) *ioNumSamples, (juce::int64) inputs.getNumSamples(),
                               (juce::int64) track.getNumSamples() - inLocation);

    if (maxDelivery > 0)
        deliver = juce::jmin (deliver, (juce::int64) maxDelivery);

    // A negative position, or nothing left to deliver, answers zero samples but still reports
    // success.
    if (inLocation < 0 || deliver <= 0)
    {
        *ioNumSamples = 0;
        return AAX_SUCCESS;
    }

    // The input buffers are the host's own; it writes the audio into them.
    for (int32_t c = 0; c < inAudioInCount && c < track.getNumChannels(); ++c)
        if (inAudioIns[c] != nullptr)
            std::memcpy (const_cast<float*> (inAudioIns[c]), track.getReadPointer (c, (int) inLocation), sizeof (float) * (size_t) deliver);

    *ioNumSamples = (int32_t) deliver;
    return AAX_SUCCESS;
}

AAX_Result SimulatedAudioSuiteHost::ForceAnalyze()
{
    // Nothing runs here. The pass waits for runPendingPasses.
    analysisRequested = true;
    return AAX_SUCCESS;
}

AAX_Result SimulatedAudioSuiteHost::ForceProcess()
{
    // Counted per request, so two requests before runPendingPasses count 2 but render once.
    ++forcedRenders;
    renderRequested = true;
    return AAX_SUCCESS;
}

} // namespace lumvarella
