// The plug-in's state as a host hands it back from a session file: damaged,
// cut short, nested without end or written by a newer version.
#include "engine/SavedChoices.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto reading = lumvarella::readSavedChoices (data, (int) size);

    if (! reading.choices)
        return 0;

    // What is taken in is written out and read back as the same choices.
    const auto blob = reading.choices->toBlob();
    const auto again = lumvarella::readSavedChoices (blob.getData(), (int) blob.getSize());

    if (! again.choices || ! (*again.choices == *reading.choices))
        __builtin_trap();

    return 0;
}
