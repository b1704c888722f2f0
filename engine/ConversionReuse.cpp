/*
 * Reuses earlier paid conversions from a library shared across windows, keyed by the full-audio
 * hash, the selection's shape and settings, the service and the account. A lookup checks each
 * stored file before serving it to the host or offering it as a dropped file's result, and forgets
 * every record whose file fails. A conversion about to be ordered is first claimed, so that two
 * windows wait for one order rather than paying twice. A served result keeps the original
 * selection in a file, so that "Convert again" converts what was there before the host replaced
 * it.
 */
#include "engine/LumvarellaAudioProcessor.h"
#include "engine/WithoutThrowing.h"
#include "service/AudioFiles.h"
#include "storage/ApplicationLog.h"
#include "storage/ConversionClaim.h"
#include "storage/ConversionLibrary.h"
#include "storage/DataFolder.h"

using lumvarella::logWithTimestamp;

namespace
{
    /** What identifies a conversion in the library: the key, and the service and account that paid for it. */
    lumvarella::ConversionRecord identify (const lumvarella::ConversionKey& key, juce::uint64 audioHash,
                                           const juce::String& service, const juce::String& account)
    {
        lumvarella::ConversionRecord record;
        // The library identifies a selection by its full audio hash, not by the key's sparse
        // content hash.
        record.contentHash = audioHash;
        record.length = key.length;
        record.channels = key.channels;
        record.sampleRate = key.sampleRate;
        record.voiceId = key.voiceId;
        record.accentId = key.accentId;
        record.pitchCorrection = key.pitchCorrection;
        record.useCalibration = key.useCalibration;
        record.calibrationId = key.calibrationId;
        record.service = service;
        record.account = account;
        return record;
    }

    const char* describe (lumvarella::ConversionOrigin origin)
    {
        switch (origin)
        {
            case lumvarella::ConversionOrigin::analysis:    return "analysis";
            case lumvarella::ConversionOrigin::droppedFile: return "dropped file";
            case lumvarella::ConversionOrigin::render:      return "render";
        }

        // Reached only for a value outside the enum; the text is stored as the record's origin.
        return "";
    }

    /** Why the record's file cannot stand in for a new conversion, or empty text. */
    juce::String findProblem (const lumvarella::ConversionRecord& record, lumvarella::AudioFileContents& contents)
    {
        // The same tolerance the workflow gives a fresh download.
        const auto tolerance = 0.01 * record.sampleRate;

        if (! contents.wasRead())
            return contents.problem.isNotEmpty() ? contents.problem : juce::String ("could not be read");

        if (contents.audio.getNumChannels() != record.channels || std::abs (contents.sampleRate - record.sampleRate) > 0.5
            || std::abs ((double) contents.audio.getNumSamples() - (double) record.length) > tolerance)
            return "does not have the selection's channels, rate and length";

        // Cut or padded with silence to the recorded length, keeping the existing samples, so the
        // served audio has exactly the selection's length.
        contents.audio.setSize (record.channels, (int) record.length, true, true);

        // Compared with the checksum recordConversion took of the converted audio, so a file
        // edited on disk is not served.
        if (lumvarella::computeAudioHash (contents.audio) != record.audioChecksum)
            return "has changed since it was converted";

        return {};
    }

    /** The selection in a file of the data folder, every float as it was (a
        32-bit file), or the fresh take would be of other audio; none when it
        cannot be written. */
    juce::File keepOriginalSelection (const juce::AudioBuffer<float>& original, double sampleRate)
    {
        const auto file = lumvarella::getDataFolder().getChildFile (juce::Uuid().toString() + ".original.wav");

        // On failure the partial file is removed and an empty File is returned, which leaves
        // "Convert again" with no original to convert.
        if (lumvarella::writeWavFile (file, original, sampleRate, 32))
            return file;

        logWithTimestamp ("Could not keep the original selection for another take.");
        file.deleteFile();
        return {};
    }
} // namespace

