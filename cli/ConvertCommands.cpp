/*
 * Runs the convert, calibrate and convert-file commands by driving the plug-in's processor without
 * its window. Each command signs in, loads the service's listings and checks the user's choices
 * against them, then hands those choices to the processor. It then polls the processor every timer
 * tick, standing in for the window's timer, until the processor reports the work ended. A
 * ScopedInterruptHandler lives across each run and turns Ctrl-C into a cancel, sharing the
 * interruptRequested flag with writeWav. Before any paid order, convert also checks the selection,
 * the window size and OUT, renders through a simulated offline host, and writes the track to a
 * partial file that is then moved onto OUT.
 */
#include "cli/ConvertCommands.h"
#include "cli/Platform.h"
#include "cli/SignIn.h"

#include "engine/LumvarellaAudioProcessor.h"
#include "service/AudioFiles.h"
#include "simulatedhost/SimulatedAudioSuiteHost.h"
#include "storage/ApplicationLog.h"
#include "storage/RegularFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <optional>
#include <csignal>
#include <iostream>
#include <thread>

namespace lumvarella::cli
{
namespace
{
    // sleepOneTick sleeps this long, so every polling loop below looks at the processor about five
    // times a second.
    constexpr int timerIntervalMs = 200;     // the plug-in window's timer

    /** An item of a listing named by its id or its name; nullptr when none is. */
    template <typename Item>
    const Item* findByIdOrName (const std::vector<Item>& items, const juce::String& wanted)
    {
        // A linear search in listing order where the first item matching either field wins. If
        // item 1's name equals item 2's id, item 1 is returned.
        for (const auto& item : items)
            if (item.id == wanted || item.name == wanted)
                return &item;

        return nullptr;
    }

    /** The voice the text names: an exact id first, then an exact name, then
        the number `lumvarella voices` prints. When the text is a number that
        names one voice by id and another by number, says which it took. */
    std::optional<Voice> findVoice (const std::vector<Voice>& voices, const juce::String& wanted)
    {
        // Only plain digits shorter than 9 characters count as a number, so getIntValue cannot
        // overflow. "07" counts as a number; "-1" and "" do not.
        const auto isNumber = wanted.isNotEmpty() && wanted.containsOnly ("0123456789") && wanted.length() < 9;
        // A default Voice, whose id is empty, stands for "no voice by that number"; the checks
        // below test only the id.
        const auto byNumber = isNumber ? findVoiceByIndex (voices, wanted.getIntValue()) : Voice();

        if (const auto* found = findByIdOrName (voices, wanted))
        {
            // For example, "3" is the id of voice A while number 3 in the listing is voice B: A is
            // used, and the message says so.
            if (byNumber.id.isNotEmpty() && byNumber.id != found->id)
                print ("--voice " + wanted + " is the id of " + found->name + ", who is used; voice number "
                       + wanted + " in `lumvarella voices` is " + byNumber.name + ".");

            // An id or name match always beats the listing number, so existing ids keep their
            // meaning.
            return *found;
        }

        if (byNumber.id.isNotEmpty())
            return byNumber;

        return std::nullopt;
    }

    /** The user's choices, checked against the listings as the window's selectors would. */
    struct Choices
    {
        // Copied whole, so applyChoices can pass both its id and its name to the processor.
        Voice voice;
        juce::String accentId, folderId, projectId, calibrationId;
        // False under "--calibration auto" even though calibrationId is still filled; true only
        // when a calibration was named.
        bool useCalibration = false;
        int pitch = 0;
        bool fresh = false;     // order anew even when this audio was converted before with these choices
    };

