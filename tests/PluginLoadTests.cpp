#include "helpers/AudioFixtures.h"
#include "helpers/EditorFixture.h"
#include "helpers/TestEnvironment.h"

#include "storage/CredentialStore.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_WINDOWS
 #include <windows.h>
 #if defined (LUMVARELLA_AAX_PATH)
  #include <AAX_Version.h>
 #endif
#else
 #include <lv2/atom/atom.h>
 #include <lv2/buf-size/buf-size.h>
 #include <lv2/core/lv2.h>
 #include <lv2/options/options.h>
 #include <lv2/urid/urid.h>

 #include <dlfcn.h>
#endif

#include <map>
#include <set>

namespace
{
#if JUCE_WINDOWS
/** On Windows the tests are given the DLL itself, which JUCE's hosting loads. */
juce::File findBinaryIn (const juce::File& binary)
{
    return binary;
}

/** The names in a DLL's export table, read from its image. */
std::set<juce::String> readExportedSymbols (const juce::File& binary)
{
    auto* module = ::LoadLibraryExW (binary.getFullPathName().toWideCharPointer(), nullptr, DONT_RESOLVE_DLL_REFERENCES);

    if (module == nullptr)
        return { "(the DLL did not load)" };

    const auto* base = reinterpret_cast<const unsigned char*> (module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*> (base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*> (base + dos->e_lfanew);
    const auto& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::set<juce::String> names;

    if (entry.Size > 0)
    {
        const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*> (base + entry.VirtualAddress);
        const auto* nameOffsets = reinterpret_cast<const DWORD*> (base + exports->AddressOfNames);

        for (DWORD i = 0; i < exports->NumberOfNames; ++i)
            names.insert (juce::String (reinterpret_cast<const char*> (base + nameOffsets[i])));
    }

    ::FreeLibrary (module);
    return names;
}
#else
/** The shared object inside a built bundle. */
juce::File findBinaryIn (const juce::File& bundle)
{
    const auto found = bundle.findChildFiles (juce::File::findFiles, true, "*.so");
    return found.isEmpty() ? juce::File() : found.getFirst();
}

/** The names a binary exports: its dynamic symbol table's defined entries. */
std::set<juce::String> readExportedSymbols (const juce::File& binary)
{
    juce::ChildProcess nm;

    if (! nm.start (juce::StringArray { "nm", "-D", "--defined-only", "--format=posix", binary.getFullPathName() }))
        return { "(nm did not start)" };

    std::set<juce::String> names;

    for (const auto& line : juce::StringArray::fromLines (nm.readAllProcessOutput()))
        if (line.isNotEmpty())
            names.insert (line.upToFirstOccurrenceOf (" ", false, false));

    return names;
}
#endif

// Two plug-ins built on JUCE in one host must never bind to each other's copy
// of it: a binary exports its format's entry points and nothing else.
TEST (PluginBinaries, ExportOnlyTheirFormatsEntryPoints)
{
    const std::pair<const char*, std::set<juce::String>> binaries[] = {
       #if JUCE_WINDOWS
        { LUMVARELLA_VST3_PATH, { "GetPluginFactory", "InitDll", "ExitDll" } },
        #if defined (LUMVARELLA_AAX_PATH)
        { LUMVARELLA_AAX_PATH,  { "ACFRegisterPlugin", "ACFRegisterComponent", "ACFGetClassFactory", "ACFCanUnloadNow",
                                  "ACFStartup", "ACFShutdown", "ACFGetSDKVersion" } },
        #endif
       #else
        { LUMVARELLA_VST3_PATH, { "GetPluginFactory", "ModuleEntry", "ModuleExit" } },
        { LUMVARELLA_LV2_PATH,  { "lv2_descriptor", "lv2ui_descriptor" } },
       #endif
    };

    for (const auto& [bundle, entryPoints] : binaries)
    {
        SCOPED_TRACE (bundle);
        const auto binary = findBinaryIn (juce::File (bundle));
        ASSERT_TRUE (binary.existsAsFile());
        EXPECT_EQ (readExportedSymbols (binary), entryPoints);
    }
}

#if defined (LUMVARELLA_AAX_PATH)
// What a host asks first of an AAX plug-in, before it registers it: the DLL
// loads with JUCE and the product inside, and answers for the SDK it was built on.
TEST (PluginBinaries, TheAaxPluginLoadsAndAnswersForItsSdk)
{
    auto* module = ::LoadLibraryW (juce::File (LUMVARELLA_AAX_PATH).getFullPathName().toWideCharPointer());
    ASSERT_NE (module, nullptr);

    using VersionQuery = int32_t (__stdcall*) (uint64_t*);
    using UnloadQuery = int32_t (__stdcall*) (void*);
    const auto getSdkVersion = reinterpret_cast<VersionQuery> (reinterpret_cast<void*> (::GetProcAddress (module, "ACFGetSDKVersion")));
    const auto canUnloadNow = reinterpret_cast<UnloadQuery> (reinterpret_cast<void*> (::GetProcAddress (module, "ACFCanUnloadNow")));
    ASSERT_NE (getSdkVersion, nullptr);
    ASSERT_NE (canUnloadNow, nullptr);

    uint64_t version = 0;
    EXPECT_EQ (getSdkVersion (&version), 0);
    EXPECT_EQ (version >> 32, (uint64_t) AAX_SDK_VERSION);
    EXPECT_EQ (version & 0xffffffffu, (uint64_t) AAX_SDK_CURRENT_REVISION);
    EXPECT_EQ (canUnloadNow (nullptr), 0) << "no object of the plug-in is alive";

    EXPECT_TRUE (::FreeLibrary (module));
}
#endif

#if ! JUCE_WINDOWS
/** A host's URID map, as small as can be. */
struct UridMap
{
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID
    {
        auto& known = static_cast<UridMap*> (handle)->ids;
        return known.emplace (uri, (LV2_URID) known.size() + 1).first->second;
    } };

    LV2_URID operator() (const char* uri) { return feature.map (feature.handle, uri); }
};

// Hosts differ in how they type the block length they promise: each of these
// must get an instance.
TEST (PluginBinaries, TheLv2InstantiatesWithTheBlockLengthTypedAsHostsSendIt)
{
    auto* library = ::dlopen (findBinaryIn (juce::File (LUMVARELLA_LV2_PATH)).getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (library, nullptr) << ::dlerror();
    const auto getDescriptor = reinterpret_cast<const LV2_Descriptor* (*) (uint32_t)> (::dlsym (library, "lv2_descriptor"));
    ASSERT_NE (getDescriptor, nullptr);
    const auto* descriptor = getDescriptor (0);
    ASSERT_NE (descriptor, nullptr);
    EXPECT_STREQ (descriptor->URI, LUMVARELLA_LV2_URI);
    EXPECT_EQ (getDescriptor (1), nullptr);

    UridMap map;
    const int32_t blockLength32 = 1024;
    const int64_t blockLength64 = 1024;

    struct Case { const char* name; const char* type; uint32_t size; const void* value; };
    const Case cases[] = {
        { "Int of 4 bytes",                             LV2_ATOM__Int,  4, &blockLength32 },
        { "Long of 8 bytes",                            LV2_ATOM__Long, 8, &blockLength64 },
        { "Int of 8 bytes, as Audacity 3.2 sends it",   LV2_ATOM__Int,  8, &blockLength64 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const LV2_Options_Option options[] = {
            { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), c.size, map (c.type), c.value },
            {},
        };
        const LV2_Feature mapFeature { LV2_URID__map, &map.feature };
        const LV2_Feature bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
        const LV2_Feature* const features[] = { &mapFeature, &bounded, &optionsFeature, nullptr };

        auto* instance = descriptor->instantiate (descriptor, 48000.0, LUMVARELLA_LV2_PATH, features);
        EXPECT_NE (instance, nullptr);

        if (instance != nullptr)
            descriptor->cleanup (instance);
    }

    ::dlclose (library);
}

// Hosts list the program as a preset named in the bundle's manifest.
TEST (PluginBinaries, TheLv2PresetHasAName)
{
    const auto manifest = juce::File (LUMVARELLA_LV2_PATH).getChildFile ("manifest.ttl").loadFileAsString();
    EXPECT_TRUE (manifest.contains ("rdfs:label \"Default\""));
    EXPECT_FALSE (manifest.contains ("rdfs:label \"\""));
}

#endif

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::AudioPluginFormat& format, const juce::String& path)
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

// The built bundles, loaded through JUCE's own plug-in hosting as a host would.
class PluginLoading : public lumvarella::test::FreshHome
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormat& format, const juce::String& path)
    {
        return loadPlugin (format, path);
    }

