/*
 * Registers the plug-in's two effects with the host's collection: a real-time one, and an offline
 * one whose host processor is JUCE_EnhancedAudioSuite. As GetEffectDescriptions calls it, both
 * effects use one effect parameters factory; it wraps the processor in a HostedEffect and yields
 * none when the processor is not an EnhancedAudioSuiteProcessor. The offline description learns
 * its channel limits and side-chain support by trying layouts on a freshly created processor. A
 * JUCE initialiser stays alive for the whole registration.
 */
#include "host/Registration.h"
#include "host/HostedEffect.h"
#include "host/JUCE_EnhancedAudioSuite.h"

// The product's processor comes from createPluginFilter(), which the plug-in
// defines; this folder never names the class.
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>

namespace lumvarella
{
namespace
{
    // The rate a HostedEffect uses until the host's controller reports one.
    constexpr double sampleRateBeforeTheHostSaysOtherwise = 48000.0;

    std::unique_ptr<EnhancedAudioSuiteProcessor> createOfflineProcessor()
    {
        auto created = juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_AAX);
        auto* offline = dynamic_cast<EnhancedAudioSuiteProcessor*> (created.get());

        // A processor that is not offline-capable is destroyed here, as created goes out of scope.
        if (offline == nullptr)
            return {};

        // Ownership moves from the base-class pointer to the derived one; releasing first keeps
        // the object from being deleted twice.
        created.release();
        return std::unique_ptr<EnhancedAudioSuiteProcessor> (offline);
    }

    AAX_IEffectParameters* createEffectParameters()
    {
        auto processor = createOfflineProcessor();

        // The host gets no effect parameters when the processor cannot serve offline.
        if (processor == nullptr)
            return nullptr;

        return new HostedEffect (std::move (processor), sampleRateBeforeTheHostSaysOtherwise);
    }

    void* createEffectGui()
    {
        return nullptr;   // the editor is opened by the framework's own GUI wrapper
    }

    /** The registration hands the host its factories as untyped pointers. */
    template <typename Result>
    void* asProcPtr (Result* (*factory)())
    {
        return reinterpret_cast<void*> (factory);
    }

    struct ChannelScan
    {
        int maxInputs = 0, maxOutputs = 0;
        bool sideChain = false;
    };

    /** Every main-bus layout of up to 48 channels that the processor accepts. */
    ChannelScan scanChannels (juce::AudioProcessor& processor)
    {
        ChannelScan scan;

        // Each of the 48 × 48 pairs starts from the processor's current layout, so buses other
        // than the main ones keep their sets.
        for (int inputs = 1; inputs <= 48; ++inputs)
        {
            for (int outputs = 1; outputs <= 48; ++outputs)
            {
                auto layout = processor.getBusesLayout();

                if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
                    continue;

                layout.inputBuses.getReference (0) = juce::AudioChannelSet::canonicalChannelSet (inputs);
                layout.outputBuses.getReference (0) = juce::AudioChannelSet::canonicalChannelSet (outputs);

                if (layout.inputBuses.size() != processor.getBusCount (true)
                    || layout.outputBuses.size() != processor.getBusCount (false)
                    || ! processor.checkBusesLayoutSupported (layout))
                    continue;

                scan.maxInputs = juce::jmax (scan.maxInputs, inputs);
                scan.maxOutputs = juce::jmax (scan.maxOutputs, outputs);
                // Only accepted layouts count. A processor taking 1 in/1 out and 2 in/2 out
                // reports 2 and 2, and a side chain is reported once any accepted layout keeps a
                // second input bus enabled.
                scan.sideChain = scan.sideChain || (layout.inputBuses.size() > 1 && ! layout.inputBuses[1].isDisabled());
            }
        }

        return scan;
    }

