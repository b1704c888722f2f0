#pragma once

#include "host/platform/AudioSuitePlatform.h"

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
    constexpr uint32_t packageVersion = 5;         // 0.0.5 as a version code
    constexpr uint32_t category = 0;
}

/**
    Describes the plug-in to the host when it scans it: a real-time effect and
    an offline effect that runs as a host processor, both from the same
    processor class. Returns the result of adding the offline effect.
*/
AAX_Result GetEffectDescriptions (AAX_ICollection* collection);

} // namespace lumvarella