    // Fills choices step by step in this order: voice, accent, pitch, fresh, calibration, folder
    // and project. It returns at the first problem, so on failure the choices are only partly set;
    // callers act only on an empty result.
    juce::String chooseFromListings (const CommandLine& commandLine, const Listings& listings, Choices& choices)
    {
        const auto voiceWanted = commandLine.getValue ("--voice");

        if (voiceWanted.isEmpty())
            return "Choose a voice with --voice (an id, a name or a number; `lumvarella voices` lists them).";

        // A voice the account cannot use is named as such, never taken for the voice of that number.
        if (findByIdOrName (listings.voices, voiceWanted) == nullptr)
            if (const auto* unavailable = findByIdOrName (listings.unavailableVoices, voiceWanted))
                return "Voice " + voiceWanted + " is not available to this account"
                       + (unavailable->name != voiceWanted && unavailable->name.isNotEmpty() ? " (" + unavailable->name + ")" : juce::String());

        // Reached only when the voice is not in the unavailable list, or when it is also among the
        // usable voices.
        const auto voice = findVoice (listings.voices, voiceWanted);

        if (! voice)
            return "Unknown voice: " + voiceWanted;

        choices.voice = *voice;

        const auto accentWanted = commandLine.getValue ("--accent");
        // With no --accent, the voice's first listed accent is used.
        juce::String accentId = voice->accents.front().id;

        if (accentWanted.isNotEmpty())
        {
            const auto* accent = findByIdOrName (voice->accents, accentWanted);

            if (accent == nullptr)
                return "Unknown accent for " + voice->name + ": " + accentWanted;

            accentId = accent->id;
        }

        choices.accentId = accentId;

        // The default "0" means no shift. The range is inclusive, so -12 and 12 pass while 13,
        // "1.5" and "x" are rejected.
        const auto pitch = parseWholeNumber (commandLine.getValue ("--pitch", "0"));

        if (! pitch || *pitch < -12 || *pitch > 12)
            return "--pitch must be a whole number from -12 to 12";

        choices.pitch = *pitch;
        choices.fresh = commandLine.hasFlag ("--fresh");

        // Accepts "auto" (the default), or a calibration's id or name.
        const auto calibrationWanted = commandLine.getValue ("--calibration", "auto");

        if (calibrationWanted == "auto")
        {
            // As the window: the first calibration is selected, and auto calibration leaves it unused.
            choices.calibrationId = listings.calibrations.empty() ? juce::String() : listings.calibrations.front().id;
            // An empty calibration listing leaves calibrationId empty; that is harmless here
            // because useCalibration is false.
            choices.useCalibration = false;
        }
        else if (const auto* calibration = findByIdOrName (listings.calibrations, calibrationWanted))
        {
            choices.calibrationId = calibration->id;
            choices.useCalibration = true;
        }
        else
        {
            return "Unknown calibration: " + calibrationWanted;
        }

        // With no --folder, the first listed folder is used. A named folder must match an id or a
        // name exactly.
        const auto folderWanted = commandLine.getValue ("--folder");
        const auto* folder = folderWanted.isEmpty() ? (listings.folders.empty() ? nullptr : &listings.folders.front())
                                                    : findByIdOrName (listings.folders, folderWanted);

        if (folder == nullptr)
            return folderWanted.isEmpty() ? juce::String ("The service lists no folder to upload into.")
                                          : "Unknown folder: " + folderWanted;

        choices.folderId = folder->id;
        // The project cannot be chosen from the command line: it is always the first listed
        // project, or empty when none is listed.
        choices.projectId = listings.projects.empty() ? juce::String() : listings.projects.front().id;
        return {};
    }

    /** Hands the choices to the processor in the order the window's selectors do. */
    void applyChoices (LumvarellaAudioProcessor& processor, const Choices& choices)
    {
        processor.setCalibrationId (choices.calibrationId);
        processor.setVoiceId (choices.voice.id);
        processor.setVoiceName (choices.voice.name);
        processor.setAccentId (choices.accentId);
        processor.setProjectId (choices.projectId);
        processor.setFolderId (choices.folderId);
        processor.setPitchCorrection (choices.pitch);
        processor.setUseCalibration (choices.useCalibration);

        // Asked only after every choice is set, so the fresh order applies to these choices.
        if (choices.fresh)
            processor.requestFreshConversion();
    }

    /** A result found among earlier conversions is said on stderr: stdout stays the result. */
    void noteIfReused (const LumvarellaAudioProcessor& processor)
    {
        if (processor.isShowingReusedConversion())
            note (juce::String (LumvarellaAudioProcessor::reuseMessage) + " (nothing was ordered; --fresh orders a new one)");
    }

