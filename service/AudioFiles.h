#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

namespace lumvarella
{

/** Writes the audio as a 16-bit WAV named by a fresh UUID into the data
    folder and returns its full path, or empty text when the data folder
    cannot be created. The file is left in place for the caller.
*/
juce::String writeTemporaryWav (const juce::AudioBuffer<float>& audio, double sampleRate);

/** Writes the audio through a writer in pieces: a format writer converts each
    call's samples in a temporary block of their full size, which for a long
    selection would be as large again as the audio. */
bool writeInPieces (juce::AudioFormatWriter& writer, const juce::AudioBuffer<float>& audio);

/** Every channel and sample of an audio file in any of JUCE's basic formats,
    with its sample rate; an empty buffer (and the rate untouched) when the
    file cannot be read as audio.
*/
juce::AudioBuffer<float> readAudioFile (const juce::File& file, double& sampleRate);

/** A file name made from text the service sent: path separators and the
    characters file systems refuse become "_", so the name stays one
    component of the folder it is used in.
*/
juce::String makeSafeFileName (const juce::String& name);

} // namespace lumvarella
