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

#include <juce_core/juce_core.h>

namespace lumvarella::test
{

/** The fields of a PCM WAV header, each free to be wrong. */
struct WavHeader
{
    juce::uint16 channels = 1;
    juce::uint32 sampleRate = 8000;
    juce::uint16 bitsPerSample = 16;
    juce::uint32 dataSize = 1600;       // what the data chunk announces
    juce::uint32 bytesPresent = 1600;   // what the file really holds after it
};

/** A WAV file's bytes as the header says, the data a quiet ramp. */
inline juce::MemoryBlock makeWavBytes (const WavHeader& h)
{
    juce::MemoryOutputStream out;
    const auto blockAlign = (juce::uint16) (h.channels * ((h.bitsPerSample + 7) / 8));
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + h.bytesPresent));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) h.channels);
    out.writeInt ((int) h.sampleRate);
    out.writeInt ((int) (h.sampleRate * blockAlign));
    out.writeShort ((short) blockAlign);
    out.writeShort ((short) h.bitsPerSample);
    out.write ("data", 4);
    out.writeInt ((int) h.dataSize);

    for (juce::uint32 i = 0; i < h.bytesPresent; ++i)
        out.writeByte ((char) (i % 7));

    return out.getMemoryBlock();
}

/** An AIFF file's bytes: 16-bit, the COMM chunk announcing `frames`, the
    sound chunk holding `framesPresent`. */
inline juce::MemoryBlock makeAiffBytes (int channels, juce::uint32 frames, juce::uint32 framesPresent)
{
    juce::MemoryOutputStream out;
    const auto soundBytes = framesPresent * (juce::uint32) channels * 2;
    out.write ("FORM", 4);
    out.writeIntBigEndian ((int) (4 + 26 + 16 + soundBytes));
    out.write ("AIFFCOMM", 8);
    out.writeIntBigEndian (18);
    out.writeShortBigEndian ((short) channels);
    out.writeIntBigEndian ((int) frames);
    out.writeShortBigEndian (16);
    const unsigned char rate8000[10] = { 0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0 };   // 80-bit extended 8000.0
    out.write (rate8000, sizeof (rate8000));
    out.write ("SSND", 4);
    out.writeIntBigEndian ((int) (8 + soundBytes));
    out.writeIntBigEndian (0);
    out.writeIntBigEndian (0);

    for (juce::uint32 i = 0; i < soundBytes; ++i)
        out.writeByte ((char) (i % 5));

    return out.getMemoryBlock();
}

} // namespace lumvarella::test
