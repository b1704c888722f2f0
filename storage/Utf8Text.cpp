#include "storage/Utf8Text.h"

#include <cstring>

namespace lumvarella
{

juce::String readValidUtf8 (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0 || numBytes > (size_t) std::numeric_limits<int>::max())
        return {};

    const auto* bytes = static_cast<const char*> (data);

    if (std::memchr (bytes, 0, numBytes) != nullptr
         || ! juce::CharPointer_UTF8::isValidString (bytes, (int) numBytes))
        return {};

    return juce::String::fromUTF8 (bytes, (int) numBytes);
}

juce::String readValidUtf8 (juce::InputStream& stream, size_t maxBytes)
{
    juce::MemoryBlock bytes;
    stream.readIntoMemoryBlock (bytes, (ssize_t) maxBytes);
    return readValidUtf8 (bytes.getData(), bytes.getSize());
}

} // namespace lumvarella
