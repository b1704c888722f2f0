// The AAX plug-in's DLL registered as a host registers it: the host's side
// of the SDK's registration, as small as it can be (the component factory
// the SDK's collection asks for, and objects that write down what the
// collection, the effect descriptors, their components and the property maps
// receive), handed to the DLL's own ACFRegisterPlugin.

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <AAX.h>
#include <acfextras.h>
#include <acfresult.h>
#include <AAX_IACFCollection.h>
#include <AAX_IACFComponentDescriptor.h>
#include <AAX_IACFEffectDescriptor.h>
#include <AAX_IACFPropertyMap.h>
#include <AAX_UIDs.h>
#include <acfbaseapi.h>

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
/** An interface answered under the given ids; the host owns every object, so
    counting references does nothing but count. */
template <typename Interface>
struct HostObject : Interface
{
    // Each object answers only the interface ids it is built with.
    explicit HostObject (std::vector<acfIID> idsToAnswer) : ids (std::move (idsToAnswer)) {}
    virtual ~HostObject() = default;

    // Gives the same pointer for every listed id, and null with ACF_E_NOINTERFACE for any other.
    ACFRESULT ACFMETHODCALLTYPE QueryInterface (const acfIID& iid, void** out) override
    {
        for (const auto& id : ids)
        {
            if (id == iid)
            {
                *out = static_cast<Interface*> (this);
                return ACF_OK;
            }
        }

        *out = nullptr;
        return ACF_E_NOINTERFACE;
    }

    // Both return 1 every time: RegistrationHost holds every lifetime, so a Release from the DLL
    // never deletes anything.
    acfUInt32 ACFMETHODCALLTYPE AddRef() override      { return 1; }
    acfUInt32 ACFMETHODCALLTYPE Release() override     { return 1; }

    std::vector<acfIID> ids;
};

// Every recorded call reports success, so the registration runs to its end.
AAX_Result done()   { return AAX_SUCCESS; }

struct PropertyMap final : HostObject<AAX_IACFPropertyMap>
{
    // Answers as the unknown and as version 1 of the property map.
    PropertyMap() : HostObject ({ IID_IACFUnknown, IID_IAAXPropertyMapV1 }) {}

    // Properties are kept in the order they were added, with duplicates, so the test can compare
    // the whole sequence.
    std::vector<std::pair<int32_t, int32_t>> properties;

    // Gives the first value stored under the property, or false when none is stored.
    AAX_CBoolean GetProperty (AAX_EProperty property, AAX_CPropertyValue* value) const override
    {
        for (const auto& [key, stored] : properties)
            if (key == property)
                return (*value = stored), true;

        return false;
    }

    AAX_Result AddProperty (AAX_EProperty property, AAX_CPropertyValue value) override   { properties.emplace_back (property, value); return done(); }
    // Removal is accepted but changes nothing, so the recorded list keeps every addition.
    AAX_Result RemoveProperty (AAX_EProperty) override                                  { return done(); }
};

struct ComponentDescriptor final : HostObject<AAX_IACFComponentDescriptor>
{
    ComponentDescriptor() : HostObject ({ IID_IACFUnknown, IID_IAAXComponentDescriptorV1 }) {}

    // Counts native process procedures only; the TI ones below are accepted without counting.
    int processProcedures = 0;

    AAX_Result Clear() override                                                             { return done(); }
    AAX_Result AddReservedField (AAX_CFieldIndex, uint32_t) override                        { return done(); }
    AAX_Result AddAudioIn (AAX_CFieldIndex) override                                        { return done(); }
    AAX_Result AddAudioOut (AAX_CFieldIndex) override                                       { return done(); }
    AAX_Result AddAudioBufferLength (AAX_CFieldIndex) override                              { return done(); }
    AAX_Result AddSampleRate (AAX_CFieldIndex) override                                     { return done(); }
    AAX_Result AddClock (AAX_CFieldIndex) override                                          { return done(); }
    AAX_Result AddSideChainIn (AAX_CFieldIndex) override                                    { return done(); }
    AAX_Result AddDataInPort (AAX_CFieldIndex, uint32_t, AAX_EDataInPortType) override      { return done(); }
    AAX_Result AddAuxOutputStem (AAX_CFieldIndex, int32_t, const char[]) override           { return done(); }
    AAX_Result AddPrivateData (AAX_CFieldIndex, int32_t, uint32_t) override                 { return done(); }
    AAX_Result AddDmaInstance (AAX_CFieldIndex, AAX_IDma::EMode) override                   { return done(); }
    AAX_Result AddMIDINode (AAX_CFieldIndex, AAX_EMIDINodeType, const char[], uint32_t) override { return done(); }
    AAX_Result AddMeters (AAX_CFieldIndex, const AAX_CTypeID*, const uint32_t) override     { return done(); }

