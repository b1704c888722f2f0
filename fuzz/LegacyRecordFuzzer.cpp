// A record file of the earlier library of conversions, as it may be found in
// the data folder: damaged, nested without end, or written by someone else.
#include "storage/ConversionLibrary.h"
#include "storage/Utf8Text.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto record = lumvarella::ConversionRecord::fromJson (lumvarella::readValidUtf8 (data, size));

    if (! record)
        return 0;

    // Whatever is taken in names one plain file of the folder and reads back as itself.
    if (! lumvarella::ConversionLibrary::isPlainFileName (record->fileName))
        __builtin_trap();

    const auto again = lumvarella::ConversionRecord::fromJson (juce::JSON::toString (record->toVar()));

    if (! again || again->getKey() != record->getKey() || again->fileName != record->fileName)
        __builtin_trap();

    return 0;
}
