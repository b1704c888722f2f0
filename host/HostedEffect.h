#pragma once

#include "host/AudioSuiteInstance.h"
#include "host/platform/AudioSuitePlatform.h"

#include <memory>

namespace lumvarella
{

/**
    One plug-in instance as the offline host holds it (the wrapper's effect
    parameters object): it owns the processor, knows the host's sample rate,
    and keeps the side-chain buffer of its host processor. Reference counted:
    the host releases it, and its host processors hold it while initialised.
*/
class HostedEffect : public AAX_CEffectParameters,
                     public AudioSuiteInstance
{
public:
    HostedEffect (std::unique_ptr<EnhancedAudioSuiteProcessor> processorToOwn, double hostSampleRate);

    /** Takes the session's rate from the host's controller, when it gives one. */
    AAX_Result Initialize (IACFUnknown* iController) override;

    EnhancedAudioSuiteProcessor& getProcessor() noexcept                { return *processor; }

    EnhancedAudioSuiteProcessor* getAudioSuiteProcessor() override      { return processor.get(); }
    double getHostSampleRate() const override                           { return sampleRate; }
    juce::AudioBuffer<float>& getSideChainBuffer() override             { return sideChainBuffer; }

private:
    std::unique_ptr<EnhancedAudioSuiteProcessor> processor;
    double sampleRate;          // until the host says otherwise, the rate the registration assumed
    juce::AudioBuffer<float> sideChainBuffer { 1, maxBlockSize };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostedEffect)
};

} // namespace lumvarella