    // Called once for each native processing procedure the plug-in describes on this component.
    AAX_Result AddProcessProc_Native (AAX_CProcessProc, IACFUnknown*, AAX_CInstanceInitProc, AAX_CBackgroundProc,
                                      AAX_CSelector*) override
    {
        ++processProcedures;
        return done();
    }

    AAX_Result AddProcessProc_TI (const char[], const char[], IACFUnknown*, const char[], const char[], AAX_CSelector*) override
    {
        return done();
    }
};

struct EffectDescriptor final : HostObject<AAX_IACFEffectDescriptor>
{
    EffectDescriptor() : HostObject ({ IID_IACFUnknown, IID_IAAXEffectDescriptorV1 }) {}

    // Each list keeps every call in order, so the test checks both the values and how many there
    // were.
    std::vector<std::string> names;
    std::vector<uint32_t> categories;
    std::vector<int32_t> procedures;
    std::vector<ComponentDescriptor*> components;
    PropertyMap* properties = nullptr;

    AAX_Result AddComponent (IACFUnknown* component) override
    {
        // The cast gives null for an object that is not one of this host's component descriptors.
        components.push_back (dynamic_cast<ComponentDescriptor*> (component));
        return done();
    }

    AAX_Result AddName (const char* name) override                          { names.emplace_back (name); return done(); }
    AAX_Result AddCategory (uint32_t category) override                     { categories.push_back (category); return done(); }
    AAX_Result AddCategoryBypassParameter (uint32_t, AAX_CParamID) override { return done(); }
    AAX_Result AddProcPtr (void*, AAX_CProcPtrID id) override               { procedures.push_back (id); return done(); }
    // Keeps the map, so the offline effect's properties can be read back after registration.
    AAX_Result SetProperties (IACFUnknown* map) override                    { properties = dynamic_cast<PropertyMap*> (map); return done(); }
    AAX_Result AddResourceInfo (AAX_EResourceType, const char*) override    { return done(); }
    AAX_Result AddMeterDescription (AAX_CTypeID, const char*, IACFUnknown*) override { return done(); }
};

struct Collection final : HostObject<AAX_IACFCollection>
{
    // Also answers as a plug-in definition, since the test expects the definition the DLL hands
    // back to be this collection.
    Collection() : HostObject ({ IID_IACFUnknown, IID_IACFDefinition, IID_IACFPluginDefinition, IID_IAAXCollectionV1 }) {}

    // Effects are paired with their ids, in the order they were added.
    std::vector<std::pair<std::string, EffectDescriptor*>> effects;
    std::string manufacturer;
    std::vector<std::string> packages;
    uint32_t version = 0;

    // The id is copied at once, so the DLL's string need not outlive the call.
    AAX_Result AddEffect (const char* id, IACFUnknown* descriptor) override
    {
        effects.emplace_back (id, dynamic_cast<EffectDescriptor*> (descriptor));
        return done();
    }

    AAX_Result SetManufacturerName (const char* name) override      { manufacturer = name; return done(); }
    AAX_Result AddPackageName (const char* name) override           { packages.emplace_back (name); return done(); }
    AAX_Result SetPackageVersion (uint32_t newVersion) override     { version = newVersion; return done(); }
    AAX_Result SetProperties (IACFUnknown*) override                { return done(); }

