#pragma once

#include <juce_core/juce_core.h>

namespace lumvarella
{

/** True for strict UTF-8 (RFC 3629) without a zero byte: no cut-off or
    overlong sequences, no surrogates, nothing past U+10FFFF. JUCE's own
    check lets overlong sequences through, and its strings then write more
    bytes than they measured when they are copied. */
bool isStrictUtf8 (const void* data, size_t numBytes) noexcept;

/** The bytes as text when they are valid UTF-8 without a zero byte,
    otherwise empty text. Outside input must pass through here: a juce::String
    holding a cut-off multi-byte sequence reads past its own end when it is
    walked, and one holding a zero byte looks shorter than it is.
*/
juce::String readValidUtf8 (const void* data, size_t numBytes);

/** The rest of a stream (at most maxBytes) as text, under the same rule. */
juce::String readValidUtf8 (juce::InputStream& stream, size_t maxBytes = 64u << 20);

} // namespace lumvarella
