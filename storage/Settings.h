#pragma once

#include <juce_core/juce_core.h>

namespace lumvarella
{

/** The environment variable's value when it is set and not empty, otherwise
    the build's own value: how every service address is chosen. */
juce::String readSetting (const char* environmentName, const char* builtIn);

} // namespace lumvarella