    /** Elapsed time, the conversion's stage and its last log line: updated in
        place on a terminal, as plain lines when the output goes elsewhere. */
    class ProgressDisplay
    {
    public:
        // Joins the conversion stage with the last log line. On a terminal, "\r\033[K" returns to
        // the start of the line and clears it, so each tick rewrites one line, with whole seconds
        // and at most 100 characters.
        void show (double seconds, const juce::String& statusMessage)
        {
            const auto logged = getLastLoggedMessage();
            const auto message = statusMessage.isNotEmpty() ? statusMessage + ": " + logged : logged;

            if (onTerminal)
            {
                std::cout << "\r\033[K" << (int) seconds << " s  " << message.substring (0, 100) << std::flush;
                shownInPlace = true;
            }
            else if (message != lastShown)
            {
                // Off a terminal, a line is printed only when the text changes, so a pipe does not
                // get a copy every 200 ms.
                std::cout << (int) seconds << " s  " << message << std::endl;
            }

            // Updated in both branches so that the comparison always sees the last text built.
            lastShown = message;
        }

        // Ends the rewritten line so that later output starts on a fresh line.
        ~ProgressDisplay()
        {
            if (shownInPlace)
                std::cout << std::endl;
        }

    private:
        // Decided once when the display is built.
        const bool onTerminal = isOutputATerminal();
        bool shownInPlace = false;
        juce::String lastShown;
    };

    /** Ctrl-C or SIGTERM (on Windows, Ctrl-Break too) asks the running
        conversion to stop instead of killing the tool halfway through writing. */
    std::atomic<bool> interruptRequested { false };

    // For its lifetime, routes each stop signal to a handler that only sets the atomic flag; the
    // destructor puts back the handlers that were there before.
    class ScopedInterruptHandler
    {
    public:
        ScopedInterruptHandler()
        {
            // Clears any request left from before, so an old Ctrl-C cannot cancel this run.
            interruptRequested = false;

            for (size_t i = 0; i < stopSignals.size(); ++i)
                previousHandlers[i] = std::signal (stopSignals[i], [] (int) { interruptRequested = true; });
        }

        ~ScopedInterruptHandler()
        {
            for (size_t i = 0; i < stopSignals.size(); ++i)
                std::signal (stopSignals[i], previousHandlers[i]);
        }

        /** True once: at the first look after an interrupt arrived. */
        bool takeFirstInterrupt()
        {
            // exchange consumes the request. After the first interrupt, later signals return
            // false, so cancelConversion or stopAllRequests is called only once. A signal that
            // arrives after the last look stays set and is seen by writeWav.
            if (! interruptRequested.exchange (false) || interrupted)
                return false;

            interrupted = true;
            return true;
        }

        bool wasInterrupted() const noexcept     { return interrupted; }

    private:
       #ifdef SIGBREAK
        // SIGBREAK is listed only where the platform defines it.
        static constexpr std::array<int, 3> stopSignals { SIGINT, SIGTERM, SIGBREAK };
       #else
        static constexpr std::array<int, 2> stopSignals { SIGINT, SIGTERM };
       #endif
        // One saved handler per stop signal, so both arrays share the same size.
        std::array<void (*) (int), stopSignals.size()> previousHandlers {};
        bool interrupted = false;
    };

    struct OpenedSession
    {
        // Shared, so the processor built later talks through the same signed-in client.
        std::shared_ptr<ServiceClient> client = std::make_shared<ServiceClient>();
        Listings listings;
        // Empty on success. Otherwise it holds the sign-in message or the listing failure.
        juce::String failure;
    };

    OpenedSession openSession (const CommandLine& commandLine)
    {
        OpenedSession session;
        const auto result = signIn (*session.client, commandLine);

        if (! result.success)
        {
            // Listings stay empty when sign-in fails.
            session.failure = result.message;
            return session;
        }

        session.listings = loadListings (*session.client);
        session.failure = session.listings.failure;
        return session;
    }

    /** Signs in, loads the listings and checks the choices against them;
        the text says what went wrong, empty when nothing did. */
    juce::String openSessionAndChoose (const CommandLine& commandLine, OpenedSession& session, Choices& choices)
    {
        // Replaces the caller's session whole, including its client.
        session = openSession (commandLine);

        if (session.failure.isNotEmpty())
            return session.failure;

        return chooseFromListings (commandLine, session.listings, choices);
    }

