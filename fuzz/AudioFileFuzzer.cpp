// Audio as it arrives: a download, a dropped file or a file given to the
// tools. The product's header checks run first, then JUCE's readers.
#include "service/AudioFiles.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto contents = lumvarella::readAudio ([data, size]() -> std::unique_ptr<juce::InputStream>
    {
        return std::make_unique<juce::MemoryInputStream> (data, size, false);
    });

    // What reads is mono or stereo, at most 30 minutes, and never claims more than it holds.
    if (contents.wasRead()
        && (contents.audio.getNumChannels() < 1 || contents.audio.getNumChannels() > 2
            || contents.audio.getNumSamples() / contents.sampleRate > lumvarella::maxConvertibleSeconds))
        __builtin_trap();

    return 0;
}
