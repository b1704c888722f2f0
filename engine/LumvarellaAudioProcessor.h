#pragma once

#include "engine/ConversionKey.h"
#include "host/EnhancedAudioSuiteProcessor.h"
#include "service/ServiceClient.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace lumvarella { class ConversionClaim; }

//==============================================================================
/**
    The plug-in's processor. An offline render reads the whole selection,
    converts it through the service on a background thread and, on the host's
    second render, serves the converted audio in place of the selection.
    Real-time instances only serve what the processor holds, such as a preview.

    The sign-in and the user's choices live here too, for the processor's
    lifetime: a window opened later shows them as they were left.

    Locks: settingsLock, convertedAudioLock, droppedResultLock, calibrationsLock,
    signInLock.
    The only nestings are droppedResultLock then the client's textsLock, and
    convertedAudioLock then the client's statusLock. The conversion library's
    lock is never taken under any of them. processBlock only ever tries
    convertedAudioLock, and never looks in the library.
*/
class LumvarellaAudioProcessor final : public lumvarella::EnhancedAudioSuiteProcessor
{
public:
    using ConversionKey = lumvarella::ConversionKey;
    using ConversionOrigin = lumvarella::ConversionOrigin;
    using ConversionSettings = lumvarella::ConversionSettings;

    LumvarellaAudioProcessor();

    /** For tests and tools: a processor whose client talks to another service. */
    explicit LumvarellaAudioProcessor (std::shared_ptr<lumvarella::ServiceClient> client);

    ~LumvarellaAudioProcessor() override;

    /** The application a failed connection tells the user to check: Pro Tools
        for the AAX build, the host JUCE recognises, or "this application". */
    static juce::String describeHost (WrapperType wrapper);

    //==============================================================================
    const juce::String getName() const override                 { return "Lumvarella"; }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override                            {}
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override                { return 0.0; }
    bool acceptsMidi() const override                           { return false; }
    bool producesMidi() const override                          { return false; }
    bool isMidiEffect() const override                          { return false; }

