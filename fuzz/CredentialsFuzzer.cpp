// The stored credentials file as it may be found on disk: damaged, truncated
// or written by someone else.
#include "storage/CredentialStore.h"
#include "storage/Utf8Text.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = lumvarella::readValidUtf8 (data, size);
    const auto plain = lumvarella::decryptText (text);

    // Deciphering never yields more than the text could hold.
    if ((size_t) plain.getNumBytesAsUTF8() > size * 3 / 4 + 16 && plain.isNotEmpty())
        __builtin_trap();

    juce::StringArray lines;
    lines.addLines (plain);
    return 0;
}