// Tries every record stored under the identity in turn; the first file that reads and passes
// findProblem is returned, and each one that fails is forgotten, so later lookups skip it. No
// account, or an empty selection, finds nothing.
std::optional<LumvarellaAudioProcessor::EarlierConversion> LumvarellaAudioProcessor::findEarlierConversion (const ConversionKey& key,
                                                                                                          juce::uint64 audioHash)
{
    const auto account = getLibraryAccount();

    if (account.isEmpty() || key.length <= 0)
        return {};

    auto& library = lumvarella::ConversionLibrary::getShared();

    for (const auto& record : library.find (identify (key, audioHash, getLibraryService(), account).getKey()))
    {
        const auto file = library.getAudioFile (record);
        lumvarella::AudioFileContents contents;

        // The library's own file only: a link is never followed out of its folder.
        const auto failure = lumvarella::runWithoutThrowing ([&]
        {
            contents = lumvarella::readAudioFile (file, nullptr, lumvarella::SymbolicLinks::refuse);
        });
        // An exception while reading counts as a problem of that record, like any failed check.
        const auto problem = failure.isNotEmpty() ? failure : findProblem (record, contents);

        if (problem.isEmpty())
            return EarlierConversion { std::move (contents.audio), file };

        logWithTimestamp ("Earlier conversion " + record.fileName + " " + problem + ": its record is dropped.");
        library.forget (record);
    }

    return {};
}

// Publishes the earlier audio the way a finished conversion is published, under the original
// selection's key, and also records the key the selection will have once the host shows that
// audio, so a later Render of it can convert the kept original instead.
void LumvarellaAudioProcessor::serveEarlierConversion (EarlierConversion found, const ConversionKey& key,
                                                       const juce::AudioBuffer<float>& original)
{
    // Kept before the host replaces it, so that "Convert again" converts
    // the original and not the reused result the selection then shows.
    auto originalFile = keepOriginalSelection (original, key.sampleRate);

    // The selection's key once the host shows the served audio in its place.
    auto shownKey = key;
    shownKey.contentHash = lumvarella::computeContentHash (found.audio, key.sampleRate);
    {
        const std::lock_guard<std::mutex> lock (convertedAudioLock);
        convertedAudio = std::move (found.audio);
        convertedKey = key;
        playbackPosition = -1;   // served from the next pass, as a finished conversion is
        reusedResultKey = shownKey;
        // The new original goes in and any earlier one comes out, to be deleted outside the lock;
        // if keeping it failed, the member becomes empty and takeReusedOriginal returns nothing.
        std::swap (reusedOriginalFile, originalFile);
    }

    originalFile.deleteFile();   // an earlier reuse's original

    {
        const std::lock_guard<std::mutex> lock (droppedResultLock);
        // So that convertAgain renders again rather than processing a dropped file anew.
        lastReuseWasDroppedFile = false;
    }

    announceReuse (found.file);
    // takeBackgroundResults sees this and asks the host to render, which serves the reused audio.
    rerenderRequested = true;
}

void LumvarellaAudioProcessor::announceReuse (const juce::File& file)
{
    logWithTimestamp (reuseMessage);
    logWithTimestamp ("Earlier conversion: " + file.getFullPathName());
    serviceClient->getStatus().finish (reuseMessage);
    lastResultReused = true;
}

// One-shot: the kept original is returned only for the selection the served audio now shows, and
// the swap clears it, so a second call returns nothing. The file is deleted whether or not it
// could be read, and audio whose length or channels differ from the shown key is refused.
std::optional<juce::AudioBuffer<float>> LumvarellaAudioProcessor::takeReusedOriginal (const ConversionKey& shownKey)
{
    juce::File originalFile;
    {
        const std::lock_guard<std::mutex> lock (convertedAudioLock);

        if (reusedResultKey != shownKey || reusedOriginalFile == juce::File())
            return {};

        std::swap (originalFile, reusedOriginalFile);
        reusedResultKey = {};
    }

    auto contents = lumvarella::readAudioFile (originalFile);
    originalFile.deleteFile();

    if (! contents.wasRead() || contents.audio.getNumSamples() != shownKey.length
        || contents.audio.getNumChannels() != shownKey.channels)
        return {};

    logWithTimestamp ("Render: converting the selection as it was before the earlier conversion was served.");
    return std::move (contents.audio);
}

void LumvarellaAudioProcessor::offerEarlierConversion (const EarlierConversion& found)
{
    {
        const std::lock_guard<std::mutex> lock (droppedResultLock);
        // The path is written before droppedResultReady is set, so its taker always finds it.
        droppedResultPath = found.file.getFullPathName();
        lastReuseWasDroppedFile = true;
    }

    announceReuse (found.file);
    droppedResultReady = true;
}

