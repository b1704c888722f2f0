/*
 * Tests the effect registration by passing GetEffectDescriptions a recording double of the host's
 * collection. RecordingCollection notes each call in order and creates the descriptors, component
 * descriptors and property maps. It keeps ownership of each object it hands out and records what
 * the registration adds to it. The tests then check the call sequence, names, categories, proc
 * ids, and the property list of every process proc. They also create each effect through its
 * registered factory and render it in a simulated AudioSuite host to check its sample rate. When
 * built against the AAX SDK, the doubles also implement the rest of each interface with inert
 * answers.
 */
#include "helpers/TestEnvironment.h"

#include "host/HostedEffect.h"
#include "host/Registration.h"
#include "simulatedhost/SimulatedAudioSuiteHost.h"

#include <map>
#include <memory>

using namespace lumvarella;

namespace
{
/** What the doubles answer to calls the registration has no reason to make. */
[[maybe_unused]] AAX_Result unused()    { return AAX_ERROR_UNIMPLEMENTED; }

/** A host's collection that writes down every call made to it. */
struct RecordingCollection final : AAX_ICollection
{
    // Records each property key and value in the order the registration adds them, so tests can
    // compare whole lists, duplicates and order included.
    struct PropertyMap final : AAX_IPropertyMap
    {
        std::vector<std::pair<int32_t, int32_t>> properties;
        // Both the key and the value are stored as int32_t pairs, so the tests can write expected
        // lists as plain integers.
        AAX_Result AddProperty (AAX_EProperty p, AAX_CPropertyValue v) override   { properties.emplace_back (p, v); return AAX_SUCCESS; }

       #if LUMVARELLA_WITH_AAX_SDK
        // The rest of the SDK's map, which the registration does not use.
        AAX_CBoolean GetProperty (AAX_EProperty, AAX_CPropertyValue*) const override                       { return false; }
        // Pointer properties are never reported as present.
        AAX_CBoolean GetPointerProperty (AAX_EProperty, const void**) const override                       { return false; }
        AAX_Result AddPointerProperty (AAX_EProperty, const void*) override                                { return unused(); }
        AAX_Result AddPointerProperty (AAX_EProperty, const char*) override                                { return unused(); }
        AAX_Result RemoveProperty (AAX_EProperty) override                                                 { return unused(); }
        AAX_Result AddPropertyWithIDArray (AAX_EProperty, const AAX_SPlugInIdentifierTriad*, uint32_t) override { return unused(); }
        AAX_CBoolean GetPropertyWithIDArray (AAX_EProperty, const AAX_SPlugInIdentifierTriad**, uint32_t*) const override { return false; }
        IACFUnknown* GetIUnknown() override                                                                { return nullptr; }
       #endif
    };

    // Component descriptor double. It owns every property map it creates and records which of them
    // were attached as process procs.
    struct Component final : AAX_IComponentDescriptor
    {
        // This is mutable because NewPropertyMap is const in the interface but must still keep the
        // map it returns alive.
        mutable std::vector<std::unique_ptr<PropertyMap>> maps;
        // Pointers borrowed from `maps`, in the order AddProcessProc was called. They stay valid
        // as long as this component lives.
        std::vector<PropertyMap*> processProcs;

        AAX_IPropertyMap* NewPropertyMap() const override     { maps.push_back (std::make_unique<PropertyMap>()); return maps.back().get(); }

        // The selector and the count are ignored. Only the attached map is kept.
        AAX_Result AddProcessProc (AAX_IPropertyMap* p, AAX_CSelector*, int32_t) override
        {
            // The cast holds because every map passed back here was created by this double's
            // NewPropertyMap.
            processProcs.push_back (static_cast<PropertyMap*> (p));
            return AAX_SUCCESS;
        }

