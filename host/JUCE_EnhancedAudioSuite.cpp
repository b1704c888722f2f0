/*
 * Drives one offline pass for the processor found through the host's effect parameters. PreRender
 * or PreAnalyze prepares the processor and marks the next block as the first. That first
 * RenderAudio or AnalyzeAudio sets the bus layout from the host's channels, fills in this object's
 * reader fields, and installs it as both reader and host interface. Reads through the reader are
 * served by the host's GetAudio, relative to the selection start, using the input pointers saved
 * at the first block. PostRender clears the reader, and Uninitialize or destruction withdraws both
 * links, so the processor never reaches a host processor that is gone.
 */
#include "host/JUCE_EnhancedAudioSuite.h"

#include <cstring>

namespace lumvarella
{

JUCE_EnhancedAudioSuite::JUCE_EnhancedAudioSuite()
    : juce::AudioFormatReader (nullptr, "AudioSuiteReader")
{
    // No stream is read; the format fields stay zero until the first block of a pass describes the
    // selection.
    sampleRate = 0;
    bitsPerSample = 0;
    lengthInSamples = 0;
    numChannels = 0;
    usesFloatingPointData = false;
}

JUCE_EnhancedAudioSuite::~JUCE_EnhancedAudioSuite()
{
    // The base's destructor uninitialises too, but without this class's part.
    withdrawFromProcessor();
}

AAX_Result JUCE_EnhancedAudioSuite::Uninitialize()
{
    // Uninitialising lets go of the effect, and with it the way to its processor.
    withdrawFromProcessor();
    return AAX_CHostProcessor::Uninitialize();
}

void JUCE_EnhancedAudioSuite::withdrawFromProcessor()
{
    // The processor must never read from, nor call forceProcess through, a host processor that is gone.
    if (auto* processor = getProcessor())
    {
        processor->withdrawRandomAudioReader (this);
        processor->withdrawEnhancedAudioSuiteInterface (this);
    }
}

AudioSuiteInstance* JUCE_EnhancedAudioSuite::getInstance()
{
    // Null when the host has no effect parameters or they do not implement AudioSuiteInstance.
    return dynamic_cast<AudioSuiteInstance*> (GetEffectParameters());
}

EnhancedAudioSuiteProcessor* JUCE_EnhancedAudioSuite::getProcessor()
{
    auto* instance = getInstance();
    return instance != nullptr ? instance->getAudioSuiteProcessor() : nullptr;
}

std::vector<const float*> JUCE_EnhancedAudioSuite::nonNullInputs (const float* const inAudioIns[], int32_t count)
{
    std::vector<const float*> inputs;

    // A null array yields no inputs; null channels are skipped and the rest keep their order.
    for (int32_t i = 0; i < count && inAudioIns != nullptr; ++i)
        if (inAudioIns[i] != nullptr)
            inputs.push_back (inAudioIns[i]);

    return inputs;
}

//==============================================================================
void JUCE_EnhancedAudioSuite::prepareProcessor (int windowSize)
{
    getProcessor()->setRateAndBufferSizeDetails (getInstance()->getHostSampleRate(), windowSize);
}

AAX_Result JUCE_EnhancedAudioSuite::PreRender (int32_t, int32_t, int32_t iWindowSize)
{
    // The layout and reader are set up on the next RenderAudio, once the host's channel pointers
    // are known.
    firstBlockPending = true;
    prepareProcessor (iWindowSize);
    getProcessor()->prepareToPlay (getInstance()->getHostSampleRate(), iWindowSize);
    return AAX_SUCCESS;
}

AAX_Result JUCE_EnhancedAudioSuite::PreAnalyze (int32_t inAudioInCount, int32_t iWindowSize)
{
    firstBlockPending = true;
    prepareProcessor (iWindowSize);
    getProcessor()->prepareToAnalyse (getInstance()->getHostSampleRate(), iWindowSize, inAudioInCount);
    return AAX_SUCCESS;
}

AAX_Result JUCE_EnhancedAudioSuite::PostRender()
{
    // The reader ends with the render; analysis leaves it in place, so analysisFinished can still
    // read through it.
    getProcessor()->setRandomAudioReader (nullptr);
    return AAX_SUCCESS;
}

AAX_Result JUCE_EnhancedAudioSuite::PostAnalyze()
{
    getProcessor()->analysisFinished();
    return AAX_SUCCESS;
}

AAX_Result JUCE_EnhancedAudioSuite::TranslateOutputBounds (int64_t srcStart, int64_t srcEnd, int64_t& dstStart, int64_t& dstEnd)
{
    int startOffset = 0, endOffset = 0;

    if (auto* processor = getProcessor())
        processor->getOutputBoundsOffsets (startOffset, endOffset);

    // With offsets -100 and 200, a selection from 1000 to 5000 maps to 900 to 5200; with no
    // processor, both offsets stay zero.
    dstStart = srcStart + startOffset;
    dstEnd = srcEnd + endOffset;
    return AAX_SUCCESS;
}

//==============================================================================
void JUCE_EnhancedAudioSuite::setUpFirstBlock (const float* const inAudioIns[], int32_t inAudioInCount,
                                               int32_t outputCount, bool forRender)
{
    auto& processor = *getProcessor();
    const auto inputs = nonNullInputs (inAudioIns, inAudioInCount);
    // When the host offers a side chain, it is taken to be the last non-null input, so three
    // inputs with a side chain give a stereo main bus and a mono side chain.
    hasSideChain = GetSideChainInputNum() > 0;
    const auto mainChannels = (int) inputs.size() - (hasSideChain ? 1 : 0);

    auto layout = processor.getBusesLayout();

    if (layout.inputBuses.isEmpty())
        layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (mainChannels));
    else
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::canonicalChannelSet (mainChannels);

