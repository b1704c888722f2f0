// Catalogue pages, the named listings (projects, folders, calibrations) and
// the conversions listing, as text off the wire.
#include "service/AnswerInterpreters.h"
#include "service/NamedItem.h"
#include "service/RequestLayer.h"
#include "storage/Utf8Text.h"
#include "service/VoiceCatalogue.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Every parse below reads this one text, so a single input exercises each listing interpreter.
    const auto text = lumvarella::readValidUtf8 (data, size);
    const auto answer = lumvarella::parseJsonAnswer (text);

    const auto voices = lumvarella::loadVoices (answer);
    lumvarella::filterVoices (voices, "any", "any", "any");

    // The index runs from 0 to the voice count inclusive, so one step past the last voice is tried
    // too: with 3 voices, a size of 11 gives 11 % 4 = 3.
    if (! voices.empty())
        lumvarella::findVoiceByIndex (voices, (int) (size % (voices.size() + 1)));

    lumvarella::toNamedItems (answer["list"]);
    lumvarella::toNamedItems (answer);

    lumvarella::findFirstListedId (answer);
    lumvarella::hasListedEntries (answer);
    lumvarella::findCreatedId (answer);
    lumvarella::interpretConversionListing (answer, "v1", 1);
    return 0;
}