   #if ! JUCE_WINDOWS
    // LV2 hosts find bundles in ~/.lv2 (here the test's own home) and name plug-ins by URI.
    void installLv2Bundle()
    {
        getHome().getChildFile (".lv2").createDirectory();
        juce::File (LUMVARELLA_LV2_PATH).createSymbolicLink (getHome().getChildFile (".lv2/Lumvarella.lv2"), true);
    }
   #endif

    void expectItsWindowAtItsSize (juce::AudioPluginFormat& format, const juce::String& path)
    {
        // Read when the bundle loads: the window's update check finds nothing there.
        lumvarella::test::setEnvironmentVariable ("LUMVARELLA_UPDATE_MANIFEST_URL", "http://127.0.0.1:1/plugins/version.txt");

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
    juce::VST3PluginFormat vst3;
   #if ! JUCE_WINDOWS
    installLv2Bundle();
    juce::LV2PluginFormat lv2;
   #endif

    const std::pair<juce::AudioPluginFormat*, const char*> bundles[] = {
        { &vst3, LUMVARELLA_VST3_PATH },
       #if ! JUCE_WINDOWS
        { &lv2, LUMVARELLA_LV2_URI },
       #endif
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

// A host loads and unloads a plug-in many times in one session: each time it
// runs audio, opens the window (which signs in with the remembered
// credentials), closes it and unloads the binary. A thread of the plug-in's
// still running after the unload would crash the host here.
class PluginUnloading : public lumvarella::test::FreshHome
{
protected:
    static bool isLoaded (const juce::File& binary)
    {
       #if JUCE_WINDOWS
        return ::GetModuleHandleW (binary.getFullPathName().toWideCharPointer()) != nullptr;
       #else
        auto* handle = ::dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);

        if (handle != nullptr)
            ::dlclose (handle);

        return handle != nullptr;
       #endif
    }

    /** A host's session with the plug-in, from loading to unloading. JUCE's
        hosting keeps a loaded binary until JUCE shuts down, as a host does at
        the end of its session. */
    static void runRound (const lumvarella::test::StandInService& service)
    {
        juce::ScopedJuceInitialiser_GUI session;
        juce::VST3PluginFormat vst3;
        auto plugin = loadPlugin (vst3, LUMVARELLA_VST3_PATH);
        ASSERT_NE (plugin, nullptr);
        EXPECT_TRUE (isLoaded (findBinaryIn (juce::File (LUMVARELLA_VST3_PATH))));

        plugin->prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> block (2, 512);
        block.clear();
        juce::MidiBuffer midi;
        plugin->processBlock (block, midi);

        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_TRUE (lumvarella::test::pumpUntil ([&service] { return service.getRequestLines().contains ("POST /api/login"); }))
            << "the window did not sign in";

        editor.reset();
        plugin->releaseResources();
    }
};

TEST_F (PluginUnloading, TheVst3SurvivesLoadingSigningInAndUnloadingTwentyTimes)
{
    lumvarella::test::StandInService service;
    ASSERT_TRUE (service.isRunning());
    lumvarella::saveCredentials (lumvarella::test::StandInService::demoEmail, lumvarella::test::StandInService::demoPassword);

    // Read when the binary loads.
    lumvarella::test::setEnvironmentVariable ("LUMVARELLA_API_BASE_URL", service.getApiBase());
    lumvarella::test::setEnvironmentVariable ("LUMVARELLA_STORAGE_BASE_URL", service.getStorageBase());
    lumvarella::test::setEnvironmentVariable ("LUMVARELLA_UPDATE_MANIFEST_URL", "http://127.0.0.1:1/plugins/version.txt");

    const auto binary = findBinaryIn (juce::File (LUMVARELLA_VST3_PATH));

    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round + 1));
        service.clearJournal();
        runRound (service);
        EXPECT_FALSE (isLoaded (binary)) << "the binary was not unloaded";
    }

    for (const auto* name : { "LUMVARELLA_API_BASE_URL", "LUMVARELLA_STORAGE_BASE_URL" })
        lumvarella::test::setEnvironmentVariable (name, {});
}