       #if LUMVARELLA_WITH_AAX_SDK
        AAX_Result Clear() override                                                                  { return unused(); }
        AAX_Result AddAudioIn (AAX_CFieldIndex) override                                             { return unused(); }
        AAX_Result AddAudioOut (AAX_CFieldIndex) override                                            { return unused(); }
        AAX_Result AddAudioBufferLength (AAX_CFieldIndex) override                                   { return unused(); }
        AAX_Result AddSampleRate (AAX_CFieldIndex) override                                          { return unused(); }
        AAX_Result AddClock (AAX_CFieldIndex) override                                               { return unused(); }
        AAX_Result AddSideChainIn (AAX_CFieldIndex) override                                         { return unused(); }
        AAX_Result AddDataInPort (AAX_CFieldIndex, uint32_t, AAX_EDataInPortType) override           { return unused(); }
        AAX_Result AddAuxOutputStem (AAX_CFieldIndex, int32_t, const char[]) override                { return unused(); }
        AAX_Result AddPrivateData (AAX_CFieldIndex, int32_t, uint32_t) override                      { return unused(); }
        AAX_Result AddTemporaryData (AAX_CFieldIndex, uint32_t) override                             { return unused(); }
        AAX_Result AddDmaInstance (AAX_CFieldIndex, AAX_IDma::EMode) override                        { return unused(); }
        AAX_Result AddMeters (AAX_CFieldIndex, const AAX_CTypeID*, const uint32_t) override          { return unused(); }
        AAX_Result AddMIDINode (AAX_CFieldIndex, AAX_EMIDINodeType, const char[], uint32_t) override { return unused(); }
        AAX_Result AddReservedField (AAX_CFieldIndex, uint32_t) override                             { return unused(); }
        // Returns nullptr, so a duplicated map would not be recorded.
        AAX_IPropertyMap* DuplicatePropertyMap (AAX_IPropertyMap*) const override                    { return nullptr; }
        AAX_Result AddProcessProc_Native (AAX_CProcessProc, AAX_IPropertyMap*, AAX_CInstanceInitProc,
                                          AAX_CBackgroundProc, AAX_CSelector*) override              { return unused(); }
        AAX_Result AddProcessProc_TI (const char[], const char[], AAX_IPropertyMap*, const char[],
                                      const char[], AAX_CSelector*) override                         { return unused(); }
       #endif
    };

    // Effect descriptor double. It records names, categories and proc pointers in the order they
    // are added, owns the components and maps it creates, and keeps the map given to
    // SetProperties.
    struct Descriptor final : AAX_IEffectDescriptor
    {
        std::vector<std::string> names;
        std::vector<uint32_t> categories;
        // Proc ids in the order they were added. `factories` keeps the last pointer for each id,
        // so a repeated id would overwrite the earlier one.
        std::vector<int32_t> procIds;
        std::map<int32_t, void*> factories;
        // `created` owns every component descriptor handed out. `components` lists only those
        // passed to AddComponent, in that order.
        std::vector<std::unique_ptr<Component>> created;
        std::vector<Component*> components;
        std::vector<std::unique_ptr<PropertyMap>> maps;
        // Stays null unless SetProperties is called. The offline effect's check depends on this.
        PropertyMap* properties = nullptr;

        AAX_Result AddName (const char* n) override                          { names.emplace_back (n); return AAX_SUCCESS; }
        AAX_Result AddCategory (uint32_t c) override                         { categories.push_back (c); return AAX_SUCCESS; }
        AAX_Result AddProcPtr (void* f, AAX_CProcPtrID id) override          { procIds.push_back (id); factories[id] = f; return AAX_SUCCESS; }
        AAX_IComponentDescriptor* NewComponentDescriptor() override          { created.push_back (std::make_unique<Component>()); return created.back().get(); }
        AAX_Result AddComponent (AAX_IComponentDescriptor* c) override       { components.push_back (static_cast<Component*> (c)); return AAX_SUCCESS; }
        AAX_IPropertyMap* NewPropertyMap() override                          { maps.push_back (std::make_unique<PropertyMap>()); return maps.back().get(); }
        AAX_Result SetProperties (AAX_IPropertyMap* p) override              { properties = static_cast<PropertyMap*> (p); return AAX_SUCCESS; }