    // The definition's attributes, which the registration does not use.
    ACFRESULT ACFMETHODCALLTYPE DefineAttribute (const acfUID&, const acfUID&, const void*, acfUInt32) override { return ACF_E_NOTIMPL; }
    ACFRESULT ACFMETHODCALLTYPE GetAttributeInfo (const acfUID&, acfUID*, acfUInt32*) override                  { return ACF_E_NOTIMPL; }
    ACFRESULT ACFMETHODCALLTYPE CopyAttribute (const acfUID&, const acfUID&, void*, acfUInt32) override         { return ACF_E_NOTIMPL; }
    ACFRESULT ACFMETHODCALLTYPE InitializePlugin (const acfUID&, acfUInt32, acfUInt32, const acfWChar*, const acfUID&,
                                                  const acfWChar*, acfUInt32, acfBool) override                  { return ACF_E_NOTIMPL; }
};

/** The host: its unknown gives the component factory, which makes the objects above. */
struct RegistrationHost final : HostObject<IACFComponentFactory>
{
    // This is the factory the DLL reaches through the unknown passed to ACFRegisterPlugin.
    RegistrationHost() : HostObject ({ IID_IACFUnknown, IID_IACFComponentFactory }) {}

    // Makes one of the four recorded object types by class id and keeps it alive in the host, then
    // answers through its QueryInterface; an unsupported interface id yields null, but the object
    // stays kept.
    ACFRESULT ACFMETHODCALLTYPE CreateComponent (const acfCLSID& clsid, IACFUnknown*, const acfIID& iid, void** out) override
    {
        IACFUnknown* object = nullptr;

        // Collections are also listed separately, so the test can count them and reach the one
        // that was made.
        if (clsid == AAXCompID_AAXCollection)
            collections.push_back (keep (std::make_unique<Collection>())), object = collections.back();
        else if (clsid == AAXCompID_AAXEffectDescriptor)
            object = keep (std::make_unique<EffectDescriptor>());
        else if (clsid == AAXCompID_AAXComponentDescriptor)
            object = keep (std::make_unique<ComponentDescriptor>());
        else if (clsid == AAXCompID_AAXPropertyMap)
            object = keep (std::make_unique<PropertyMap>());

        // Any other class id gives no object.
        if (object == nullptr)
            return (*out = nullptr), ACF_E_NOINTERFACE;

        return object->QueryInterface (iid, out);
    }

    // The registration does not use these factory entries; each reports that it is not implemented
    // and gives null.
    ACFRESULT ACFMETHODCALLTYPE CreateInstance (const acfCLSID&, IACFUnknown*, const acfIID&, void** out) override
    {
        *out = nullptr;
        return ACF_E_NOTIMPL;
    }

    ACFRESULT ACFMETHODCALLTYPE GetClassFactory (const acfCLSID&, const acfIID&, void** out) override
    {
        *out = nullptr;
        return ACF_E_NOTIMPL;
    }

    ACFRESULT ACFMETHODCALLTYPE FindDefinition (const acfUID&, const acfIID&, IACFDefinition** out) override
    {
        *out = nullptr;
        return ACF_E_NOTIMPL;
    }

    ACFRESULT ACFMETHODCALLTYPE EnumDefinitions (const acfUID&, IACFEnumDefinitions** out) override
    {
        *out = nullptr;
        return ACF_E_NOTIMPL;
    }

    // Moves ownership into made and returns a plain pointer that stays valid as long as the host
    // lives.
    template <typename Object>
    Object* keep (std::unique_ptr<Object> object)
    {
        auto* kept = object.get();
        // A shared_ptr made from a unique_ptr<Object> captures Object's deleter, and the
        // shared_ptr<void> keeps it after the conversion.
        made.push_back (std::shared_ptr<Object> (std::move (object)));
        return kept;
    }

    std::vector<std::shared_ptr<void>> made;    // each deleted as what it is
    std::vector<Collection*> collections;
};
} // namespace

