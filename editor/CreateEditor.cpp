// The processor's window lives with the editor, so the engine never includes it.

#include "editor/LumvarellaAudioProcessorEditor.h"

juce::AudioProcessorEditor* LumvarellaAudioProcessor::createEditor()
{
    return new LumvarellaAudioProcessorEditor (*this);
}
