#pragma once

#include "service/AnswerInterpreters.h"
#include "service/ConversionStatus.h"
#include "service/Endpoints.h"
#include "service/RequestLayer.h"
#include "service/Session.h"
#include "service/Transport.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <mutex>

namespace lumvarella
{

struct EarlyDecodedAudio;

/** The outcome of a sign-in. */
struct LoginResult
{
    bool success = false;
    int statusCode = 0;      // the HTTP status of the answer, 0 when there was none
    juce::String message;    // empty on success, otherwise the text shown to the user
};

/** What a sign-in that reached no service says: the user is sent to the
    privacy settings of the application the plug-in runs in. */
juce::String describeConnectionFailure (const juce::String& hostName);

/** True for one name@domain without blanks. Anything else typed as an e-mail
    address may be a password in the wrong field: it is never sent or logged. */
bool isPlausibleEmailAddress (const juce::String& text);

/** What one download, or the whole run of download attempts, gave. */
struct DownloadedAudio
{
    juce::AudioBuffer<float> audio;     // no samples unless the file came whole and read as audio
    double sampleRate = 0;
    int httpStatus = 0;                 // of the last answer, 0 when there was none
    bool fileUnwritable = false;        // the disk failed, not the network: retrying cannot help
    bool tooLarge = false;              // the answer was larger than the selection's conversion can be
    bool timedOut = false;              // the attempts took longer than the download may take in all
    juce::int64 stalledAfterBytes = -1; // the attempt's transfer stalled after this many bytes; -1 when it did not
    juce::String problem;               // why there is no audio, in words

    bool succeeded() const noexcept     { return audio.getNumSamples() > 0; }
};

/** The pauses between polls and between download attempts, and how long a
    JSON exchange may take. Production keeps these values; tests shorten them
    to run the same code quickly. */
struct RetryTiming
{
    int pollWaitSliceMs = 250;      // a poll waits 20 of these between attempts
    int downloadPauseMs = 1000;     // after each failed download attempt
    int answerTimeLimitMs = maxAnswerTimeMs;
    int downloadTimeLimitMs = 10 * 60 * 1000;   // all the download's attempts together
};

//==============================================================================
/**
    Every request a plug-in instance makes to the voice-conversion service goes
    through its one ServiceClient. It holds the session opened at sign-in, the
    working project and folder, the chosen calibration and the progress of the
    running conversion.

    The blocking operations must not run on the message thread.
*/
class ServiceClient
{
public:
    ServiceClient();

    /** A client for another service than the one the build points at. */
    explicit ServiceClient (ServiceEndpoints endpointsToUse, RetryTiming timingToUse = {});

    const ServiceEndpoints& getEndpoints() const noexcept   { return endpoints; }

    //==============================================================================
    /** A whole copy of the session; each exchange reads it once. */
    Session getSession() const;

    /** Replaces the whole session. */
    void setSession (Session newSession);

    /** The calibration an order applies when it is asked to use one. */
    void setCalibrationId (const juce::String& newCalibrationId);

    /** Stops every exchange in flight within a fraction of a second and every
        later one at once, for good: the client's owner is going away. */
    void stopAllRequests() noexcept                         { requestsStopped = true; }

    /** The running conversion's progress, shown by the window and the tools. */
    ConversionStatus& getStatus() noexcept                  { return status; }
    const ConversionStatus& getStatus() const noexcept      { return status; }

    //==============================================================================
    /** Signs in and, on success, replaces the session with one holding the
        answer's CSRF token, user id and cookie (each kept from the old session
        when the answer lacks it). Empty fields and an e-mail address that is
        not one are refused before anything is sent or logged. */
    LoginResult login (const juce::String& email, const juce::String& password);

    /** Lists the projects and makes the first one the working project; creates
        one when the service listed none. Returns the listing, or void on
        failure: an answer that is not a listing never leads to a new project.
    */
    juce::var getProjects();

    /** Creates the project "Pro Tools plugin"; returns its id, empty on failure. */
    juce::String createProject();

    /** Lists the working project's folders; creates one when the service
        listed none. Returns the listing, or void on failure.
    */
    juce::var getFolders();

    /** Creates the folder "Conversions" in the working project; returns its id,
        empty on failure.
    */
    juce::String createFolder();

    /** The whole voice catalogue, fetched in pages, as an object whose "list"
        holds every voice object received; void when not even the first page
        came as a listing.
    */
    juce::var getAllVoices();

    /** Why the last listing of projects, folders or voices failed, in the
        service's words. */
    juce::String getListingProblem() const;

    /** The answer of the last listing that failed, as it came (its JSON, or
        the error object that stood for it). */
    juce::var getFailedListingAnswer() const;

    /** The application the plug-in runs in, as a failed connection names it
        ("this application" when it is not known). */
    void setHostName (const juce::String& name);
    juce::String getHostName() const;

    /** The user's calibrations, as the service answered. */
    juce::var getCalibrations();

    //==============================================================================
    /** Posts a WAV file with the given text fields as a multipart form,
        streamed from disk; returns the "id" of a 200 answer, or empty text.
    */
    juce::String uploadFile (const juce::String& filePath, const juce::String& endpoint,
                             const juce::StringPairArray& fields, const TransferProgress& progress = {});

