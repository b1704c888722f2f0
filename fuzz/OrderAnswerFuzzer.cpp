// The service's answer to an order, as text off the wire: parsed as every
// answer is, then judged by the order rules.
#include "service/AnswerInterpreters.h"
#include "service/RequestLayer.h"
#include "storage/Utf8Text.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = lumvarella::readValidUtf8 (data, size);
    const auto result = lumvarella::interpretOrderAnswer (lumvarella::parseJsonAnswer (text));

    // A refusal always carries words for the user.
    if (! result.success && result.message.trim().isEmpty())
        __builtin_trap();

    return 0;
}
