#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace lumvarella::test
{

/** A sine tone on every channel. */
inline juce::AudioBuffer<float> makeTone (int channels, double sampleRate, double seconds, double frequency, float gain = 0.5f)
{
    juce::AudioBuffer<float> tone (channels, (int) (sampleRate * seconds));

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (c, i, gain * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));

    return tone;
}

/** The frequency of a tone, from its rising zero crossings in the middle half. */
inline double measureFrequency (const juce::AudioBuffer<float>& audio, int channel, double sampleRate)
{
    const auto start = audio.getNumSamples() / 4, end = 3 * audio.getNumSamples() / 4;
    const auto* samples = audio.getReadPointer (channel);

    int first = -1, last = -1, crossings = 0;

    for (int i = start + 1; i < end; ++i)
    {
        if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
        {
            if (first < 0)
                first = i;
            else
                ++crossings;
            last = i;
        }
    }

    return crossings > 0 ? crossings * sampleRate / (last - first) : 0.0;
}

} // namespace lumvarella::test
