// A record file of the earlier library of conversions, as it may be found in
// the data folder: damaged, nested without end, or written by someone else.
#include "storage/ConversionLibrary.h"
#include "storage/Utf8Text.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto record = lumvarella::ConversionRecord::fromJson (lumvarella::readValidUtf8 (data, size));

    if (! record)
        return 0;

    // Whatever is taken in names one plain file of the folder, and so does
    // what `lumvarella library --json` prints of it, read back. (JUCE writes
    // characters beyond 16 bits as surrogate pairs that its reader does not
    // join, so the text itself need not survive the trip.)
    if (! lumvarella::ConversionLibrary::isPlainFileName (record->fileName))
        __builtin_trap();

    if (const auto again = lumvarella::ConversionRecord::fromJson (juce::JSON::toString (record->toVar())))
        if (! lumvarella::ConversionLibrary::isPlainFileName (again->fileName))
            __builtin_trap();

    return 0;
}