// Records only a file that lies directly in the library's folder, under the same identity
// findEarlierConversion searches. Its checksum is the full audio hash of the converted buffer,
// which findProblem compares later against the file read back.
void LumvarellaAudioProcessor::recordConversion (const ConversionKey& key, juce::uint64 audioHash, const ConversionSettings& settings,
                                                 ConversionOrigin origin, const juce::AudioBuffer<float>& converted)
{
    const auto account = getLibraryAccount();
    const juce::File file (serviceClient->getConvertedFilePath());
    auto& library = lumvarella::ConversionLibrary::getShared();

    // Only a file of the library's folder can be found again.
    if (account.isEmpty() || key.length <= 0 || file.getParentDirectory() != library.getFolder())
        return;

    auto record = identify (key, audioHash, getLibraryService(), account);
    record.fileName = file.getFileName();
    record.voiceName = settings.voiceName;
    record.origin = describe (origin);
    record.audioChecksum = lumvarella::computeAudioHash (converted);
    record.created = juce::Time::getCurrentTime();

    if (! library.add (record))
        logWithTimestamp ("Could not record the conversion " + record.fileName + " in the library.");
}

// Loops until it holds the claim, the library cannot give one, a valid earlier conversion turns
// up, or the user cancels. A claim held by another process is waited on in 50 ms slices, five per
// look, so a cancel is noticed within about 50 ms and the claim is tried again every 250 ms; the
// waiting message is shown only once. An unavailable claim returns an empty result, and the caller
// then converts without one.
LumvarellaAudioProcessor::ClaimedConversion LumvarellaAudioProcessor::claimConversion (const ConversionKey& key,
                                                                                       juce::uint64 audioHash,
                                                                                       juce::Time lookedUpAt)
{
    constexpr int waitSliceMs = 50, slicesPerLook = 5;
    static const juce::String waitingMessage ("Waiting for the same conversion in another window");

    ClaimedConversion result;
    const auto account = getLibraryAccount();

    if (account.isEmpty() || key.length <= 0)
        return result;

    auto& library = lumvarella::ConversionLibrary::getShared();
    auto claim = std::make_unique<lumvarella::ConversionClaim> (library, identify (key, audioHash, getLibraryService(), account).getKey());
    bool announced = false;

    for (;;)
    {
        switch (claim->tryClaim (lookedUpAt))
        {
            case lumvarella::ConversionLibrary::Claim::claimed:
                // Held until runConversionJob resets it after the conversion is recorded.
                result.claim = std::move (claim);
                return result;

            case lumvarella::ConversionLibrary::Claim::unavailable:
                return result;

            case lumvarella::ConversionLibrary::Claim::alreadyConverted:
                // A record whose file fails the checks is dropped here, and the key is free again.
                if ((result.earlier = findEarlierConversion (key, audioHash)))
                    return result;
                // findEarlierConversion has dropped the failing records, so the claim is tried
                // again at once, without a wait.
                continue;

            case lumvarella::ConversionLibrary::Claim::heldElsewhere:
                break;
        }

        if (! announced)
        {
            logWithTimestamp (waitingMessage + ".");
            serviceClient->getStatus().showStage (waitingMessage);
            announced = true;
        }

        for (int slice = 0; slice < slicesPerLook; ++slice)
        {
            if (cancelRequested)
            {
                logWithTimestamp ("Stopped waiting for the conversion in another window.");
                serviceClient->getStatus().becomeIdle ("Conversion cancelled");
                result.cancelled = true;
                return result;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (waitSliceMs));
        }
    }
}

// Leaves the same state a finished conversion does, conversionFinished last, since startConversion
// joins the thread as soon as it sees it.
void LumvarellaAudioProcessor::finishWithEarlierConversion (EarlierConversion found, const ConversionKey& key,
                                                            ConversionOrigin origin, const juce::AudioBuffer<float>& original)
{
    if (origin == ConversionOrigin::droppedFile)
        offerEarlierConversion (found);
    else
        serveEarlierConversion (std::move (found), key, original);

    {
        const std::lock_guard<std::mutex> lock (convertedAudioLock);
        pendingKey = {};
    }

    conversionBusy = false;
    cancelRequested = false;
    conversionFinished = true;
}

void LumvarellaAudioProcessor::convertAgain()
{
    // Only after a reused result, and exchange consumes it, so a second press does nothing until
    // another reuse.
    if (! lastResultReused.exchange (false))
        return;

    logWithTimestamp ("Convert again requested.");
    requestFreshConversion();

    juce::File droppedFile;
    {
        const std::lock_guard<std::mutex> lock (droppedResultLock);

        if (lastReuseWasDroppedFile)
            droppedFile = lastDroppedFile;
    }

    // A reused dropped-file result is redone by processing the same file again; otherwise the
    // reused audio is cleared, so the render asked for next does not serve it.
    if (droppedFile != juce::File())
        return processDroppedFile (droppedFile);

    clearConvertedAudio();
    requestRerender();
}
