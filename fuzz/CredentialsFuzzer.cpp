// The stored credentials file as it may be found on disk: damaged, truncated
// or written by someone else.
#include "storage/CredentialStore.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
    const auto plain = lumvarella::decryptText (text);

    // Deciphering never yields more than the text could hold.
    if ((size_t) plain.getNumBytesAsUTF8() > size * 3 / 4 + 16 && plain.isNotEmpty())
        __builtin_trap();

    juce::StringArray lines;
    lines.addLines (plain);
    return 0;
}
