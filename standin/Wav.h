#pragma once

#include <optional>
#include <string>
#include <vector>

namespace standin
{

/** Audio as the service holds it: one vector of samples per channel. */
struct Audio
{
    double sampleRate = 0;
    std::vector<std::vector<float>> channels;

    std::size_t getNumSamples() const   { return channels.empty() ? 0 : channels.front().size(); }
    double getSeconds() const           { return sampleRate > 0 ? (double) getNumSamples() / sampleRate : 0.0; }
};

/** Reads a RIFF WAV file (PCM 8/16/24/32-bit or 32-bit float, plain or
    extensible); nothing when it is not one. */
std::optional<Audio> decodeWav (const std::string& bytes);

/** A 16-bit PCM WAV file. */
std::string encodeWav (const Audio& audio);

} // namespace standin
