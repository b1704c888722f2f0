#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace lumvarella
{

/** The user's choices as a conversion starts. */
struct ConversionSettings
{
    juce::String voiceId, voiceName, accentId, folderId;
    int pitchCorrection = 0;
    bool useCalibration = false;
    juce::String calibrationId;

    /** The calibration an order made with these settings applies, empty for none. */
    juce::String getAppliedCalibration() const     { return useCalibration ? calibrationId : juce::String(); }

    /** True when a conversion with the other settings gives the same audio. */
    bool convertsLike (const ConversionSettings& other) const noexcept;
};

/** What started a conversion. */
enum class ConversionOrigin
{
    analysis    = 0,
    droppedFile = 1,
    render      = 2
};

/** Which selection, at which rate and with which settings, converted audio
    belongs to. Equal keys mean the cached audio can be served again. */
struct ConversionKey
{
    juce::int64 length = 0;
    int channels = 0;
    double sampleRate = 0;
    juce::uint64 contentHash = 0;
    juce::String voiceId;
    juce::String accentId;
    int pitchCorrection = 0;
    bool useCalibration = false;
    juce::String calibrationId;

    /** The key of a selection converted with the given settings. */
    static ConversionKey of (juce::int64 length, int channels, double sampleRate, juce::uint64 contentHash,
                             const ConversionSettings& settings);

    bool operator== (const ConversionKey& other) const noexcept;
    bool operator!= (const ConversionKey& other) const noexcept    { return ! operator== (other); }
};

/** An FNV-1a hash over one sample per 5 ms of every channel: cheap enough
    for a 30-minute selection, and changed by any real edit of it. */
juce::uint64 computeContentHash (const juce::AudioBuffer<float>& audio, double sampleRate);

/** The same hash of the first `length` samples of every channel of a reader,
    read slice by slice, so the selection never has to be held whole just to
    find out that its converted audio is already cached. */
juce::uint64 computeContentHash (juce::AudioFormatReader& reader, int length, double sampleRate);

/** FNV-1a over every sample of every channel (each channel on its own, then
    the channels' hashes in order): any edit of the audio changes it. */
juce::uint64 computeAudioHash (const juce::AudioBuffer<float>& audio);

/** The whole selection in a new buffer: every channel of the reader. */
juce::AudioBuffer<float> readWholeSelection (juce::AudioFormatReader& reader, int length);

} // namespace lumvarella
