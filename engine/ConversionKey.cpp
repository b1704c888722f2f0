/*
 * Defines what makes two conversions interchangeable, and two FNV-1a hashes of audio. The content
 * hash folds one sample per stride of each channel, channel after channel; its buffer and reader
 * versions fold the same samples in the same order, so a buffer and a reader holding the same
 * audio give the same value. The audio hash folds every sample and suits a checksum of stored
 * files.
 */
#include "engine/ConversionKey.h"

#include <cstring>

namespace lumvarella
{

// Every field counts, the sample rate included as an exact double comparison.
bool ConversionKey::operator== (const ConversionKey& other) const noexcept
{
    return length == other.length
        && channels == other.channels
        && sampleRate == other.sampleRate
        && contentHash == other.contentHash
        && voiceId == other.voiceId
        && accentId == other.accentId
        && pitchCorrection == other.pitchCorrection
        && useCalibration == other.useCalibration
        && calibrationId == other.calibrationId;
}

ConversionKey ConversionKey::of (juce::int64 length, int channels, double sampleRate, juce::uint64 contentHash,
                                 const ConversionSettings& settings)
{
    // The calibration id enters only through getAppliedCalibration, so two settings that differ
    // only in calibrationId while useCalibration is off give equal keys.
    return { length, channels, sampleRate, contentHash, settings.voiceId, settings.accentId,
             settings.pitchCorrection, settings.useCalibration, settings.getAppliedCalibration() };
}

// voiceName and folderId are left out: they do not change the audio a conversion gives.
bool ConversionSettings::convertsLike (const ConversionSettings& other) const noexcept
{
    return voiceId == other.voiceId
        && accentId == other.accentId
        && pitchCorrection == other.pitchCorrection
        && useCalibration == other.useCalibration
        && getAppliedCalibration() == other.getAppliedCalibration();
}

namespace
{
    // The 64-bit FNV-1a offset basis and prime.
    constexpr juce::uint64 offsetBasis = 0xCBF29CE484222325ull;
    constexpr juce::uint64 prime = 0x100000001B3ull;

    /** One sample per 5 ms at the given rate (240 when the rate is unknown). */
    int hashStride (int numSamples, double sampleRate)
    {
        if (sampleRate > 0)
        {
            // 48000 Hz gives 240 and 44100 Hz gives 220 (220.5 truncated); a rate under 200 Hz
            // gives 0, raised to 1, and a stride beyond the selection is cut to its length, which
            // samples only the first frame.
            const auto fiveMilliseconds = (int) (sampleRate * 0.005);
            return fiveMilliseconds >= 1 ? juce::jmin (fiveMilliseconds, numSamples) : 1;
        }

        // At least 1, so an empty buffer cannot produce a zero stride that would never advance.
        return juce::jmin (240, juce::jmax (numSamples, 1));
    }

    juce::uint64 foldSample (juce::uint64 hash, float sample)
    {
        juce::uint32 bits;
        // memcpy takes the float's bit pattern without breaking aliasing rules, so 0.0 and -0.0
        // fold differently.
        std::memcpy (&bits, &sample, sizeof (bits));
        return (hash ^ (juce::uint64) bits) * prime;
    }
} // namespace

juce::uint64 computeContentHash (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const auto numSamples = audio.getNumSamples();
    const auto numChannels = audio.getNumChannels();

    // Every empty buffer hashes to the offset basis.
    if (numSamples <= 0 || numChannels <= 0)
        return offsetBasis;

    const auto stride = hashStride (numSamples, sampleRate);
    auto hash = offsetBasis;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* samples = audio.getReadPointer (channel);

        for (int i = 0; i < numSamples; i += stride)
            hash = foldSample (hash, samples[i]);
    }

    return hash;
}

juce::uint64 computeContentHash (juce::AudioFormatReader& reader, int length, double sampleRate)
{
    const auto numChannels = (int) reader.numChannels;

    if (length <= 0 || numChannels <= 0)
        return offsetBasis;

    // The hash runs channel by channel, so the sampled words are kept per
    // channel while the slices go by, and folded at the end.
    const auto stride = hashStride (length, sampleRate);
    // Rounded up: a length of 1000 with a stride of 240 keeps 5 words, from positions 0, 240, 480,
    // 720 and 960.
    const auto wordsPerChannel = (length + stride - 1) / stride;
    std::vector<std::vector<float>> sampled ((size_t) numChannels, std::vector<float> ((size_t) wordsPerChannel));

    constexpr int sliceLength = 1 << 16;
    juce::AudioBuffer<float> slice (numChannels, sliceLength);

    for (int start = 0; start < length; start += sliceLength)
    {
        const auto count = juce::jmin (sliceLength, length - start);
        // Both reader channel flags are passed as JUCE's read expects them, the right channel only
        // for a multichannel source.
        reader.read (&slice, 0, count, start, true, numChannels > 1);

        // The first sampled position at or after this slice's start.
        for (auto i = ((start + stride - 1) / stride) * stride; i < start + count; i += stride)
            for (int channel = 0; channel < numChannels; ++channel)
                sampled[(size_t) channel][(size_t) (i / stride)] = slice.getSample (channel, i - start);
    }

    auto hash = offsetBasis;

    for (const auto& words : sampled)
        for (auto sample : words)
            hash = foldSample (hash, sample);

    return hash;
}

// Each channel is hashed on its own, and the channel hashes are folded in order, so swapping two
// channels changes the result; a buffer without channels returns the offset basis.
juce::uint64 computeAudioHash (const juce::AudioBuffer<float>& audio)
{
    auto hash = offsetBasis;

    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
    {
        auto channelHash = offsetBasis;

        for (const auto* sample = audio.getReadPointer (channel), *end = sample + audio.getNumSamples(); sample != end; ++sample)
            channelHash = foldSample (channelHash, *sample);

        hash = (hash ^ channelHash) * prime;
    }

    return hash;
}

juce::AudioBuffer<float> readWholeSelection (juce::AudioFormatReader& reader, int length)
{
    const auto numChannels = (int) reader.numChannels;
    juce::AudioBuffer<float> selection (numChannels, length);
    reader.read (&selection, 0, length, 0, true, numChannels > 1);
    return selection;
}

} // namespace lumvarella
