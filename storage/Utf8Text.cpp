/*
 * Checks bytes as strict UTF-8 by walking one sequence at a time, rebuilding each code point and
 * stopping at the first bad byte. Bytes become a juce::String only after that check passes, and
 * the stream overload reads into memory and then goes through the same check.
 */
#include "storage/Utf8Text.h"

#include <tuple>

namespace lumvarella
{

bool isStrictUtf8 (const void* data, size_t numBytes) noexcept
{
    const auto* bytes = static_cast<const juce::uint8*> (data);

    for (size_t i = 0; i < numBytes;)
    {
        const auto lead = bytes[i];

        // A zero byte is refused even though UTF-8 allows it, so no accepted text is shorter than
        // its bytes.
        if (lead == 0)
            return false;

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // The sequence's length, the lead byte's bits, and the smallest code point it may carry.
        const auto [length, bits, smallest] = (lead & 0xe0) == 0xc0 ? std::tuple (2, lead & 0x1fu, 0x80u)
                                            : (lead & 0xf0) == 0xe0 ? std::tuple (3, lead & 0x0fu, 0x800u)
                                            : (lead & 0xf8) == 0xf0 ? std::tuple (4, lead & 0x07u, 0x10000u)
                                                                    : std::tuple (0, 0u, 0u);

        // Length 0 covers continuation bytes (0x80 to 0xbf) and bytes from 0xf8 up used as leads;
        // the length test catches a sequence cut off by the end, such as a lone 0xe2 as the last
        // byte.
        if (length == 0 || numBytes - i < (size_t) length)
            return false;

        auto codePoint = bits;

        for (int k = 1; k < length; ++k)
        {
            if ((bytes[i + (size_t) k] & 0xc0) != 0x80)
                return false;

            // Each continuation byte adds six bits: E2 82 AC builds 0x2, then 0x82, then 0x20ac,
            // which is at least 0x800 and so accepted.
            codePoint = (codePoint << 6) | (bytes[i + (size_t) k] & 0x3fu);
        }

        // Overlong forms fail here (C0 80 rebuilds to 0, below 0x80), as do surrogates and values
        // past U+10FFFF that leads 0xf4 to 0xf7 can encode.
        if (codePoint < smallest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += (size_t) length;
    }

    return true;
}

juce::String readValidUtf8 (const void* data, size_t numBytes)
{
    // The size limit keeps the count within the int that String::fromUTF8 takes.
    if (data == nullptr || numBytes == 0 || numBytes > (size_t) std::numeric_limits<int>::max()
         || ! isStrictUtf8 (data, numBytes))
        return {};

    return juce::String::fromUTF8 (static_cast<const char*> (data), (int) numBytes);
}

juce::String readValidUtf8 (juce::InputStream& stream, size_t maxBytes)
{
    juce::MemoryBlock bytes;
    // At most maxBytes are read; when that cut lands inside a multi-byte sequence, the whole
    // result is empty text, not a shortened one.
    stream.readIntoMemoryBlock (bytes, (ssize_t) maxBytes);
    return readValidUtf8 (bytes.getData(), bytes.getSize());
}

} // namespace lumvarella
