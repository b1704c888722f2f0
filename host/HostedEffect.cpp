#include "host/HostedEffect.h"

namespace lumvarella
{

HostedEffect::HostedEffect (std::unique_ptr<EnhancedAudioSuiteProcessor> processorToOwn, double hostSampleRate)
    : processor (std::move (processorToOwn)), sampleRate (hostSampleRate)
{
    // Offline instances get their layout per pass, from the first block.
    processor->setRateAndBufferSizeDetails (sampleRate, maxBlockSize);
}

AAX_Result HostedEffect::Initialize (AAX_IController* controller)
{
    if (controller != nullptr && controller->sampleRate > 0)
    {
        sampleRate = controller->sampleRate;
        processor->setRateAndBufferSizeDetails (sampleRate, maxBlockSize);
    }

    return AAX_SUCCESS;
}

} // namespace lumvarella
