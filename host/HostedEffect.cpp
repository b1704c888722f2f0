#include "host/HostedEffect.h"

namespace lumvarella
{

HostedEffect::HostedEffect (std::unique_ptr<EnhancedAudioSuiteProcessor> processorToOwn, double hostSampleRate)
    : processor (std::move (processorToOwn)), sampleRate (hostSampleRate)
{
    // Offline instances get their layout per pass, from the first block.
    processor->setRateAndBufferSizeDetails (sampleRate, maxBlockSize);
}

} // namespace lumvarella