    void describeRealtimeComponents (AAX_IEffectDescriptor& descriptor)
    {
        // One component per set, stereo then mono; a failed allocation stops the loop, and the
        // later components are not added.
        for (const auto& set : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
        {
            auto* component = descriptor.NewComponentDescriptor();

            if (component == nullptr)
                return;

            auto* properties = component->NewPropertyMap();

            if (properties == nullptr)
                return;

            properties->AddProperty (AAX_eProperty_ManufacturerID, (AAX_CPropertyValue) identity::code);
            properties->AddProperty (AAX_eProperty_ProductID, (AAX_CPropertyValue) identity::code);
            properties->AddProperty (AAX_eProperty_NumberOfInputs, set.size());
            properties->AddProperty (AAX_eProperty_NumberOfOutputs, set.size());
            properties->AddProperty (AAX_eProperty_CanBypass, 1);
            component->AddProcessProc (properties);
            descriptor.AddComponent (component);
        }
    }

    void describeNames (AAX_IEffectDescriptor& descriptor, juce::AudioProcessor& processor)
    {
        juce::StringArray names (identity::name);
        names.addArray (processor.getAlternateDisplayNames());
        // The product name stays first; later exact repeats are dropped, since the comparison is
        // case-sensitive.
        names.removeDuplicates (false);

        for (const auto& name : names)
            descriptor.AddName (name.toRawUTF8());

        descriptor.AddCategory (identity::category);
    }

    /** The real-time effect as the project describes it without the framework's wrapper. */
    void describeRealtimeEffect (AAX_IEffectDescriptor& descriptor)
    {
        // This processor exists only to read its names, and is destroyed when the function
        // returns.
        const auto processor = juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_AAX);

        if (processor == nullptr)
            return;

        describeNames (descriptor, *processor);
        descriptor.AddProcPtr (asProcPtr (createEffectGui), kAAX_ProcPtrID_Create_EffectGUI);
        descriptor.AddProcPtr (asProcPtr (createEffectParameters), kAAX_ProcPtrID_Create_EffectParameters);
        describeRealtimeComponents (descriptor);
    }

    void describeOfflineEffect (AAX_IEffectDescriptor& descriptor, juce::AudioProcessor& processor,
                                const OfflineEffectFactories& factories)
    {
        describeNames (descriptor, processor);
        descriptor.AddProcPtr (factories.createEffectGui, kAAX_ProcPtrID_Create_EffectGUI);
        descriptor.AddProcPtr (factories.createEffectParameters, kAAX_ProcPtrID_Create_EffectParameters);
        descriptor.AddProcPtr (asProcPtr (JUCE_EnhancedAudioSuite::create), kAAX_ProcPtrID_Create_HostProcessor);

        auto* component = descriptor.NewComponentDescriptor();

        if (component == nullptr)
            return;

        // Input and output counts are the largest the scan accepted, which may come from different
        // layouts.
        const auto scan = scanChannels (processor);
        auto* properties = descriptor.NewPropertyMap();

        if (properties == nullptr)
            return;

        properties->AddProperty (AAX_eProperty_ManufacturerID, (AAX_CPropertyValue) identity::code);
        properties->AddProperty (AAX_eProperty_ProductID, (AAX_CPropertyValue) identity::code);
        properties->AddProperty (AAX_eProperty_PlugInID_AudioSuite, (AAX_CPropertyValue) identity::code);
        properties->AddProperty (AAX_eProperty_NumberOfInputs, scan.maxInputs);
        properties->AddProperty (AAX_eProperty_NumberOfOutputs, scan.maxOutputs);

        if (scan.sideChain)
            properties->AddProperty (AAX_eProperty_SupportsSideChainInput, 1);

        // Random access matches the reader that the host processor hands the processor over the
        // whole selection.
        properties->AddProperty (AAX_eProperty_UsesRandomAccess, 1);
        properties->AddProperty (AAX_eProperty_CanBypass, 1);

        descriptor.SetProperties (properties);
        descriptor.AddComponent (component);
    }
} // namespace

AAX_Result registerEffects (AAX_ICollection* collection,
                            const RealtimeEffectDescription& describeRealtime,
                            const OfflineEffectFactories& offlineFactories)
{
    if (collection == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    // Keeps JUCE initialised while processors are created for the descriptions.
    const juce::ScopedJuceInitialiser_GUI juceForThisCall;
    auto* realtime = collection->NewDescriptor();

    if (realtime == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    describeRealtime (*realtime);
    collection->AddEffect (identity::realtimeEffectId, realtime);

    auto* offline = collection->NewDescriptor();
    const auto processor = juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_AAX);

    // A failure here comes after the real-time effect has already been added to the collection.
    if (offline == nullptr || processor == nullptr)
        return AAX_ERROR_NULL_OBJECT;

    describeOfflineEffect (*offline, *processor, offlineFactories);
    // The offline effect's result is the one returned; the real-time AddEffect result is not
    // examined.
    const auto result = collection->AddEffect (identity::offlineEffectId, offline);

    collection->SetManufacturerName (identity::manufacturer);
    collection->AddPackageName (identity::name);
    collection->AddPackageName (identity::name);
    collection->SetPackageVersion (identity::packageVersion);
    return result;
}

AAX_Result GetEffectDescriptions (AAX_ICollection* collection)
{
    // The offline effect is given the same parameters and GUI factories as the real-time one.
    return registerEffects (collection, describeRealtimeEffect,
                            { asProcPtr (createEffectParameters), asProcPtr (createEffectGui) });
}

} // namespace lumvarella