    /** Whether a file can really be made in the folder: permissions say yes
        to root on a read-only mount, and the paid order must not run first. */
    bool canCreateFileIn (const juce::File& folder)
    {
        // The Uuid makes a name no existing file has. The probe is deleted at once, and a failed
        // create reads as "not writable".
        const auto probe = folder.getChildFile (".lumvarella-write-test-" + juce::Uuid().toString());
        const auto created = probe.create().wasOk() && probe.existsAsFile();
        probe.deleteFile();
        return created;
    }

    const char* const outputKindProblem = "OUT must be a new name or a regular file";

    bool isNewNameOrRegularFile (const juce::File& output)
    {
        const auto kind = getTargetKind (output);
        // Anything else, such as a device, FIFO or socket, is refused.
        return kind == FileKind::absent || kind == FileKind::regular;
    }

    /** Why OUT cannot take the converted track, or empty text when it can. */
    juce::String findOutputProblem (const juce::File& input, const juce::File& output)
    {
        // The first test compares paths. isSameFile also covers differently written paths to one
        // file.
        if (input == output || isSameFile (input, output))
            return "OUT must be another file than IN: the input is never modified.";

        if (output.isDirectory())
            return "OUT is a folder: " + output.getFullPathName() + " (name the file to write)";

        // Never a device, a FIFO or a socket: the result would replace it.
        if (! isNewNameOrRegularFile (output))
            return outputKindProblem;

        const auto folder = output.getParentDirectory();

        // The parent folder must already exist; it is never created.
        if (! folder.isDirectory())
            return "OUT's folder does not exist: " + folder.getFullPathName();

        if (! canCreateFileIn (folder))
            return "OUT's folder cannot be written to: " + folder.getFullPathName();

        return {};
    }

    bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
    {
        // The partial file is a hidden sibling in OUT's own folder, so the final move stays inside
        // one folder. Any leftover from an earlier run is removed first.
        const auto partial = file.getSiblingFile ("." + file.getFileName() + ".partial");
        partial.deleteFile();

        bool written = false;
        {
            // The writer lives only inside this block, so the file is closed before its size is
            // checked and before the move.
            juce::WavAudioFormat wav;
            // The file is written as 32-bit samples, which is why the size check counts 4 bytes
            // per sample.
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (partial), sampleRate,
                                                                                  (unsigned int) audio.getNumChannels(), 32, {}, 0));
            written = writer != nullptr && writeInPieces (*writer, audio) && writer->flush();
        }

        // A full disk can fail the last buffered write silently: the size tells.
        written = written && partial.getSize() >= (juce::int64) audio.getNumSamples() * audio.getNumChannels() * 4;

        // Stopped while writing: nothing is left under OUT's name or beside it.
        // OUT is looked at again: it may have become something else since the check.
        if (written && ! interruptRequested && isNewNameOrRegularFile (file) && partial.moveFileTo (file))
            return true;

        // On any failure OUT is left as it was, and the partial file is removed.
        partial.deleteFile();
        return false;
    }

    void sleepOneTick()
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (timerIntervalMs));
    }
} // namespace