       #if LUMVARELLA_WITH_AAX_SDK
        AAX_Result SetRole (uint32_t) override                                               { return unused(); }
        AAX_Result AddCategoryBypassParameter (uint32_t, AAX_CParamID) override              { return unused(); }
        AAX_Result AddResourceInfo (AAX_EResourceType, const char*) override                 { return unused(); }
        AAX_Result AddMeterDescription (AAX_CTypeID, const char*, AAX_IPropertyMap*) override { return unused(); }
        AAX_Result AddControlMIDINode (AAX_CTypeID, AAX_EMIDINodeType, const char[], uint32_t) override { return unused(); }
       #endif
    };

    // Owns every effect descriptor, so the raw pointers in `effects` stay valid for the
    // collection's lifetime.
    std::vector<std::unique_ptr<Descriptor>> descriptors;
    std::vector<std::pair<std::string, Descriptor*>> effects;
    // A flat log of collection-level calls. Tests compare it whole, so both order and repetition
    // count.
    std::vector<std::string> calls;

    AAX_IEffectDescriptor* NewDescriptor() override
    {
        calls.push_back ("NewDescriptor");
        descriptors.push_back (std::make_unique<Descriptor>());
        return descriptors.back().get();
    }

    AAX_Result AddEffect (const char* id, AAX_IEffectDescriptor* d) override
    {
        calls.push_back (std::string ("AddEffect ") + id);
        // Keeps the id together with its descriptor, so tests can reach the realtime effect at
        // index 0 and the offline one at index 1.
        effects.emplace_back (id, static_cast<Descriptor*> (d));
        return AAX_SUCCESS;
    }

    AAX_Result SetManufacturerName (const char* n) override   { calls.push_back (std::string ("SetManufacturerName ") + n); return AAX_SUCCESS; }
    AAX_Result AddPackageName (const char* n) override        { calls.push_back (std::string ("AddPackageName ") + n); return AAX_SUCCESS; }
    AAX_Result SetPackageVersion (uint32_t v) override        { calls.push_back ("SetPackageVersion " + std::to_string (v)); return AAX_SUCCESS; }

