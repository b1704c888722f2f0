/*
 * Builds and tears down the processor and keeps the editor's choices. The default constructor
 * delegates to the one taking a client, which initialises networking and tells the client which
 * host it runs in. The string setters store their value under settingsLock through storeSetting.
 * Those that change what a conversion would produce (voice, accent, calibration, pitch) also
 * discard the cached converted audio. getConversionSettings snapshots the choices together with
 * the client's session calibration id. The destructor stops requests and raises the cancel flag
 * before joining the four worker threads, then deletes the file kept for a reused selection.
 */
#include "engine/LumvarellaAudioProcessor.h"
#include "storage/ApplicationLog.h"

using lumvarella::logWithTimestamp;

LumvarellaAudioProcessor::LumvarellaAudioProcessor()
    : LumvarellaAudioProcessor (std::make_shared<lumvarella::ServiceClient>())
{
}

LumvarellaAudioProcessor::LumvarellaAudioProcessor (std::shared_ptr<lumvarella::ServiceClient> client)
    : EnhancedAudioSuiteProcessor (BusesProperties()
                                       .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      serviceClient (std::move (client))
{
    // Done before the client is told anything, so networking is ready for any request it later
    // sends.
    lumvarella::initialiseNetworking();
    serviceClient->setHostName (describeHost (wrapperType));
}

juce::String LumvarellaAudioProcessor::describeHost (WrapperType wrapper)
{
    // Only Pro Tools loads the AAX build.
    if (wrapper == wrapperType_AAX)
        return "Pro Tools";

    // PluginHostType identifies the host process it runs inside.
    const juce::PluginHostType host;
    return host.type == juce::PluginHostType::UnknownHost ? juce::String ("this application")
                                                          : juce::String (host.getHostDescription());
}

LumvarellaAudioProcessor::~LumvarellaAudioProcessor()
{
    // Every request in flight breaks off within a fraction of a second, and
    // polls and downloads give up on the flag, so the joins end at once: a
    // host unloading the plug-in never waits on the network.
    serviceClient->stopAllRequests();
    cancelRequested = true;

    // The joins come after stopping requests and setting cancelRequested; otherwise a job still
    // waiting on the network would hold this join open.
    joinIfJoinable (conversionThread);
    joinIfJoinable (calibrationUploadThread);
    joinIfJoinable (calibrationsThread);
    joinIfJoinable (signInThread);

    // Deleted only after every thread has been joined.
    reusedOriginalFile.deleteFile();
}

void LumvarellaAudioProcessor::joinIfJoinable (std::thread& slot)
{
    if (slot.joinable())
        slot.join();

    // Reassigning an empty thread leaves the slot non-joinable, so a later launch or a second call
    // finds it free.
    slot = {};
}

//==============================================================================
bool LumvarellaAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    // Only mono or stereo output is accepted, and the input must match it, so mono in with stereo
    // out is refused.
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

//==============================================================================
void LumvarellaAudioProcessor::storeSetting (juce::String& field, const juce::String& value)
{
    const std::lock_guard<std::mutex> lock (settingsLock);
    field = value;
}

void LumvarellaAudioProcessor::setVoiceId (const juce::String& id)
{
    logWithTimestamp ("Voice Id: " + id);
    storeSetting (voiceId, id);
    clearConvertedAudio();
}

void LumvarellaAudioProcessor::setVoiceName (const juce::String& name)
{
    logWithTimestamp ("Voice name: " + name);
    storeSetting (voiceName, name);
}

void LumvarellaAudioProcessor::setAccentId (const juce::String& id)
{
    logWithTimestamp ("Accent Id: " + id);
    storeSetting (accentId, id);
    clearConvertedAudio();
}

void LumvarellaAudioProcessor::setProjectId (const juce::String& id)
{
    logWithTimestamp ("Project Id: " + id);
}

void LumvarellaAudioProcessor::setFolderId (const juce::String& id)
{
    storeSetting (folderId, id);
}

void LumvarellaAudioProcessor::setCalibrationId (const juce::String& id)
{
    logWithTimestamp ("Calibration Id: " + id);
    // The calibration id lives in the client's session, and getConversionSettings reads it back
    // from there.
    serviceClient->setCalibrationId (id);
    clearConvertedAudio();
}

void LumvarellaAudioProcessor::setCalibrationName (const juce::String& name)
{
    logWithTimestamp ("Calibration name: " + name);
    storeSetting (calibrationName, name);
}

void LumvarellaAudioProcessor::setPitchCorrection (int semitones)
{
    {
        // The lock is released before clearConvertedAudio takes convertedAudioLock, since
        // settingsLock is never nested with it.
        const std::lock_guard<std::mutex> lock (settingsLock);
        pitchCorrection = semitones;
    }
    clearConvertedAudio();
}

void LumvarellaAudioProcessor::setVoiceFilters (const VoiceFilters& filters)
{
    const std::lock_guard<std::mutex> lock (settingsLock);
    voiceFilters = filters;
}

LumvarellaAudioProcessor::VoiceFilters LumvarellaAudioProcessor::getVoiceFilters() const
{
    const std::lock_guard<std::mutex> lock (settingsLock);
    return voiceFilters;
}

void LumvarellaAudioProcessor::clearConvertedAudio()
{
    // Cleared before the lock is taken; the flag is atomic.
    lastResultReused = false;   // a new choice: "Convert again" would no longer be the same conversion
    const std::lock_guard<std::mutex> lock (convertedAudioLock);

    if (convertedAudio.getNumChannels() > 0 || convertedAudio.getNumSamples() > 0)
        convertedAudio.setSize (0, 0);

    // With the key emptied, the cache no longer matches any selection.
    convertedKey = {};
    playbackPosition = 0;
}

LumvarellaAudioProcessor::ConversionSettings LumvarellaAudioProcessor::getConversionSettings() const
{
    // Fetched before settingsLock is taken, keeping the client's call outside that lock.
    const auto calibration = serviceClient->getSession().calibrationId;
    const std::lock_guard<std::mutex> lock (settingsLock);
    // useCalibration is returned even before a window has made that choice, as its default of
    // false.
    return { voiceId, voiceName, accentId, folderId, pitchCorrection, useCalibration.load(), calibration };
}

LumvarellaAudioProcessor::ConversionKey LumvarellaAudioProcessor::getConvertedKey() const
{
    const std::lock_guard<std::mutex> lock (convertedAudioLock);
    // Returned as a copy taken under the lock, so the caller never reads it while a job is
    // replacing it.
    return convertedKey;
}
