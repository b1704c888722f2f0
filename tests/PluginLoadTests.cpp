#include "helpers/AudioFixtures.h"
#include "helpers/TestEnvironment.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
// The built bundles, loaded through JUCE's own plug-in hosting as a host would.
class PluginLoading : public lumvarella::test::FreshHome
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormat& format, const juce::String& path)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, path);

        if (found.isEmpty())
            return {};

        juce::String error;
        auto instance = format.createInstanceFromDescription (*found.getFirst(), 48000.0, 512, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return instance;
    }

    // LV2 hosts find bundles in ~/.lv2 (here the test's own home) and name plug-ins by URI.
    void installLv2Bundle()
    {
        getHome().getChildFile (".lv2").createDirectory();
        juce::File (LUMVARELLA_LV2_PATH).createSymbolicLink (getHome().getChildFile (".lv2/Lumvarella.lv2"), true);
    }

    void expectItsWindowAtItsSize (juce::AudioPluginFormat& format, const juce::String& path)
    {
        // Read when the bundle loads: the window's update check finds nothing there.
        ::setenv ("LUMVARELLA_UPDATE_MANIFEST_URL", "http://127.0.0.1:1/plugins/version.txt", 1);

        auto plugin = load (format, path);
        ASSERT_NE (plugin, nullptr);
        ASSERT_TRUE (plugin->hasEditor());

        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 610);
        EXPECT_EQ (editor->getHeight(), 250);

        editor.reset();     // before its processor, as a host closes them
    }

    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_F (PluginLoading, BundlesLoadAndPassAudioThroughUnconverted)
{
    installLv2Bundle();

    juce::VST3PluginFormat vst3;
    juce::LV2PluginFormat lv2;

    const std::pair<juce::AudioPluginFormat*, const char*> bundles[] = {
        { &vst3, LUMVARELLA_VST3_PATH },
        { &lv2, LUMVARELLA_LV2_URI },
    };

    for (const auto& [format, path] : bundles)
    {
        SCOPED_TRACE (path);
        auto plugin = load (*format, path);
        ASSERT_NE (plugin, nullptr);

        EXPECT_EQ (plugin->getName(), "Lumvarella");
        EXPECT_EQ (plugin->getMainBusNumInputChannels(), 2);
        EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 2);

        plugin->prepareToPlay (48000.0, 512);
        const auto input = lumvarella::test::makeTone (2, 48000.0, 512.0 / 48000.0, 440.0);
        auto block = input;
        juce::MidiBuffer midi;
        plugin->processBlock (block, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; i += 64)
                EXPECT_FLOAT_EQ (block.getSample (c, i), input.getSample (c, i));

        plugin->releaseResources();
    }
}

TEST_F (PluginLoading, TheVst3OpensItsWindowAtItsSize)
{
    juce::VST3PluginFormat vst3;
    expectItsWindowAtItsSize (vst3, LUMVARELLA_VST3_PATH);
}

// The LV2 wrapper's window needs a window system: CTest runs this one under
// scripts/with-display.sh, and without a display it is skipped.
TEST_F (PluginLoading, TheLv2OpensItsWindowAtItsSize)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display";

    installLv2Bundle();
    juce::LV2PluginFormat lv2;
    expectItsWindowAtItsSize (lv2, LUMVARELLA_LV2_URI);
}
} // namespace