    // A second input bus, when the processor has one, is enabled as mono only with a side chain
    // and disabled otherwise.
    if (layout.inputBuses.size() > 1)
        layout.inputBuses.getReference (1) = hasSideChain ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::disabled();

    // Outputs are laid out only for a render; analysis passes 0 and leaves the output buses as
    // they were.
    if (forRender && outputCount > 0)
    {
        const auto outputs = juce::AudioChannelSet::canonicalChannelSet (outputCount);

        if (layout.outputBuses.isEmpty())
            layout.outputBuses.add (outputs);
        else
            layout.outputBuses.getReference (0) = outputs;
    }

    processor.setBusesLayout (layout);

    sampleRate = getInstance()->getHostSampleRate();
    bitsPerSample = 32;
    usesFloatingPointData = true;
    numChannels = (unsigned int) (mainChannels + (hasSideChain ? 1 : 0));
    lengthInSamples = GetSrcEnd() - GetSrcStart();
    hostAudioIns = inAudioIns;
    hostAudioInCount = inAudioInCount;

    // Installed only after the layout is set, and left in place for every later block of the pass.
    processor.setRandomAudioReader (this);
    processor.setEnhancedAudioSuiteInterface (this);
}

AAX_Result JUCE_EnhancedAudioSuite::RenderAudio (const float* const inAudioIns[], int32_t inAudioInCount,
                                                 float* const iAudioOuts[], int32_t iAudioOutCount, int32_t* ioWindowSize)
{
    if (firstBlockPending)
    {
        setUpFirstBlock (inAudioIns, inAudioInCount, iAudioOutCount, true);
        latencySamples = getProcessor()->getLatencySamples();

        // Latency is absorbed by rendering ahead before the first real block. With a latency of
        // 1000 and a window of 512, blocks at offsets 0 and 512 are rendered, each overwritten by
        // the next, and every block then reads 1000 samples past the host's location. The local
        // copy keeps the preroll from changing the host's window size.
        for (int prerolled = 0; prerolled < latencySamples; prerolled += *ioWindowSize)
        {
            auto window = *ioWindowSize;
            renderOneBlock (inAudioIns, inAudioInCount, iAudioOuts, iAudioOutCount, GetLocation() + prerolled, window);
        }

        firstBlockPending = false;
    }

    // Only this block's window is passed by reference, so whatever GetAudio leaves in it is what
    // the host sees.
    renderOneBlock (inAudioIns, inAudioInCount, iAudioOuts, iAudioOutCount, GetLocation() + latencySamples, *ioWindowSize);
    return AAX_SUCCESS;
}

