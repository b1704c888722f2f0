#pragma once

#include <juce_core/juce_core.h>

namespace lumvarella
{

/** The folder "Lumvarella" in the user's profile (home) folder. It holds the
    logs, the stored credentials, the temporary uploads and the downloaded
    conversions. It is not created here.
*/
juce::File getDataFolder();

} // namespace lumvarella
