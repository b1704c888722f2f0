/*
 * Default hooks and host links of an offline-capable processor. The analysis hooks do nothing and
 * the output bounds stay at zero unless a subclass overrides them. The reader and host interface
 * pointers are atomics that the host side installs and withdraws.
 */
#include "host/EnhancedAudioSuiteProcessor.h"

namespace lumvarella
{

void EnhancedAudioSuiteProcessor::analyseBlock (const juce::AudioBuffer<float>&) {}
void EnhancedAudioSuiteProcessor::prepareToAnalyse (double, int, int) {}
void EnhancedAudioSuiteProcessor::analysisFinished() {}

void EnhancedAudioSuiteProcessor::getOutputBoundsOffsets (int& startOffset, int& endOffset)
{
    startOffset = 0;
    endOffset = 0;
}

void EnhancedAudioSuiteProcessor::setRandomAudioReader (juce::AudioFormatReader* reader)
{
    randomAudioReader = reader;
}

void EnhancedAudioSuiteProcessor::withdrawRandomAudioReader (juce::AudioFormatReader* goingAway)
{
    // Clears the reader only if it is still the one going away, so a reader installed since then
    // is kept.
    randomAudioReader.compare_exchange_strong (goingAway, nullptr);
}

void EnhancedAudioSuiteProcessor::setEnhancedAudioSuiteInterface (EnhancedAudioSuiteInterface* hostInterface)
{
    enhancedAudioSuiteInterface = hostInterface;
}

void EnhancedAudioSuiteProcessor::withdrawEnhancedAudioSuiteInterface (EnhancedAudioSuiteInterface* goingAway)
{
    const std::lock_guard<std::mutex> lock (interfaceCallLock);

    if (enhancedAudioSuiteInterface == goingAway)
        enhancedAudioSuiteInterface = nullptr;
}

void EnhancedAudioSuiteProcessor::forceProcessThroughHost()
{
    // The lock is held across the host call, so a withdrawal waits for the call to return; the
    // std::mutex is not recursive, so withdrawing from inside this call on the same thread would
    // block.
    const std::lock_guard<std::mutex> lock (interfaceCallLock);

    if (auto* hostInterface = enhancedAudioSuiteInterface.load())
        hostInterface->forceProcess();
}

void EnhancedAudioSuiteProcessor::forceAnalyzeThroughHost()
{
    const std::lock_guard<std::mutex> lock (interfaceCallLock);

    if (auto* hostInterface = enhancedAudioSuiteInterface.load())
        hostInterface->forceAnalyze();
}

} // namespace lumvarella
