/*
    The AAX plug-in's entry point, built only into the AAX plug-in (Windows,
    with the SDK). JUCE's AAX wrapper is compiled here, unchanged, with its
    registration entry renamed, so that the entry below can register JUCE's
    real-time effect and the offline effect beside it. JUCE's own AAX
    translation unit is left out of that plug-in, so nothing is defined twice.
*/
#define GetEffectDescriptions juceGetEffectDescriptions
#include <juce_audio_plugin_client/AAX/juce_AAX_Wrapper.cpp>
#undef GetEffectDescriptions

#include "host/AudioSuiteInstance.h"
#include "host/Registration.h"

#include <memory>

namespace lumvarella
{
namespace
{
    /**
        The offline effect's parameters object: JUCE's own plug-in instance,
        with the GUI, parameters and state JUCE gives every AAX instance, which
        its host processor reaches as an AudioSuiteInstance.
    */
    class JuceAudioSuiteEffect final : public AAXClasses::JuceAAX_Processor,
                                       public AudioSuiteInstance
    {
    public:
        static AAX_CEffectParameters* AAX_CALLBACK create()
        {
            installAudioSuiteQuery();
            return new JuceAudioSuiteEffect();
        }

        /**
            JUCE prepares the instance as it prepares its own AudioSuite
            instances; an offline instance then takes the longest window and
            reports success, since its layout is set per pass.
        */
        AAX_Result EffectInit() override
        {
            JuceAAX_Processor::EffectInit();

            AAX_CSampleRate rate = 0;

            if (Controller() != nullptr && Controller()->GetSampleRate (&rate) == AAX_SUCCESS && rate > 0)
                hostSampleRate = rate;

            getPluginInstance().setRateAndBufferSizeDetails (hostSampleRate, maxBlockSize);
            return AAX_SUCCESS;
        }

        EnhancedAudioSuiteProcessor* getAudioSuiteProcessor() override
        {
            return dynamic_cast<EnhancedAudioSuiteProcessor*> (&getPluginInstance());
        }

        double getHostSampleRate() const override                   { return hostSampleRate; }
        juce::AudioBuffer<float>& getSideChainBuffer() override     { return sideChainBuffer; }

    private:
        /** What JUCE's own factory installs before its first instance, for whichever effect comes first. */
        static void installAudioSuiteQuery()
        {
            if (juce::PluginHostType::jucePlugInIsRunningInAudioSuiteFn != nullptr)
                return;

            juce::PluginHostType::jucePlugInIsRunningInAudioSuiteFn = [] (juce::AudioProcessor& processor)
            {
                for (auto* instance : AAXClasses::activeProcessors)
                    if (&instance->getPluginInstance() == &processor)
                        return instance->isInAudioSuite();

                return false;
            };
        }

        double hostSampleRate = 48000.0;    // until the host's controller says otherwise
        juce::AudioBuffer<float> sideChainBuffer { 1, maxBlockSize };
    };

    template <typename Result>
    void* asProcPtr (Result* (AAX_CALLBACK *factory)())
    {
        return reinterpret_cast<void*> (factory);
    }
} // namespace
} // namespace lumvarella

AAX_Result JUCE_CDECL GetEffectDescriptions (AAX_ICollection*);
AAX_Result JUCE_CDECL GetEffectDescriptions (AAX_ICollection* collection)
{
    std::unique_ptr<const AAX_IFeatureInfo> stemFormats;

    if (collection != nullptr)
        if (const auto* host = collection->DescriptionHost())
            stemFormats.reset (host->AcquireFeatureProperties (AAXATTR_ClientFeature_StemFormat));

    const auto describeJucesRealtimeEffect = [&stemFormats] (AAX_IEffectDescriptor& descriptor)
    {
        AAXClasses::getPlugInDescription (descriptor, stemFormats.get());
    };

    return lumvarella::registerEffects (collection, describeJucesRealtimeEffect,
                                        { lumvarella::asProcPtr (lumvarella::JuceAudioSuiteEffect::create),
                                          lumvarella::asProcPtr (AAXClasses::JuceAAX_GUI::Create) });
}
