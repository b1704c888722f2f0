// The update manifest's version text and an answer's header lines, as text
// off the wire.
#include "service/Transport.h"
#include "storage/UpdateCheck.h"
#include "storage/Utf8Text.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = lumvarella::readValidUtf8 (data, size);

    const auto published = lumvarella::VersionNumber::fromText (text.upToFirstOccurrenceOf ("\n", false, false));
    const auto ours = lumvarella::VersionNumber::fromText (text.fromFirstOccurrenceOf ("\n", false, false));

    // Never both newer than the other.
    if (published > ours && ours > published)
        __builtin_trap();

    lumvarella::isVersionText (text);

    auto lines = juce::StringArray::fromLines (text);
    lines.removeRange (lumvarella::maxAnswerHeaderLines, lines.size());
    lumvarella::parseAnswerHeaders (lines);
    return 0;
}