   #if LUMVARELLA_WITH_AAX_SDK
    // Properties at collection level are neither created nor recorded.
    AAX_IPropertyMap* NewPropertyMap() override                       { return nullptr; }
    AAX_Result SetProperties (AAX_IPropertyMap*) override             { return unused(); }
    AAX_Result GetHostVersion (uint32_t*) const override              { return unused(); }
    AAX_IDescriptionHost* DescriptionHost() override                  { return nullptr; }
    const AAX_IDescriptionHost* DescriptionHost() const override      { return nullptr; }
    IACFDefinition* HostDefinition() const override                   { return nullptr; }
   #endif
};

// Each registration test runs inside a fresh home from the shared fixture.
class Registration : public test::FreshHome {};

TEST_F (Registration, ScanYieldsTheRealtimeAndTheOfflineEffect)
{
    RecordingCollection collection;
    EXPECT_EQ (GetEffectDescriptions (&collection), AAX_SUCCESS);

    // The base id "com.lumvarella.plugin" has 21 characters. A space, then ".hostprocessor" (14)
    // wrapped in two quotes, brings the offline id to 21 + 1 + 16 = 38.
    const auto offlineId = std::string ("com.lumvarella.plugin \".hostprocessor\"");
    EXPECT_EQ (offlineId.size(), 38u);
    // Each effect's descriptor is created and added before the next one begins. The package name
    // is added twice, after the manufacturer and before the version.
    EXPECT_EQ (collection.calls, (std::vector<std::string> {
        "NewDescriptor", "AddEffect com.lumvarella.plugin", "NewDescriptor", "AddEffect " + offlineId,
        "SetManufacturerName Lumvarella", "AddPackageName Lumvarella", "AddPackageName Lumvarella", "SetPackageVersion 5" }));

    // Both effects carry the same single name and category.
    for (const auto& [id, descriptor] : collection.effects)
    {
        EXPECT_EQ (descriptor->names, std::vector<std::string> { "Lumvarella" }) << id;
        EXPECT_EQ (descriptor->categories, std::vector<uint32_t> { 0 }) << id;
    }

    const auto& realtime = *collection.effects[0].second;
    // The realtime effect registers two proc pointers, ids 1 then 0.
    EXPECT_EQ (realtime.procIds, (std::vector<int32_t> { 1, 0 }));
    ASSERT_EQ (realtime.components.size(), 2u);    // stereo and mono

    const auto code = (int32_t) 0x4C756D76;

    // Component 0 is expected to be stereo and component 1 mono. The channel count appears as the
    // value of the two channel properties.
    for (const auto& [index, channels] : { std::pair (0, 2), std::pair (1, 1) })
    {
        const auto& processProcs = realtime.components[(size_t) index]->processProcs;
        ASSERT_EQ (processProcs.size(), 1u);
        // The realtime lists have no property with key 14, which the offline list has. The failure
        // message names that difference.
        EXPECT_EQ (processProcs[0]->properties, (std::vector<std::pair<int32_t, int32_t>> {
            { 11, code }, { 12, code }, { 113, channels }, { 114, channels }, { 60, 1 } })) << "no AudioSuite id";
    }

    const auto& offline = *collection.effects[1].second;
    // The offline effect registers one more proc pointer than the realtime one.
    EXPECT_EQ (offline.procIds, (std::vector<int32_t> { 1, 0, 3 }));
    ASSERT_EQ (offline.components.size(), 1u);
    // The offline effect sets its properties on the descriptor itself rather than through a
    // component's process proc, so the map must have been passed to SetProperties.
    ASSERT_NE (offline.properties, nullptr);

    // Seven properties in this order, with a fixed stereo channel count of 2.
    EXPECT_EQ (offline.properties->properties, (std::vector<std::pair<int32_t, int32_t>> {
        { 11, code }, { 12, code }, { 14, code }, { 113, 2 }, { 114, 2 }, { 101, 1 }, { 60, 1 } }));
}

TEST_F (Registration, NoCollectionIsANullObject)
{
    // A null collection is refused with an error rather than used.
    EXPECT_EQ (GetEffectDescriptions (nullptr), AAX_ERROR_NULL_OBJECT);
}

TEST_F (Registration, BothEffectsRunAtTheSessionsRate)
{
    RecordingCollection collection;
    ASSERT_EQ (GetEffectDescriptions (&collection), AAX_SUCCESS);

    for (const auto& [id, descriptor] : collection.effects)
    {
        SCOPED_TRACE (id);
        // The stored factory is a void pointer. It is cast back to the function type that creates
        // effect parameters, and `at` fails if no factory was registered under that id.
        const auto createEffect = reinterpret_cast<AAX_IEffectParameters* (*)()> (descriptor->factories.at (kAAX_ProcPtrID_Create_EffectParameters));
        // Both effects must create a HostedEffect, because the test needs its processor.
        auto* effect = dynamic_cast<HostedEffect*> (createEffect());
        ASSERT_NE (effect, nullptr);
        auto& processor = effect->getProcessor();

        // One channel of 4410 samples at 44.1 kHz is a 0.1 s selection, at a rate different from
        // 48 kHz.
        SimulatedAudioSuiteHost host (effect, juce::AudioBuffer<float> (1, 4410), 44100.0);
        // After one render, both the processor and the host processor report the selection's 44.1
        // kHz.
        host.render();

        EXPECT_EQ (processor.getSampleRate(), 44100.0);
        EXPECT_EQ (host.getHostProcessor().sampleRate, 44100.0);    // the selection's reader, which the upload takes its rate from
    }
}
} // namespace
