#pragma once

#include "helpers/AudioFixtures.h"
#include "helpers/ServiceFixture.h"

#include "editor/LumvarellaAudioProcessorEditor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <stdexcept>

namespace juce
{
    // Plug-in builds permit no modal loops, so tests deliver messages one by one.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace lumvarella::test
{

/** Delivers messages (timers, clicks, callAsync) until the condition holds or
    the time-out passes; returns the condition. */
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::dispatchNextMessageOnSystemQueue (true);
        juce::Thread::sleep (2);
    }

    return true;
}

/** Delivers messages for a while, such as a few ticks of the window's timer. */
inline void pumpFor (int milliseconds)
{
    pumpUntil ([] { return false; }, milliseconds);
}

/**
    A processor whose client talks to the local service, and its window, on a
    message loop of the test's own. The update check asks an address where
    nothing listens, so no dialog opens.
*/
class EditorFixture : public ServiceFixture
{
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        processor = makeProcessor();
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
        ServiceFixture::TearDown();
    }

    std::unique_ptr<LumvarellaAudioProcessor> makeProcessor() const
    {
        return std::make_unique<LumvarellaAudioProcessor> (std::make_shared<ServiceClient> (service->getEndpoints(), quickRetries));
    }

    static UpdateCheckAddresses noUpdates()
    {
        return { juce::URL ("http://127.0.0.1:1/plugins/version.txt"), juce::URL ("http://127.0.0.1:1/plugin/") };
    }

    void openEditor()
    {
        editor = std::make_unique<LumvarellaAudioProcessorEditor> (*processor, noUpdates());
    }

    template <typename ComponentType = juce::Component>
    ComponentType& find (const juce::String& id) const
    {
        auto* child = dynamic_cast<ComponentType*> (editor->findChildWithID (id));

        if (child == nullptr)
            throw std::runtime_error ("the window has no child " + id.toStdString());   // gtest reports it as a failure

        return *child;
    }

    bool isShown (const juce::String& id) const
    {
        auto* child = editor->findChildWithID (id);
        return child != nullptr && child->isVisible();
    }

    juce::String labelText (const juce::String& id) const     { return find<juce::Label> (id).getText(); }

    void typeAndClickLogin (const juce::String& email, const juce::String& password)
    {
        find<juce::TextEditor> ("emailEditor").setText (email, true);
        find<juce::TextEditor> ("passwordEditor").setText (password, true);
        find<juce::TextButton> ("loginButton").triggerClick();
    }

    /** Signs in through the form and waits until the selections reached the processor. */
    void signInThroughForm()
    {
        openEditor();
        typeAndClickLogin (StandInService::demoEmail, StandInService::demoPassword);
        ASSERT_TRUE (pumpUntil ([this] { return isShown ("logoutButton"); }));
        ASSERT_TRUE (pumpUntil ([this] { return processor->getConversionSettings().voiceId.isNotEmpty(); }));
        pumpFor (300);
    }

    /** A short spoken-like tone as a WAV file in the home folder. */
    juce::File writeToneFile (const juce::String& name, double seconds = 0.5) const
    {
        const auto file = getHome().getChildFile (name);
        const auto tone = makeTone (1, 22050.0, seconds, 220.0);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 22050.0,
                                                                              1, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
        return file;
    }

    /** Writes a snapshot of the window as an artefact, at the given scale. */
    void writeSnapshot (const juce::String& name, float scale = 1.0f) const
    {
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
        const auto file = juce::File (LUMVARELLA_SNAPSHOT_DIR).getChildFile (name + (scale > 1.0f ? "@2x" : "") + ".png");
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream stream (file);
        juce::PNGImageFormat().writeImageToStream (image, stream);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<LumvarellaAudioProcessor> processor;
    std::unique_ptr<LumvarellaAudioProcessorEditor> editor;
};

} // namespace lumvarella::test