#if ! JUCE_WINDOWS
// The LV2 wrapper's window needs a window system: CTest runs these under
// scripts/with-display.sh, and without a display they are skipped.
TEST_F (PluginLoading, TheLv2OpensItsWindowAtItsSize)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display";

    installLv2Bundle();
    juce::LV2PluginFormat lv2;
    expectItsWindowAtItsSize (lv2, LUMVARELLA_LV2_URI);
}
// Both formats in one process, as a host with both installed has them: one
// loaded with its symbols made global first, as some hosts load libraries.
TEST_F (PluginLoading, BothFormatsOpenTheirWindowsInOneProcess)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display";

    lumvarella::test::setEnvironmentVariable ("LUMVARELLA_UPDATE_MANIFEST_URL", "http://127.0.0.1:1/plugins/version.txt");
    installLv2Bundle();

    const auto vst3Binary = findBinaryIn (juce::File (LUMVARELLA_VST3_PATH));
    auto* globalVst3 = ::dlopen (vst3Binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE (globalVst3, nullptr) << ::dlerror();

    {
        juce::VST3PluginFormat vst3;
        juce::LV2PluginFormat lv2;
        auto vst3Plugin = load (vst3, LUMVARELLA_VST3_PATH);
        auto lv2Plugin = load (lv2, LUMVARELLA_LV2_URI);
        ASSERT_NE (vst3Plugin, nullptr);
        ASSERT_NE (lv2Plugin, nullptr);

        std::unique_ptr<juce::AudioProcessorEditor> vst3Editor (vst3Plugin->createEditorIfNeeded());
        std::unique_ptr<juce::AudioProcessorEditor> lv2Editor (lv2Plugin->createEditorIfNeeded());
        ASSERT_NE (vst3Editor, nullptr);
        ASSERT_NE (lv2Editor, nullptr);
        EXPECT_EQ (vst3Editor->getWidth(), 610);
        EXPECT_EQ (lv2Editor->getWidth(), 610);

        lumvarella::test::pumpFor (500);

        lv2Editor.reset();
        vst3Editor.reset();
    }

    ::dlclose (globalVst3);
}
#endif
} // namespace