    /** Uploads a recording into a folder; its label keeps only ASCII letters. */
    juce::String uploadRecording (const juce::String& filePath, const juce::String& targetFolderId,
                                  const juce::String& recordingName, const TransferProgress& progress = {});

    /** Uploads a calibration recording under the given name. */
    juce::String uploadCalibrationFile (const juce::String& filePath, const juce::String& calibrationName);

    /** Orders the conversion of an uploaded recording into a voice and accent. */
    OrderResult postOrder (const juce::String& voiceId, const juce::String& accentId,
                           const juce::String& recordingId, int pitchCorrection, bool useCalibration);

    /** Polls the recording's conversions until the one for the voice is done
        (its id is returned) or failed, 180 attempts have passed, or the flag
        is set. Only a failure reported by the service sets the status.
    */
    juce::String pollConversion (const juce::String& recordingId, const juce::String& voiceId,
                                 const std::atomic<bool>& cancelRequested);

    /** Downloads the converted audio into the "Conversions" folder, up to 300
        attempts a second apart, and reads it back. An answer cut short or
        stalled is a failed attempt; a file that cannot be written, or an
        answer larger than maxBytes (when it is not negative), ends the
        attempts at once; so does the download's time limit (10 minutes for
        all attempts). Raising the flag stops a transfer in progress.
    */
    DownloadedAudio downloadConversion (const juce::String& convertedId, const juce::String& voiceName,
                                        const std::atomic<bool>& cancelRequested,
                                        const TransferProgress& progress = {}, juce::int64 maxBytes = -1);

    /** One download attempt, written to the conversion's file as it arrives
        and read back from there once whole. An existing file of that name is
        left alone: the new one is named with " (2)", " (3)" and so on. */
    DownloadedAudio downloadAttempt (const juce::String& convertedId, const juce::String& voiceName,
                                     const TransferProgress& progress = {}, juce::int64 maxBytes = -1);

    /** The most bytes a converted file of the selection can take: the longest
        length the conversion may give, in 64-bit samples, and room for chunks. */
    static juce::int64 findLargestConvertedFileBytes (int channels, int lengthInSamples, double sampleRate);

    /** "Conversions/<voice name>_<id>.wav" in the data folder, creating the
        folders. Characters that would leave the folder or that file systems
        refuse are replaced by "_".
    */
    juce::File conversionFileFor (const juce::String& voiceName, const juce::String& convertedId) const;

    /** The path of the file the last download wrote. */
    juce::String getConvertedFilePath() const;

    /** Converts audio end to end: upload, order, polling and download, keeping
        the status current. Returns the converted audio, or an empty buffer.
        When the flag is raised, nothing more is ordered or downloaded and the
        status returns to idle with the message "Conversion cancelled".
        The audio is taken by value (move it in) and released once written to
        the upload file, so a long selection is not held through the polling.
    */
    juce::AudioBuffer<float> applyVoice (const juce::String& voiceId, const juce::String& voiceName,
                                         const juce::String& accentId, const juce::String& targetFolderId,
                                         double sampleRate, juce::AudioBuffer<float> audio,
                                         int pitchCorrection, bool useCalibration,
                                         const std::atomic<bool>& cancelRequested);

    static constexpr int maxPollAttempts = 180;
    static constexpr int pollWaitSlices = 20;
    static constexpr int maxDownloadAttempts = 300;

private:
    /** Changes the session under its lock, so concurrent changes never mix. */
    template <typename Change>
    void changeSession (Change&& change)
    {
        const std::lock_guard<std::mutex> lock (sessionLock);
        change (currentSession);
    }

    /** An exchange's stop check: stops once stopAllRequests has been called,
        or when the given progress callback says so. */
    TransferProgress withStopCheck (TransferProgress progress = {}) const;

    /** One JSON exchange in the session given, with the stop check and the
        time limit every JSON exchange has; stopped also when the flag, if
        any, is raised. */
    JsonAnswer exchangeJson (const juce::URL& address, const Session& session, const juce::String& method = "GET",
                             const juce::String& body = {}, const std::atomic<bool>* cancelRequested = nullptr) const;

    /** Logs why a listing failed and keeps it for getListingProblem. */
    void recordListingProblem (const juce::String& logLine, const JsonAnswer& answer);

    /** Shows a transfer's percentage after the stage's name in the status
        line, and stops the transfer when the flag is raised. */
    TransferProgress showProgress (const juce::String& stage, const std::atomic<bool>& cancelRequested);

    /** Reads a downloaded conversion back as audio and records its path. */
    DownloadedAudio readConversionFile (const juce::File& file, EarlyDecodedAudio* decodedEarly);

    /** Leaves the status idle with the message "Conversion cancelled". */
    juce::AudioBuffer<float> reportCancelled();

    ServiceEndpoints endpoints;
    RetryTiming timing;

    mutable std::mutex sessionLock;
    Session currentSession;

    ConversionStatus status;
    std::atomic<bool> requestsStopped { false };

    // The small texts that other threads read.
    mutable std::mutex textsLock;
    juce::String convertedFilePath;
    juce::String listingProblem;
    juce::var failedListingAnswer;
    juce::String hostName { "this application" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ServiceClient)
};

} // namespace lumvarella
