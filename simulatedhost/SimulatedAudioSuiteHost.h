#pragma once

#include "host/JUCE_EnhancedAudioSuite.h"

#include <atomic>
#include <memory>
#include <vector>

namespace lumvarella
{

/**
    An offline host in miniature: a track, a selection on it and a window
    size. It drives a plug-in's host processor through render and analysis
    passes in the host's calling order, answers its reads of the selection
    (possibly fewer samples than asked per call), and writes each render's
    output back over the selection. Passes asked for with ForceProcess or
    ForceAnalyze run on the next runPendingPasses().
*/
class SimulatedAudioSuiteHost final : public AAX_IHostProcessorDelegate
{
public:
    SimulatedAudioSuiteHost (std::unique_ptr<EnhancedAudioSuiteProcessor> processor,
                             juce::AudioBuffer<float> track, double sampleRate);

    /** Hosts an effect as the registration created it; the host tells it the
        session's rate. */
    SimulatedAudioSuiteHost (std::unique_ptr<HostedEffect> effect, juce::AudioBuffer<float> track, double sampleRate);
    ~SimulatedAudioSuiteHost() override;

    void setSelection (juce::int64 start, juce::int64 end);
    void setWindowSize (int samples);

    /** The most samples one GetAudio call delivers (default: the window size). */
    void setMaxSamplesPerDelivery (int samples);

    void render();
    void analyze();

    /** Tears the host processor down and makes a new one for the same effect,
        as a host does between sessions of an inserted plug-in. */
    void renewHostProcessor();

    /** Runs the passes the plug-in asked for; true when one ran. */
    bool runPendingPasses();

    const juce::AudioBuffer<float>& getTrack() const noexcept       { return track; }
    EnhancedAudioSuiteProcessor& getProcessor() noexcept            { return effect->getProcessor(); }
    JUCE_EnhancedAudioSuite& getHostProcessor() noexcept            { return *hostProcessor; }

    /** Absolute positions of every GetAudio call, oldest first. */
    const std::vector<juce::int64>& getAudioRequests() const noexcept { return audioRequests; }
    int getRenderCount() const noexcept                              { return renders; }

    //==============================================================================
    AAX_Result GetAudio (const float* const inAudioIns[], int32_t inAudioInCount,
                         int64_t inLocation, int32_t* ioNumSamples) override;
    int32_t GetSideChainInputNum() override                          { return 0; }
    AAX_Result ForceAnalyze() override;
    AAX_Result ForceProcess() override;

private:
    void allocateHostBuffers();

    juce::AudioBuffer<float> track;
    std::unique_ptr<HostedEffect> effect;
    std::unique_ptr<JUCE_EnhancedAudioSuite> hostProcessor;
    AAX_IController controller;

    juce::int64 selectionStart = 0, selectionEnd = 0;
    int windowSize = 1024;
    int maxDelivery = 0;

    juce::AudioBuffer<float> inputs, outputs;
    std::vector<const float*> inputPointers;
    std::vector<float*> outputPointers;

    std::vector<juce::int64> audioRequests;
    std::atomic<bool> renderRequested { false }, analysisRequested { false };
    int renders = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimulatedAudioSuiteHost)
};

} // namespace lumvarella
