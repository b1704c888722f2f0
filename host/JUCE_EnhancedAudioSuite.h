/*
 * Declares the offline effect's host processor. It serves the processor as its random-access
 * reader, as its host interface for re-render and re-analysis requests, and the host as the object
 * that runs render and analysis passes. Its per-pass state is set by the Pre calls and the first
 * block, then read by later blocks and by readSamples.
 */
#pragma once

#include "host/AudioSuiteInstance.h"
#include "host/platform/AudioSuitePlatform.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace lumvarella
{

/**
    The offline effect's host processor. It gives the processor a reader over
    the host's selection (reads are answered by the host's GetAudio), drives
    its render and analysis passes, and passes its re-render requests on.
*/
class JUCE_EnhancedAudioSuite final : public AAX_CHostProcessor,
                                      public juce::AudioFormatReader,
                                      public EnhancedAudioSuiteProcessor::EnhancedAudioSuiteInterface
{
public:
    JUCE_EnhancedAudioSuite();
    ~JUCE_EnhancedAudioSuite() override;

    /** A new host processor, with no reference yet: the host takes the first. */
    static AAX_IHostProcessor* create()     { return new JUCE_EnhancedAudioSuite(); }

    //==============================================================================
    AAX_Result Uninitialize() override;
    AAX_Result RenderAudio (const float* const inAudioIns[], int32_t inAudioInCount,
                            float* const iAudioOuts[], int32_t iAudioOutCount, int32_t* ioWindowSize) override;
    AAX_Result PreRender (int32_t inAudioInCount, int32_t iAudioOutCount, int32_t iWindowSize) override;
    AAX_Result PostRender() override;
    AAX_Result AnalyzeAudio (const float* const inAudioIns[], int32_t inAudioInCount, int32_t* ioWindowSize) override;
    AAX_Result PreAnalyze (int32_t inAudioInCount, int32_t iWindowSize) override;
    AAX_Result PostAnalyze() override;

    //==============================================================================
    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    //==============================================================================
    int32_t forceAnalyze() override;
    int32_t forceProcess() override;

protected:
    // Shifts the host's selection by the processor's output bounds offsets.
    AAX_Result TranslateOutputBounds (int64_t srcStart, int64_t srcEnd, int64_t& dstStart, int64_t& dstEnd) override;

private:
    AudioSuiteInstance* getInstance();
    EnhancedAudioSuiteProcessor* getProcessor();
    void withdrawFromProcessor();

    void prepareProcessor (int windowSize);
    void setUpFirstBlock (const float* const inAudioIns[], int32_t inAudioInCount, int32_t outputCount, bool forRender);
    void renderOneBlock (const float* const inAudioIns[], int32_t inAudioInCount, float* const iAudioOuts[],
                         int32_t iAudioOutCount, int64_t position, int32_t& windowSize);

    // Shared by rendering, analysis and reading, so each sees the same channel order.
    static std::vector<const float*> nonNullInputs (const float* const inAudioIns[], int32_t count);

    // The input pointers of the first block, which readSamples reuses for every GetAudio.
    const float* const* hostAudioIns = nullptr;
    int32_t hostAudioInCount = 0;
    // Set by each Pre call and cleared once the first block has set up the layout and reader.
    bool firstBlockPending = true;
    // Whether the host offered a side-chain input at the first block; if so, the side chain is the
    // last input and the last block channel.
    bool hasSideChain = false;
    // Processor latency read at the first render block and added to the read position of every
    // later block.
    int latencySamples = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JUCE_EnhancedAudioSuite)
};

} // namespace lumvarella
