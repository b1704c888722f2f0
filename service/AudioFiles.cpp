#include "service/AudioFiles.h"
#include "storage/ApplicationLog.h"
#include "storage/DataFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace lumvarella
{

juce::String writeTemporaryWav (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const auto fileName = juce::Uuid().toString() + ".wav";
    const auto dataFolder = getDataFolder();

    if (! dataFolder.isDirectory() && ! dataFolder.createDirectory().wasOk())
    {
        logWithTimestamp ("Failed to create the 'Lumvarella' directory.");
        return {};
    }

    const auto file = dataFolder.getChildFile (fileName);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    if (auto* wav = formats.findFormatForFileExtension ("wav"))
    {
        auto stream = std::make_unique<juce::FileOutputStream> (file, 16384);

        if (stream->openedOk())
        {
            std::unique_ptr<juce::AudioFormatWriter> writer (wav->createWriterFor (stream.get(), sampleRate,
                                                                                   (unsigned int) audio.getNumChannels(),
                                                                                   16, {}, 0));
            if (writer != nullptr)
            {
                stream.release();   // the writer owns it now
                writeInPieces (*writer, audio);
            }
        }
    }

    return file.getFullPathName();
}

bool writeInPieces (juce::AudioFormatWriter& writer, const juce::AudioBuffer<float>& audio)
{
    constexpr int pieceLength = 1 << 16;

    for (int start = 0; start < audio.getNumSamples(); start += pieceLength)
        if (! writer.writeFromAudioSampleBuffer (audio, start, juce::jmin (pieceLength, audio.getNumSamples() - start)))
            return false;

    return true;
}

juce::AudioBuffer<float> readAudioFile (const juce::File& file, double& sampleRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr || reader->lengthInSamples > std::numeric_limits<int>::max())
        return {};

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    sampleRate = reader->sampleRate;
    return audio;
}

juce::String makeSafeFileName (const juce::String& name)
{
    juce::String safe;

    for (auto c : name)
        safe << (c < 32 || juce::String ("/\\:*?\"<>|").containsChar (c) ? juce::juce_wchar ('_') : c);

    return safe;
}

} // namespace lumvarella
