/*
 * Converts between RIFF WAV bytes and per-channel float samples. decodeWav walks the chunks from
 * offset 12 and keeps the format of the last valid "fmt " chunk. It then decodes the first "data"
 * chunk that follows a usable format, mapping each sample width to about −1..1 through sampleAt.
 * encodeWav always writes a 44-byte header followed by interleaved 16-bit samples, clipped to
 * −1..1.
 */
#include "Wav.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace standin
{
namespace
{
    uint32_t readLE (const std::string& b, std::size_t at, int bytes)
    {
        uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= (uint32_t) (uint8_t) b[at + (std::size_t) i] << (8 * i);
        return value;
    }

    void writeLE (std::string& b, uint32_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            b += (char) ((value >> (8 * i)) & 0xff);
    }

    float sampleAt (const std::string& b, std::size_t at, int bits, bool isFloat)
    {
        if (isFloat)
        {
            const auto raw = readLE (b, at, 4);
            float f;
            std::memcpy (&f, &raw, 4);
            // NaN and infinite samples are decoded as 0.
            return std::isfinite (f) ? f : 0.0f;
        }

        switch (bits)
        {
            // 8-bit WAV is unsigned: byte 0 gives −1, 128 gives 0 and 255 about 0.992.
            case 8:  return ((float) (uint8_t) b[at] - 128.0f) / 128.0f;
            case 16: return (float) (int16_t) readLE (b, at, 2) / 32768.0f;
            // Shifting the 24 bits up and back down as a signed value sign-extends them, so
            // 0xFFFFFF becomes −1 before scaling.
            case 24: return (float) ((int32_t) (readLE (b, at, 3) << 8) >> 8) / 8388608.0f;
            default: return (float) ((double) (int32_t) readLE (b, at, 4) / 2147483648.0);
        }
    }
} // namespace

std::optional<Audio> decodeWav (const std::string& bytes)
{
    if (bytes.size() < 12 || bytes.compare (0, 4, "RIFF") != 0 || bytes.compare (8, 4, "WAVE") != 0)
        return std::nullopt;

    int channels = 0, bits = 0;
    uint32_t rate = 0;
    bool isFloat = false, haveFormat = false;
    std::size_t pos = 12;

    while (pos + 8 <= bytes.size())
    {
        const auto id = bytes.substr (pos, 4);
        const auto size = (std::size_t) readLE (bytes, pos + 4, 4);
        const auto body = pos + 8;

        // A fmt chunk that is too short or runs past the end is skipped, leaving any earlier
        // format in place.
        if (id == "fmt " && size >= 16 && body + size <= bytes.size())
        {
            auto tag = readLE (bytes, body, 2);
            channels = (int) readLE (bytes, body + 2, 2);
            rate = readLE (bytes, body + 4, 4);
            bits = (int) readLE (bytes, body + 14, 2);

            if (tag == 0xfffe && size >= 26)
                tag = readLE (bytes, body + 24, 2);   // the sub-format of an extensible header

            isFloat = tag == 3;
            // Tag 3 is IEEE float and only at 32 bits; with tag 1, only the listed widths make a
            // usable format.
            haveFormat = (tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32))
                      || (tag == 3 && bits == 32);
        }
        else if (id == "data" && haveFormat && channels > 0 && channels <= 64 && rate > 0)
        {
            // Sample data the file does not hold is refused, as the client refuses it:
            // a size that claims 4 GB or ten times the file is not a recording.
            if (size > bytes.size() - body)
                return std::nullopt;

            const auto frameBytes = (std::size_t) channels * (std::size_t) (bits / 8);
            const auto available = size;
            // Trailing bytes that do not fill a whole frame are dropped: 10 bytes of 16-bit stereo
            // give 2 frames.
            const auto frames = available / frameBytes;

            Audio audio;
            audio.sampleRate = rate;
            audio.channels.assign ((std::size_t) channels, std::vector<float> (frames));

            for (std::size_t f = 0; f < frames; ++f)
                for (std::size_t c = 0; c < (std::size_t) channels; ++c)
                    audio.channels[c][f] = sampleAt (bytes, body + f * frameBytes + c * (std::size_t) (bits / 8), bits, isFloat);

            return audio;
        }

        // Chunks are padded to an even length, so an odd size skips one extra byte; a size past
        // the end ends the loop.
        pos = body + size + (size & 1);
    }

    return std::nullopt;
}

std::string encodeWav (const Audio& audio)
{
    const auto channels = (uint32_t) audio.channels.size();
    const auto frames = (uint32_t) audio.getNumSamples();
    const auto dataBytes = frames * channels * 2;

    std::string b;
    b.reserve (44 + dataBytes);
    b += "RIFF";
    writeLE (b, 36 + dataBytes, 4);
    b += "WAVEfmt ";
    writeLE (b, 16, 4);
    writeLE (b, 1, 2);
    writeLE (b, channels, 2);
    writeLE (b, (uint32_t) audio.sampleRate, 4);
    writeLE (b, (uint32_t) audio.sampleRate * channels * 2, 4);
    writeLE (b, channels * 2, 2);
    writeLE (b, 16, 2);
    b += "data";
    writeLE (b, dataBytes, 4);

    for (uint32_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < channels; ++c)
        {
            const auto clipped = std::clamp (audio.channels[c][f], -1.0f, 1.0f);
            // Scaling by 32767 keeps −1 and 1 symmetric at ±32767; 0.5 rounds to 16384.
            writeLE (b, (uint32_t) (uint16_t) (int16_t) std::lrint (clipped * 32767.0f), 2);
        }

    return b;
}

} // namespace standin