// What a host finds when it scans the DLL: both effects, through JUCE's
// wrapper and the project's entry point, with the SDK's own library between.
TEST (AaxPlugin, ItsRegistrationGivesTheRealtimeAndTheOfflineEffect)
{
    // The build supplies the path as LUMVARELLA_AAX_PATH, converted here to the wide string
    // LoadLibraryW takes.
    auto* module = ::LoadLibraryW (juce::File (LUMVARELLA_AAX_PATH).getFullPathName().toWideCharPointer());
    ASSERT_NE (module, nullptr);

    using Register = ACFRESULT (*) (IACFUnknown*, IACFPluginDefinition**);
    // Casting through void* turns the looked-up address into the registration entry's signature.
    const auto registerPlugin = reinterpret_cast<Register> (reinterpret_cast<void*> (::GetProcAddress (module, "ACFRegisterPlugin")));
    ASSERT_NE (registerPlugin, nullptr);

    RegistrationHost host;
    IACFPluginDefinition* definition = nullptr;
    // The host is passed as the unknown, and the DLL returns its definition through the second
    // argument.
    ASSERT_EQ (registerPlugin (&host, &definition), ACF_OK);

    // Exactly one collection must be made during the registration.
    ASSERT_EQ (host.collections.size(), 1u);
    auto* collection = host.collections.front();
    // The returned definition must be that collection itself, seen as an IACFPluginDefinition.
    EXPECT_EQ (definition, static_cast<IACFPluginDefinition*> (collection));

    // The offline effect's id is the real-time id followed by a quoted suffix.
    const auto offlineId = std::string ("com.lumvarella.plugin \".hostprocessor\"");
    ASSERT_EQ (collection->effects.size(), 2u);
    EXPECT_EQ (collection->effects[0].first, "com.lumvarella.plugin");
    EXPECT_EQ (collection->effects[1].first, offlineId);
    EXPECT_EQ (collection->manufacturer, "Lumvarella");
    EXPECT_EQ (collection->packages, (std::vector<std::string> { "Lumvarella", "Lumvarella" }));
    // The package version passed to SetPackageVersion must be 5.
    EXPECT_EQ (collection->version, 5u);

    // Both effects must carry the same single name and a single category of 0.
    for (const auto& [id, effect] : collection->effects)
    {
        ASSERT_NE (effect, nullptr) << id;
        EXPECT_EQ (effect->names, std::vector<std::string> { "Lumvarella" }) << id;
        EXPECT_EQ (effect->categories, std::vector<uint32_t> { 0 }) << id;
    }

    // JUCE's real-time effect: its GUI and parameters, and a processing component per layout.
    const auto& realtime = *collection->effects[0].second;
    // The procedures must come in this order: GUI first, then parameters.
    EXPECT_EQ (realtime.procedures, (std::vector<int32_t> { kAAX_ProcPtrID_Create_EffectGUI, kAAX_ProcPtrID_Create_EffectParameters }));
    // One processing component per channel layout.
    ASSERT_EQ (realtime.components.size(), 2u) << "stereo and mono";

    // Each real-time component registers exactly one native process procedure.
    for (const auto* component : realtime.components)
        EXPECT_EQ (component->processProcedures, 1);

    // The offline effect: a host processor, its properties on the effect.
    const auto& offline = *collection->effects[1].second;
    // The same as the real-time effect, with a host processor added third.
    EXPECT_EQ (offline.procedures, (std::vector<int32_t> { kAAX_ProcPtrID_Create_EffectGUI, kAAX_ProcPtrID_Create_EffectParameters,
                                                           kAAX_ProcPtrID_Create_HostProcessor }));
    ASSERT_EQ (offline.components.size(), 1u);
    // Its single component registers no native process procedure.
    EXPECT_EQ (offline.components[0]->processProcedures, 0);
    ASSERT_NE (offline.properties, nullptr);

    // The same 32-bit code is expected under three of the keys below.
    const auto code = (int32_t) 0x4C756D76;
    // The list is compared whole, so keys and values must come in exactly this order, with no
    // entry added or missing.
    EXPECT_EQ (offline.properties->properties, (std::vector<std::pair<int32_t, int32_t>> {
        { 11, code }, { 12, code }, { 14, code }, { 113, 2 }, { 114, 2 }, { 101, 1 }, { 60, 1 } }));

    // The module is released at the end, and the release must report success.
    EXPECT_TRUE (::FreeLibrary (module));
}
