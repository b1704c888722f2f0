#include "engine/ConversionKey.h"

#include <cstring>

namespace lumvarella
{

bool ConversionKey::operator== (const ConversionKey& other) const noexcept
{
    return length == other.length
        && channels == other.channels
        && sampleRate == other.sampleRate
        && contentHash == other.contentHash
        && voiceId == other.voiceId
        && accentId == other.accentId
        && pitchCorrection == other.pitchCorrection
        && useCalibration == other.useCalibration;
}

juce::uint64 computeContentHash (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    constexpr juce::uint64 offsetBasis = 0xCBF29CE484222325ull;
    constexpr juce::uint64 prime = 0x100000001B3ull;

    const auto numSamples = audio.getNumSamples();
    const auto numChannels = audio.getNumChannels();

    if (numSamples <= 0 || numChannels <= 0)
        return offsetBasis;

    int stride = 1;

    if (sampleRate > 0)
    {
        const auto fiveMilliseconds = (int) (sampleRate * 0.005);
        stride = fiveMilliseconds >= 1 ? juce::jmin (fiveMilliseconds, numSamples) : 1;
    }
    else
    {
        stride = juce::jmin (240, juce::jmax (numSamples, 1));
    }

    auto hash = offsetBasis;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* samples = audio.getReadPointer (channel);

        for (int i = 0; i < numSamples; i += stride)
        {
            juce::uint32 bits;
            std::memcpy (&bits, samples + i, sizeof (bits));
            hash = (hash ^ (juce::uint64) bits) * prime;
        }
    }

    return hash;
}

} // namespace lumvarella
