// Where the processor and its window meet: the engine never includes the
// editor, and the host bridge reaches the processor only through
// createPluginFilter(), as the plug-in wrappers do.

#include "editor/LumvarellaAudioProcessorEditor.h"
#include "engine/LumvarellaAudioProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LumvarellaAudioProcessor();
}

juce::AudioProcessorEditor* LumvarellaAudioProcessor::createEditor()
{
    return new LumvarellaAudioProcessorEditor (*this);
}