void JUCE_EnhancedAudioSuite::renderOneBlock (const float* const inAudioIns[], int32_t inAudioInCount,
                                              float* const iAudioOuts[], int32_t iAudioOutCount,
                                              int64_t position, int32_t& windowSize)
{
    std::vector<float*> outputs;

    for (int32_t i = 0; i < iAudioOutCount; ++i)
        if (iAudioOuts[i] != nullptr)
            outputs.push_back (iAudioOuts[i]);

    // The side-chain buffer is the block's last channel; it holds maxBlockSize samples, so the
    // window must not exceed that.
    if (hasSideChain)
        outputs.push_back (getInstance()->getSideChainBuffer().getWritePointer (0));

    const auto inputs = nonNullInputs (inAudioIns, inAudioInCount);

    // The host fills its own input buffers for this position; they are then copied into the
    // outputs, where the processor works in place.
    GetAudio (inAudioIns, inAudioInCount, position, &windowSize);

    for (auto* output : outputs)
        std::memset (output, 0, sizeof (float) * (size_t) windowSize);

    // Inputs pair with outputs by position; outputs beyond the inputs stay silent from the memset
    // above.
    for (size_t j = 0; j < inputs.size() && j < outputs.size(); ++j)
        std::memcpy (outputs[j], inputs[j], sizeof (float) * (size_t) windowSize);

    juce::AudioBuffer<float> block (outputs.data(), (int) outputs.size(), windowSize);
    juce::MidiBuffer midi;
    getProcessor()->processBlock (block, midi);
}

AAX_Result JUCE_EnhancedAudioSuite::AnalyzeAudio (const float* const inAudioIns[], int32_t inAudioInCount, int32_t* ioWindowSize)
{
    if (firstBlockPending)
    {
        setUpFirstBlock (inAudioIns, inAudioInCount, 0, false);
        firstBlockPending = false;
    }

    auto inputs = nonNullInputs (inAudioIns, inAudioInCount);
    std::vector<float*> channels;

    for (auto* channel : inputs)
        channels.push_back (const_cast<float*> (channel));   // read only: analyseBlock takes a const buffer

    const juce::AudioBuffer<float> block (channels.data(), (int) channels.size(), *ioWindowSize);
    getProcessor()->analyseBlock (block);
    return AAX_SUCCESS;
}

//==============================================================================
bool JUCE_EnhancedAudioSuite::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                           juce::int64 startSampleInFile, int numSamples)
{
    const auto inputs = nonNullInputs (hostAudioIns, hostAudioInCount);
    // Never more channels than the caller asked for, the reader declared, or the host delivered.
    const auto channelsToFill = juce::jmin (numDestChannels, (int) numChannels, (int) inputs.size());

    // JUCE passes float data through int pointers when usesFloatingPointData is set, so the
    // channels are filled as floats. The host may deliver fewer samples than asked: a request for
    // 1000 could arrive as 512, then 488, each placed after what is already done.
    for (int done = 0; done < numSamples;)
    {
        auto got = (int32_t) (numSamples - done);
        GetAudio (hostAudioIns, hostAudioInCount, GetSrcStart() + startSampleInFile + done, &got);

        // If the host delivers nothing, the rest is filled with silence and the read still reports
        // success.
        if (got <= 0)
        {
            for (int k = 0; k < channelsToFill; ++k)
                if (destChannels[k] != nullptr)
                    std::memset (destChannels[k] + startOffsetInDestBuffer + done, 0, sizeof (float) * (size_t) (numSamples - done));

            return true;
        }

        for (int k = 0; k < channelsToFill; ++k)
            if (destChannels[k] != nullptr)
                std::memcpy (destChannels[k] + startOffsetInDestBuffer + done, inputs[(size_t) k], sizeof (float) * (size_t) got);

        done += got;
    }

    return true;
}

int32_t JUCE_EnhancedAudioSuite::forceAnalyze()
{
    auto* host = HostProcessorDelegate();
    // Without a host delegate, the request is answered with the host's unimplemented error.
    return host != nullptr ? host->ForceAnalyze() : AAX_ERROR_UNIMPLEMENTED;
}

int32_t JUCE_EnhancedAudioSuite::forceProcess()
{
    auto* host = HostProcessorDelegate();
    return host != nullptr ? host->ForceProcess() : AAX_ERROR_UNIMPLEMENTED;
}

} // namespace lumvarella