// Checks the input, the selection, the window size and OUT, then signs in and picks the choices.
// It renders, polls until the conversion ends and writes OUT. It returns 0 on success and fail's
// code otherwise.
int runConvert (const CommandLine& commandLine)
{
    // The command line has made sure both files are named.
    const auto& files = commandLine.getPositionals();

    // Relative names are resolved against the working directory.
    const juce::File input (juce::File::getCurrentWorkingDirectory().getChildFile (files[0]));
    const juce::File output (juce::File::getCurrentWorkingDirectory().getChildFile (files[1]));

    auto contents = readAudioFile (input);

    if (! contents.wasRead())
        return fail (input.getFullPathName() + " " + contents.problem + ".");

    auto& track = contents.audio;
    const auto sampleRate = contents.sampleRate;

    // For example, 96000 samples at 48000 Hz give 2.0 s, so the default selection "0:2.000000"
    // covers the whole file.
    const auto fileSeconds = track.getNumSamples() / sampleRate;
    const auto selectionText = commandLine.getValue ("--selection", "0:" + juce::String (fileSeconds, 6));
    const auto startSeconds = parseSeconds (selectionText.upToFirstOccurrenceOf (":", false, false));
    const auto endSeconds = parseSeconds (selectionText.fromFirstOccurrenceOf (":", false, false));
    // Seconds are rounded to the nearest sample, so "0.5:1.25" at 48000 Hz gives 24000 to 60000.
    // End is clamped to the track's length, so a value up to half a sample past the end is still
    // accepted.
    const auto start = startSeconds ? (juce::int64) std::llround (*startSeconds * sampleRate) : 0;
    const auto end = endSeconds ? juce::jmin ((juce::int64) std::llround (*endSeconds * sampleRate), (juce::int64) track.getNumSamples()) : 0;

    // start >= end rejects empty and reversed selections. A side that does not parse is rejected
    // here, even though start and end were given 0 above.
    if (! selectionText.contains (":") || ! startSeconds || ! endSeconds || *endSeconds > fileSeconds + 0.5 / sampleRate || start >= end)
        return fail ("--selection must be START:END in seconds within the file (0 to " + juce::String (fileSeconds, 3) + ")");

    const auto window = parseWholeNumber (commandLine.getValue ("--window", "1024"));

    // The upper bound is the hosted effect's largest block size.
    if (! window || *window < 1 || *window > HostedEffect::maxBlockSize)
        return fail ("--window must be 1 to 65536 samples");

    // Checked before anything is uploaded or ordered: orders are paid.
    if (const auto problem = findOutputProblem (input, output); problem.isNotEmpty())
        return fail (problem);

    OpenedSession session;
    Choices choices;

    if (const auto problem = openSessionAndChoose (commandLine, session, choices); problem.isNotEmpty())
        return fail (problem);

    // The host takes ownership of the processor; the reference stays valid for the rest of the
    // function because host lives until it returns.
    auto owned = std::make_unique<LumvarellaAudioProcessor> (session.client);
    auto& processor = *owned;
    applyChoices (processor, choices);

    SimulatedAudioSuiteHost host (std::move (owned), std::move (track), sampleRate);
    host.setSelection (start, end);
    host.setWindowSize (*window);

    // A reference to the client's status, read once the loop ends.
    const auto& status = processor.getServiceClient().getStatus();
    const auto startedAt = juce::Time::getMillisecondCounterHiRes();
    // Covers the render and the polling. The handlers before it are restored when the function
    // returns.
    ScopedInterruptHandler interruptHandler;

    // The first pass. The rest of the passes that the conversion asks for run through
    // runPendingPasses below.
    host.render();

    {
        ProgressDisplay progress;

        // The window's timer, played until the converted audio has been
        // served or the conversion has ended without it.
        for (;;)
        {
            if (interruptHandler.takeFirstInterrupt())
                processor.cancelConversion();

            // Each call takes the results away, so a rerender request is acted on once.
            const auto results = processor.takeBackgroundResults();

            if (results.rerenderRequested)
            {
                host.runPendingPasses();
                // Loops again without sleeping, so a requested pass runs at once.
                continue;
            }

            // The loop stops only when the status has left "converting" and the processor marks
            // the conversion finished.
            if (results.statusCode != ConversionStatus::converting && processor.conversionFinished)
                break;

            progress.show ((juce::Time::getMillisecondCounterHiRes() - startedAt) / 1000.0,
                           results.statusCode == ConversionStatus::converting ? results.statusMessage : juce::String());
            sleepOneTick();
        }

        // Catches a rerender request raised after the last take inside the loop.
        if (processor.takeBackgroundResults().rerenderRequested)
            host.runPendingPasses();
    }

    if (interruptHandler.wasInterrupted())
        return fail ("Conversion cancelled; " + output.getFullPathName() + " was not written.");

    // A render count under 2 means the converted audio never went back into the track, so this
    // fails even when the status is not "failed".
    if (const auto outcome = status.get(); outcome.code == ConversionStatus::failed || host.getRenderCount() < 2)
        return fail (outcome.message.isNotEmpty() ? outcome.message : juce::String ("Voice conversion failed"));

    if (! writeWav (output, host.getTrack(), sampleRate))
        return fail (interruptRequested ? "Interrupted; " + output.getFullPathName() + " was not written."
                                        : "Could not write " + output.getFullPathName());

    noteIfReused (processor);

    // The seconds are those of the selection: for example, (72000 − 0) / 48000 prints "1.5 s".
    print ("Converted " + juce::String ((double) (end - start) / sampleRate, 1) + " s into " + choices.voice.name
           + ": " + output.getFullPathName());
    return 0;
}

