#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace lumvarella
{

/**
    juce::AudioProcessor extended for offline (AudioSuite) hosts: the host side
    hands the processor a random-access reader over the whole selection, tells
    it when an analysis pass starts and ends, and offers a way to ask for the
    pass to run again.

    Real-time instances never see the reader or the interface.
*/
class EnhancedAudioSuiteProcessor : public juce::AudioProcessor
{
public:
    /** How the processor talks back to the offline host. Results are the
        host's codes, 0 for success. */
    struct EnhancedAudioSuiteInterface
    {
        virtual ~EnhancedAudioSuiteInterface() = default;
        virtual int32_t forceAnalyze() = 0;
        virtual int32_t forceProcess() = 0;
    };

    using juce::AudioProcessor::AudioProcessor;

    //==============================================================================
    /** Each block of an analysis pass. */
    virtual void analyseBlock (const juce::AudioBuffer<float>& block);

    /** Before the first block of an analysis pass. */
    virtual void prepareToAnalyse (double sampleRate, int samplesPerBlock, int numOfExpectedInputs);

    /** After the last block of an analysis pass; the reader is still readable. */
    virtual void analysisFinished();

    /** Where the output of a selection lies relative to it; none by default. */
    virtual void getOutputBoundsOffsets (int& startOffset, int& endOffset);

    /** The reader over the host's selection, or nullptr at the end of a render. */
    virtual void setRandomAudioReader (juce::AudioFormatReader* reader);

    juce::AudioFormatReader* getRandomAudioReader() const noexcept     { return randomAudioReader.load(); }
    EnhancedAudioSuiteInterface* getEnhancedAudioSuiteInterface() const noexcept   { return enhancedAudioSuiteInterface.load(); }

    //==============================================================================
    /** Host side: the reader is being destroyed; nothing may read through it again. */
    void withdrawRandomAudioReader (juce::AudioFormatReader* goingAway);

    /** Host side: installs the interface on the first block of a pass. */
    void setEnhancedAudioSuiteInterface (EnhancedAudioSuiteInterface* hostInterface);

    /** Host side: the interface is being destroyed; the processor must never
        call through it again. Waits for a call in progress to return. */
    void withdrawEnhancedAudioSuiteInterface (EnhancedAudioSuiteInterface* goingAway);

    /** Asks the host to render again, when a host interface is installed; the
        host's own result is not examined. */
    void forceProcessThroughHost();

    /** Asks the host for an analysis pass, the same way. */
    void forceAnalyzeThroughHost();

private:
    std::atomic<juce::AudioFormatReader*> randomAudioReader { nullptr };
    std::atomic<EnhancedAudioSuiteInterface*> enhancedAudioSuiteInterface { nullptr };
    std::mutex interfaceCallLock;   // held while calling through the interface and while withdrawing it

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EnhancedAudioSuiteProcessor)
};

} // namespace lumvarella
