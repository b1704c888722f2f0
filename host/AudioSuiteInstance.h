#pragma once

#include "host/EnhancedAudioSuiteProcessor.h"

namespace lumvarella
{

/**
    What a host processor needs of the plug-in instance it serves: its
    processor, the session's rate and the side-chain buffer. The effect
    parameters object of the offline effect implements it; the host processor
    finds it through the effect parameters the host gave it.
*/
class AudioSuiteInstance
{
public:
    /** The longest window an offline host asks for. */
    static constexpr int maxBlockSize = 65536;

    virtual ~AudioSuiteInstance() = default;

    virtual EnhancedAudioSuiteProcessor* getAudioSuiteProcessor() = 0;
    virtual double getHostSampleRate() const = 0;
    virtual juce::AudioBuffer<float>& getSideChainBuffer() = 0;
};

} // namespace lumvarella
