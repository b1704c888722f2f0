/*
 * Turns a voice's gender and pitch group into a pitch and formant shift, tests audio for silence,
 * and runs the shift through the Rubber Band offline stretcher. convertVoice feeds the input in
 * fixed blocks, first to study it and then to process it. It drains the stretcher after each
 * processed block and once more at the end, then trims or pads every channel to the input's
 * length.
 */
#include "VoiceConverter.h"

#include <rubberband/RubberBandStretcher.h>

#include <cmath>

namespace standin
{

VoiceCharacter characterFor (const std::string& gender, const std::string& pitchGroup)
{
    VoiceCharacter character;
    // Any gender other than "female" counts as male. Female with "high" gives +2 semitones, male
    // with "low" gives −2, and an unknown pitch group adds nothing.
    character.pitchOffsetSemitones = (gender == "female" ? 1.0 : -1.0)
                                   + (pitchGroup == "low" ? -1.0 : pitchGroup == "high" ? 1.0 : 0.0);
    character.formantScale = gender == "female" ? 1.06 : 0.94;
    return character;
}

bool isSilent (const Audio& audio)
{
    for (const auto& channel : audio.channels)
        for (auto sample : channel)
            if (std::abs (sample) > 1.0e-4f)
                return false;

    return true;
}

Audio convertVoice (const Audio& input, double semitones, double formantScale)
{
    using Stretcher = RubberBand::RubberBandStretcher;

    const auto numChannels = input.channels.size();
    const auto numSamples = input.getNumSamples();
    constexpr std::size_t blockSize = 8192;

    Stretcher stretcher ((size_t) input.sampleRate, numChannels,
                         Stretcher::OptionProcessOffline | Stretcher::OptionEngineFiner | Stretcher::OptionFormantPreserved,
                         1.0, std::pow (2.0, semitones / 12.0));
    // Dividing by the pitch ratio keeps the requested scale relative to the input: +2 semitones is
    // a ratio of about 1.1225, so 1.06 is passed as about 0.944.
    stretcher.setFormantScale (formantScale / std::pow (2.0, semitones / 12.0));
    stretcher.setExpectedInputDuration (numSamples);
    // No block handed in below is larger than this, and the stretcher is told so before any study
    // or process call.
    stretcher.setMaxProcessSize (blockSize);

    Audio output;
    output.sampleRate = input.sampleRate;
    output.channels.assign (numChannels, {});

    std::vector<std::vector<float>> scratch (numChannels, std::vector<float> (blockSize));
    std::vector<float*> out (numChannels);
    std::vector<const float*> in (numChannels);

    for (std::size_t c = 0; c < numChannels; ++c)
        out[c] = scratch[c].data();

    const auto collect = [&]
    {
        for (int available; (available = stretcher.available()) > 0;)
        {
            // Retrieval is capped at blockSize because each scratch buffer holds only that many
            // samples; the loop stops once available() is no longer positive.
            const auto count = stretcher.retrieve (out.data(), std::min ((std::size_t) available, blockSize));

            for (std::size_t c = 0; c < numChannels; ++c)
                output.channels[c].insert (output.channels[c].end(), scratch[c].begin(), scratch[c].begin() + (long) count);
        }
    };

    // Offline stretching reads the whole input twice: once to study it, once to process it.
    for (const auto studying : { true, false })
    {
        for (std::size_t start = 0; start < numSamples; start += blockSize)
        {
            const auto count = std::min (blockSize, numSamples - start);
            const auto isFinal = start + count >= numSamples;

            for (std::size_t c = 0; c < numChannels; ++c)
                in[c] = input.channels[c].data() + start;

            if (studying)
            {
                stretcher.study (in.data(), count, isFinal);
            }
            else
            {
                stretcher.process (in.data(), count, isFinal);
                collect();
            }
        }
    }

    // Takes whatever the stretcher still holds after the final block was processed.
    collect();

    for (auto& channel : output.channels)
        channel.resize (numSamples, 0.0f);   // exactly the input's length

    return output;
}

} // namespace standin
