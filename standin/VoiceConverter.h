#pragma once

#include "Wav.h"

#include <string>

namespace standin
{

/** How a catalogue voice colours the audio converted into it. */
struct VoiceCharacter
{
    double pitchOffsetSemitones = 0;
    double formantScale = 1.0;
};

VoiceCharacter characterFor (const std::string& gender, const std::string& pitchGroup);

/** Shifts the pitch by the given semitones and the formants by the given
    scale, keeping the channels, the sample rate and the length. */
Audio convertVoice (const Audio& input, double semitones, double formantScale);

/** True when the audio has no samples or none above about -80 dBFS. */
bool isSilent (const Audio& audio);

} // namespace standin
