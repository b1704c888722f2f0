#include "engine/LumvarellaAudioProcessor.h"

// The plug-in wrappers create the processor through this.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LumvarellaAudioProcessor();
}