// Uploads IN as a named calibration through an analysis pass, waits for the upload, and prints the
// calibration listing as "id<TAB>name" lines. The exit code follows the upload's own success flag.
int runCalibrate (const CommandLine& commandLine)
{
    const auto& files = commandLine.getPositionals();
    const auto name = commandLine.getValue ("--name");

    if (name.isEmpty())
        return fail ("usage: lumvarella calibrate IN --name NAME");

    const juce::File input (juce::File::getCurrentWorkingDirectory().getChildFile (files[0]));
    auto contents = readAudioFile (input);

    if (! contents.wasRead())
        return fail (input.getFullPathName() + " " + contents.problem + ".");

    auto& track = contents.audio;
    const auto sampleRate = contents.sampleRate;

    auto session = openSession (commandLine);

    if (session.failure.isNotEmpty())
        return fail (session.failure);

    auto owned = std::make_unique<LumvarellaAudioProcessor> (session.client);
    auto& processor = *owned;
    SimulatedAudioSuiteHost host (std::move (owned), std::move (track), sampleRate);

    ScopedInterruptHandler interruptHandler;
    processor.setCalibrationName (name);
    // Set before analyze(); the loop below waits until the processor clears it and is no longer
    // busy.
    processor.calibrationUploadPending = true;
    host.analyze();

    while (processor.calibrationUploadPending || processor.conversionBusy)
    {
        if (interruptHandler.takeFirstInterrupt())
            processor.getServiceClient().stopAllRequests();

        sleepOneTick();
    }

    if (interruptHandler.wasInterrupted())
        return fail ("Interrupted; the calibration may not have been uploaded.");

    processor.calibrationsRefreshRequested = false;
    processor.requestCalibrations();

    juce::var listing;
    // Polls once a tick until the processor hands over the listing.
    while (! processor.takeCalibrations (listing))
        sleepOneTick();

    // The upload's own answer decides: an older calibration of the same name would hide a failure.
    const auto uploaded = processor.calibrationUploadSucceeded.load();
    // An empty or missing "list" gives no lines.
    const auto calibrations = toNamedItems (listing["list"]);

    for (const auto& calibration : calibrations)
        print (calibration.id + "\t" + calibration.name);

    return uploaded ? 0 : fail ("The calibration was not uploaded; the log in " + getCurrentLogFile().getFullPathName() + " tells why.");
}

// Converts IN the way a file dropped on the window is converted, and prints the result's path on
// stdout. Only existence is checked here; reading IN as audio is left to the processor.
int runConvertFile (const CommandLine& commandLine)
{
    const auto& files = commandLine.getPositionals();

    const juce::File input (juce::File::getCurrentWorkingDirectory().getChildFile (files[0]));

    if (! input.existsAsFile())
        return fail ("No such file: " + input.getFullPathName());

    OpenedSession session;
    Choices choices;

    if (const auto problem = openSessionAndChoose (commandLine, session, choices); problem.isNotEmpty())
        return fail (problem);

    LumvarellaAudioProcessor processor (session.client);
    applyChoices (processor, choices);

    ScopedInterruptHandler interruptHandler;
    processor.processDroppedFile (input);

    const auto startedAt = juce::Time::getMillisecondCounterHiRes();
    {
        ProgressDisplay progress;

        // Waits until a result is ready, or until the processor is neither busy nor unfinished.
        while (! processor.droppedResultReady && (processor.conversionBusy || ! processor.conversionFinished))
        {
            if (interruptHandler.takeFirstInterrupt())
                processor.cancelConversion();

            progress.show ((juce::Time::getMillisecondCounterHiRes() - startedAt) / 1000.0, {});
            sleepOneTick();
        }
    }

    if (interruptHandler.wasInterrupted())
        return fail ("Conversion cancelled; nothing was kept.");

    // exchange consumes the ready flag. Without it, the client's status message explains the
    // failure, with an unreadable input as the fallback text.
    if (! processor.droppedResultReady.exchange (false))
    {
        const auto message = processor.getServiceClient().getStatus().getMessage();
        return fail (message.isNotEmpty() ? message : "Could not read " + input.getFullPathName() + " as audio.");
    }

    noteIfReused (processor);

    print (processor.getDroppedResultPath());
    return 0;
}

} // namespace lumvarella::cli