    bool hasEditor() const override                             { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override                               { return 1; }
    int getCurrentProgram() override                            { return 0; }
    void setCurrentProgram (int) override                       {}
    /** Hosts list the one program as a preset; a nameless one shows as an empty entry. */
    const juce::String getProgramName (int) override            { return "Default"; }
    void changeProgramName (int, const juce::String&) override  {}

    /** The user's choices, as the host keeps them with its session; never the account. */
    void getStateInformation (juce::MemoryBlock&) override;

    /** Takes back the choices of a saved session; a blob that cannot be read changes nothing. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** The voice a restored session had chosen, until a window has checked
        that the catalogue still offers it. */
    struct SavedVoice
    {
        juce::String id, name;
    };

    std::optional<SavedVoice> takeSavedVoiceToConfirm();

    /** True once after a session's choices were restored: a window showing
        the choices shows them again. */
    bool takeRestoredChoices() noexcept                         { return choicesRestored.exchange (false); }

    //==============================================================================
    // Offline passes
    void prepareToAnalyse (double sampleRate, int samplesPerBlock, int numOfExpectedInputs) override;
    void analysisFinished() override;

    //==============================================================================
    // The editor's choices, set on the message thread
    void setVoiceId (const juce::String& id);
    void setVoiceName (const juce::String& name);
    void setAccentId (const juce::String& id);
    void setProjectId (const juce::String& id);
    void setFolderId (const juce::String& id);
    void setCalibrationId (const juce::String& id);
    void setCalibrationName (const juce::String& name);
    void setPitchCorrection (int semitones);
    void setUseCalibration (bool shouldUse)                     { useCalibration = shouldUse; useCalibrationChosen = true; }

    /** False until a window has handed over the auto calibration choice. */
    bool hasUseCalibrationChoice() const noexcept               { return useCalibrationChosen; }

    /** The voice list's filters: "any" or the text of one of the window's options. */
    struct VoiceFilters
    {
        juce::String gender { "any" }, age { "any" }, pitchGroup { "any" };
    };

    void setVoiceFilters (const VoiceFilters& filters);
    VoiceFilters getVoiceFilters() const;

    /** Discards the cached converted audio (not a conversion in progress). */
    void clearConvertedAudio();

    ConversionSettings getConversionSettings() const;

    //==============================================================================
    // The sign-in, which runs on the processor's thread and outlives any window

    enum class SignInState { signedOut, signingIn, signedIn };

    /** What a sign-in brought back: on success, the four listings that fill
        the window's selectors. */
    struct SignInOutcome
    {
        lumvarella::LoginResult result;
        juce::String email;             // the address signed in with; handed over once, then dropped
        juce::var calibrations, catalogue, projects, folders;
    };

    /** Signs in and fetches the listings on the sign-in thread; false when a
        sign-in is already running or no thread could be started. A successful
        sign-in is remembered there (the credential store is asked on that
        thread, never on the message thread). With `remembered`, the password
        is the remembered one: when it is empty it is fetched from the
        credential store, and a refused one is forgotten. */
    bool startSignIn (const juce::String& email, const juce::String& password, bool remembered = false);

    /** Forgets the remembered credentials, the credential store's password on the sign-in thread. */
    void forgetRememberedCredentials();

    SignInState getSignInState() const noexcept                 { return signInState; }

    /** The listings of the last successful sign-in, with the calibrations as
        last refreshed: what a window opened on a signed-in processor shows. */
    SignInOutcome getSignedInListings() const;

    /** The user signed out: the session and the account's choices (project,
        folder, calibration) are emptied, and the next window shows the form. */
    void signOut();

    //==============================================================================
    // Background results, taken by the editor's timer

    /** What the background work has left for the window since the last call. */
    struct BackgroundResults
    {
        int statusCode = 0;
        juce::String statusMessage;
        juce::String droppedResultPath;     // not empty when a dropped file's conversion has finished
        bool rerenderRequested = false;     // the host has been asked to render again
        bool calibrationsArrived = false;   // a refreshed listing is in calibrations
        bool reusedEarlierConversion = false;   // the last result was found in the library, not ordered
        juce::var calibrations;
        std::optional<SignInOutcome> signIn;    // a sign-in has ended
    };

    /** The window's timer role, shared by the window, the command-line tool and
        the tests: reads the conversion status, takes each flag once, asks the
        host to render again and the service for the calibrations as the flags
        say, and hands back what the window shows. Message thread.
    */
    BackgroundResults takeBackgroundResults();

    /** Stops the running conversion, or drops the result of one that has
        finished but has not been served or shown yet: its audio is never
        served, and the status returns to idle with a line saying so. */
    void cancelConversion();

    /** True where the host can run the analysis pass that a calibration
        upload takes its audio from: an offline host, or one that has
        installed its offline interface. */
    bool canRunAnalysisPass() const noexcept
    {
        return wrapperType == wrapperType_AAX || getEnhancedAudioSuiteInterface() != nullptr;
    }

    void requestRerender();
    void requestCalibrations();

    //==============================================================================
    // Conversions found again (the library of earlier conversions)

    /** The status line and log text of a result found in the library. */
    static constexpr const char* reuseMessage = "Found an earlier conversion of this selection";

    /** The next conversion orders anew, even when it was converted before. */
    void requestFreshConversion()                               { freshConversionRequested = true; }

    /** After a reuse: converts the same selection (or dropped file) again with
        the same settings; its result is the one found next time. Message thread. */
    void convertAgain();

    /** True while the last result shown is one found in the library. */
    bool isShowingReusedConversion() const noexcept             { return lastResultReused; }
    bool takeCalibrations (juce::var& destination);
    juce::String getDroppedResultPath() const;

    //==============================================================================
    // Dropped files and the preview player
    void processDroppedFile (const juce::File& file);
    void loadPreviewFile (const juce::File& file);
    void stopPreview();
    bool isPreviewPlaying() const;
    float getPreviewProgress() const;

    //==============================================================================
    lumvarella::ServiceClient& getServiceClient() noexcept      { return *serviceClient; }

    /** The key of the cached converted audio, for tests and diagnostics. */
    ConversionKey getConvertedKey() const;

    /** Holds the converted audio's lock as a job storing its result does;
        for tests of the block callback, which must never wait for it. */
    std::unique_lock<std::mutex> holdConvertedAudioLock() const    { return std::unique_lock<std::mutex> (convertedAudioLock); }

    std::atomic<bool> calibrationUploadPending { false },
                      calibrationsRefreshRequested { false },
                      droppedResultReady { false },
                      conversionBusy { false },
                      rerenderRequested { false },
                      calibrationsReady { false },
                      cancelRequested { false },
                      analysing { false },
                      conversionFinished { true },
                      renderPassDone { true },
                      calibrationsFetchFinished { true },
                      calibrationUploadSucceeded { false },   // the last calibration upload's own result
                      freshConversionRequested { false },
                      lastResultReused { false };

    static constexpr double maxSelectionSeconds = 1800.0;

    /** What an analysis pass says when the instance has no account or no voice to convert with. */
    static constexpr const char* signInFirstMessage = "Sign in and choose a voice in the plug-in window first";
    static constexpr double defaultSampleRate = 48000.0;

private:
    void storeSetting (juce::String& field, const juce::String& value);
    void runRenderPass();
    void logRenderFailure (const juce::String& message);
    double getRateOrDefault() const;

    /** Starts a conversion job; a dropped file's job reads fileToRead first.
        The audio's hash for the library, when the caller has taken it already,
        and when the caller began looking the key up there: a record made
        since is another process's conversion of it. */
    void startConversion (juce::AudioBuffer<float>&& audio, double sampleRate, ConversionOrigin origin, const ConversionKey& key,
                          const ConversionSettings& settings, const juce::File& fileToRead = {},
                          std::optional<juce::uint64> audioHash = {}, std::optional<juce::Time> lookupBegan = {});

    /** The library's record of a verified earlier conversion: its audio at the
        selection's length and its file. Empty when there is none, or no account;
        records whose files are gone or damaged are dropped on the way. */
    struct EarlierConversion
    {
        juce::AudioBuffer<float> audio;
        juce::File file;
    };

    /** The account the library files conversions under; empty when signed out,
        and then nothing is looked up or recorded. */
    juce::String getLibraryAccount() const                      { return serviceClient->getSession().userId; }

    /** True when the client holds a session to send requests with. */
    bool hasSession() const                                     { return serviceClient->getSession().csrfToken.isNotEmpty(); }

    /** The service that account belongs to: two services may give the same user id. */
    juce::String getLibraryService() const                      { return serviceClient->getEndpoints().apiBase; }

    /** The library tells selections apart by every sample (computeAudioHash;
        the key's hash samples every 5 ms). */
    std::optional<EarlierConversion> findEarlierConversion (const ConversionKey& key, juce::uint64 audioHash);

    /** Serves an earlier conversion as a finished one is served: on the next
        render. The original selection is kept in a file, since the host's
        selection will show the served audio from then on. */
    void serveEarlierConversion (EarlierConversion found, const ConversionKey& key, const juce::AudioBuffer<float>& original);

    /** For a fresh take of a selection that shows a reused result: the
        original it replaced, read back; empty otherwise. */
    std::optional<juce::AudioBuffer<float>> takeReusedOriginal (const ConversionKey& shownKey);

    /** Offers an earlier conversion of a dropped file as its result. */
    void offerEarlierConversion (const EarlierConversion& found);

    /** The status line and the log say that an earlier conversion stands in. */
    void announceReuse (const juce::File& file);

    void recordConversion (const ConversionKey& key, juce::uint64 audioHash, const ConversionSettings& settings,
                           ConversionOrigin origin, const juce::AudioBuffer<float>& converted);

    /** What waiting for the right to order a key ended in: this job's claim
        (none when the library cannot be used), another process's finished
        conversion of it, or a cancel. */
    struct ClaimedConversion
    {
        std::unique_ptr<lumvarella::ConversionClaim> claim;
        std::optional<EarlierConversion> earlier;
        bool cancelled = false;
    };

    /** Claims the key before it is ordered; while another process holds it,
        waits (cancellable) and then serves that process's result. */
    ClaimedConversion claimConversion (const ConversionKey& key, juce::uint64 audioHash, juce::Time lookedUpAt);

    /** Ends a job with the conversion another process made of its key. */
    void finishWithEarlierConversion (EarlierConversion found, const ConversionKey& key, ConversionOrigin origin,
                                      const juce::AudioBuffer<float>& original);

    /** Reads a dropped file on the job's thread; false (reported, and the
        processor freed) when it is not audio that can be converted. */
    bool readDroppedFile (const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate);

    /** Why the host's selection cannot be converted, or empty text. */
    static juce::String findSelectionProblem (const juce::AudioFormatReader* reader, double rate);

    /** Ends background work that could not go on: logged, shown as status 3,
        and the processor free for the next conversion. */
    void failBackgroundWork (const juce::String& message);
    /** `lookedUpAt`: when the job began, after the library was looked up (or
        skipped for a fresh take); a record made since is another process's result. */
    void runConversionJob (juce::AudioBuffer<float> audio, double sampleRate, ConversionOrigin origin,
                           ConversionSettings settings, ConversionKey key, std::optional<juce::uint64> audioHash,
                           juce::Time lookedUpAt);
    void runSignIn (juce::String email, juce::String password, bool remembered);
    std::optional<SignInOutcome> takeSignInOutcome();
    void keepCalibrationListing (const juce::var& listing);
    void startCalibrationUpload();
    void runCalibrationUpload (juce::String name, juce::AudioBuffer<float> audio);

    /** Starts a thread in an owning slot; false (and logged) when the system refuses. */
    template <typename Function>
    bool launchInto (std::thread& slot, Function&& body, const char* what);

    static void joinIfJoinable (std::thread& slot);

    std::shared_ptr<lumvarella::ServiceClient> serviceClient;

    mutable std::mutex settingsLock;
    juce::String voiceId, accentId, folderId, voiceName, calibrationName;
    int pitchCorrection = 0;
    VoiceFilters voiceFilters;
    std::atomic<bool> useCalibration { false }, useCalibrationChosen { false };

    mutable std::mutex convertedAudioLock;
    juce::AudioBuffer<float> convertedAudio;
    ConversionKey convertedKey, pendingKey;
    int playbackPosition = 0;
    double convertedSampleRate = 0;
    bool previewLoaded = false;
    ConversionKey reusedResultKey;      // the key of the selection once the host shows a reused result
    juce::File reusedOriginalFile;      // what that selection held before

    mutable std::mutex droppedResultLock;
    juce::String droppedResultPath;
    juce::File lastDroppedFile;
    bool lastReuseWasDroppedFile = false;

    mutable std::mutex calibrationsLock;
    juce::var pendingCalibrations;

    mutable std::mutex signInLock;
    SignInOutcome lastSignIn;
    std::atomic<SignInState> signInState { SignInState::signedOut };
    std::atomic<bool> signInEnded { false };

    std::thread conversionThread, calibrationUploadThread, calibrationsThread, signInThread;

    std::optional<SavedVoice> savedVoiceToConfirm;     // guarded by settingsLock
    std::atomic<bool> choicesRestored { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LumvarellaAudioProcessor)
};
