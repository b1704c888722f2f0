// The LV2 bundle's entry point, in front of JUCE's wrapper (renamed
// juceLv2Descriptor for this target), which it hands every call.
//
// Some hosts (Audacity 3.2 among them) give buf-size:maxBlockLength an 8-byte
// value typed atom:Int. JUCE's wrapper reads an Int only when it is 4 bytes,
// finds no block length and refuses to instantiate, so such a host lists the
// plug-in as invalid. Numbers whose type and size disagree are retyped by
// their size before the wrapper reads them.

#undef lv2_descriptor

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <vector>

extern "C" const LV2_Descriptor* juceLv2Descriptor (uint32_t index);

namespace
{
    const void* findFeatureData (const LV2_Feature* const* features, const char* uri)
    {
        for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
            if (std::strcmp ((*feature)->URI, uri) == 0)
                return (*feature)->data;

        return nullptr;
    }

    /** The host's options, each integer typed by its size. */
    std::vector<LV2_Options_Option> retypeIntegersBySize (const LV2_Options_Option* options, const LV2_URID_Map& map)
    {
        const auto intType = map.map (map.handle, LV2_ATOM__Int);
        const auto longType = map.map (map.handle, LV2_ATOM__Long);

        std::vector<LV2_Options_Option> retyped;

        for (auto* option = options; option->key != 0 || option->value != nullptr; ++option)
        {
            auto copy = *option;

            if (copy.type == intType && copy.size == sizeof (int64_t))
                copy.type = longType;
            else if (copy.type == longType && copy.size == sizeof (int32_t))
                copy.type = intType;

            retyped.push_back (copy);
        }

        retyped.push_back ({});
        return retyped;
    }

    const LV2_Descriptor* getWrappedDescriptor()
    {
        static const auto* wrapped = juceLv2Descriptor (0);
        return wrapped;
    }

    LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char* bundlePath,
                            const LV2_Feature* const* features)
    {
        const auto* wrapped = getWrappedDescriptor();
        const auto* map = static_cast<const LV2_URID_Map*> (findFeatureData (features, LV2_URID__map));
        const auto* options = static_cast<const LV2_Options_Option*> (findFeatureData (features, LV2_OPTIONS__options));

        if (map == nullptr || options == nullptr)
            return wrapped->instantiate (wrapped, sampleRate, bundlePath, features);

        // The wrapper reads the options while it instantiates and keeps none of them.
        const auto retyped = retypeIntegersBySize (options, *map);
        const LV2_Feature retypedOptions { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (retyped.data()) };

        std::vector<const LV2_Feature*> mended;

        for (auto* const* feature = features; *feature != nullptr; ++feature)
            mended.push_back (std::strcmp ((*feature)->URI, LV2_OPTIONS__options) == 0 ? &retypedOptions : *feature);

        mended.push_back (nullptr);
        return wrapped->instantiate (wrapped, sampleRate, bundlePath, mended.data());
    }
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    if (index != 0 || getWrappedDescriptor() == nullptr)
        return nullptr;

    static const LV2_Descriptor descriptor = [&]
    {
        auto copy = *getWrappedDescriptor();
        copy.instantiate = instantiate;
        return copy;
    }();

    return &descriptor;
}
