#pragma once

#include "host/platform/AudioSuitePlatform.h"
#include "version/Version.h"

#include <functional>

namespace lumvarella
{

/** The plug-in's identity as hosts see it. */
namespace identity
{
    constexpr const char* name = "Lumvarella";
    constexpr const char* manufacturer = "Lumvarella";
    constexpr const char* realtimeEffectId = "com.lumvarella.plugin";
    constexpr const char* offlineEffectId = "com.lumvarella.plugin \".hostprocessor\"";
    constexpr uint32_t code = 0x4C756D76;          // manufacturer, product and AudioSuite id
    constexpr uint32_t packageVersion = version::code;
    constexpr uint32_t category = 0;
}

/** Fills a descriptor with the real-time effect. */
using RealtimeEffectDescription = std::function<void (AAX_IEffectDescriptor&)>;

/** The offline effect's factories, as the host receives them. */
struct OfflineEffectFactories
{
    void* createEffectParameters = nullptr;     // makes an effect whose parameters object is an AudioSuiteInstance
    void* createEffectGui = nullptr;
};

/**
    Describes the plug-in to the host when it scans it: the real-time effect,
    then an offline effect that runs as a host processor, both from the same
    processor class, then the package. Returns the result of adding the
    offline effect.
*/
AAX_Result registerEffects (AAX_ICollection* collection,
                            const RealtimeEffectDescription& describeRealtimeEffect,
                            const OfflineEffectFactories& offlineFactories);

/**
    The registration with the project's own effect objects: what an offline
    host without the framework's plug-in wrapper (the tests, the command-line
    tool) scans.
*/
AAX_Result GetEffectDescriptions (AAX_ICollection* collection);

} // namespace lumvarella
