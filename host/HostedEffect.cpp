/*
 * Owns the offline processor and keeps its rate in step with the host: the constructor prepares it
 * at the assumed rate, and Initialize replaces that rate once the controller reports a positive
 * one.
 */
#include "host/HostedEffect.h"

namespace lumvarella
{

HostedEffect::HostedEffect (std::unique_ptr<EnhancedAudioSuiteProcessor> processorToOwn, double hostSampleRate)
    : processor (std::move (processorToOwn)), sampleRate (hostSampleRate)
{
    // Offline instances get their layout per pass, from the first block.
    processor->setRateAndBufferSizeDetails (sampleRate, maxBlockSize);
}

AAX_Result HostedEffect::Initialize (IACFUnknown* iController)
{
    const auto result = AAX_CEffectParameters::Initialize (iController);
    AAX_CSampleRate hostRate = 0;

    if (Controller() != nullptr && Controller()->GetSampleRate (&hostRate) == AAX_SUCCESS && hostRate > 0)
    {
        sampleRate = hostRate;
        processor->setRateAndBufferSizeDetails (sampleRate, maxBlockSize);
    }

    // The base class's result is returned whether or not the rate could be read.
    return result;
}

} // namespace lumvarella
