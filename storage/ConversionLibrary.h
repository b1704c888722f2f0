#pragma once

#include "storage/Sqlite.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace lumvarella
{

/**
    One finished conversion as the library keeps it: what identifies the
    selection and the choices it was converted with, and what it gave.
*/
struct ConversionRecord
{
    // What was converted, how, and on which service for which of its users
    juce::uint64 contentHash = 0;
    juce::int64 length = 0;
    int channels = 0;
    double sampleRate = 0;
    juce::String voiceId, accentId;
    int pitchCorrection = 0;
    bool useCalibration = false;
    juce::String calibrationId, service, account;

    // What it gave: the converted file in the library's folder, and a
    // checksum of the audio it served (the file's samples at the selection's length)
    juce::String fileName, voiceName, origin;
    juce::uint64 audioChecksum = 0;
    juce::Time created;

    /** The text that equal conversions share: every field of the first group. */
    juce::String getKey() const;

    juce::var toVar() const;

    /** Empty when the text is not a whole record with a plain file name. */
    static std::optional<ConversionRecord> fromJson (const juce::String& text);
};

/**
    The conversions already paid for, in one SQLite database beside the
    "Conversions" folder that holds their audio. Processes that convert at
    the same time share it: a key is claimed before its conversion is ordered,
    so one selection is ordered once however many processes ask.

    The database is opened at the first call. Every call may touch the disk:
    never call it from a real-time audio callback.
*/
class ConversionLibrary
{
public:
    explicit ConversionLibrary (juce::File folderToUse);

    /** The library in the data folder's "Conversions" folder, shared by every
        instance in this process. */
    static ConversionLibrary& getShared();

    const juce::File& getFolder() const noexcept        { return folder; }
    juce::File getDatabaseFile() const                  { return folder.getSiblingFile (databaseName); }

    /** The records of the key, newest first. */
    std::vector<ConversionRecord> find (const juce::String& key);

    /** Writes the record; false when it could not be written or names no plain file. */
    bool add (const ConversionRecord& record);

    /** Writes the records in one transaction; false (and none written) when any could not be. */
    bool addAll (const std::vector<ConversionRecord>& records);

    /** Removes the record (never its audio file); true when it is gone. */
    bool forget (const ConversionRecord& record);

    /** Every record, oldest first. */
    std::vector<ConversionRecord> list();

    /** Every record, oldest first, one at a time; stops when the visitor says so. False when the library could not be read. */
    bool forEach (const std::function<bool (const ConversionRecord&)>& visit);

    /** The record's audio, or a default File when its name is not a plain name of the folder. */
    juce::File getAudioFile (const ConversionRecord& record) const;

    /** True when the record's audio is a regular file in the folder (a link is not). */
    bool hasAudioFile (const ConversionRecord& record) const;

    /** A name that can only mean a file of this folder: no separator, no
        '~', no leading dot, no drive letter, no control character. */
    static bool isPlainFileName (const juce::String& name);

    //==============================================================================
    /** What asking for a key before ordering it gave. */
    enum class Claim
    {
        claimed,             // this caller orders it
        heldElsewhere,       // a live claim of another caller: wait for it
        alreadyConverted,    // a record of the key is there now
        unavailable          // the library cannot be used: order without it
    };

    /** Claims the key for the caller named by `claimId`; a claim whose process
        has gone or whose heartbeat is stale is taken over. Only records made
        since `recordsSince` count as converted: older ones the caller has
        looked at already, or means to convert afresh. */
    Claim claim (const juce::String& key, const juce::String& claimId, juce::Time recordsSince = {});

    /** Keeps the caller's claim alive; false when it is no longer the caller's. */
    bool refreshClaim (const juce::String& key, const juce::String& claimId);

    void releaseClaim (const juce::String& key, const juce::String& claimId);

    /** How old a heartbeat may be before its claim is taken over. */
    static constexpr juce::int64 claimLifetimeMs = 60 * 1000;

    static constexpr const char* databaseName = "Library.sqlite";
    static constexpr const char* legacyRecordSuffix = ".record.json";

    /** For tests: the lifetime to use instead of the product's minute. */
    void setClaimLifetimeForTesting (juce::int64 milliseconds)     { claimLifetime = milliseconds; }

private:
    bool ensureOpen();
    bool openDatabase (const juce::File& file);
    bool createSchema();
    void importLegacyRecords();
    bool insert (const ConversionRecord& record);
    bool isClaimLive (juce::int64 processId, juce::int64 heartbeat) const;

    const juce::File folder;
    juce::int64 claimLifetime = claimLifetimeMs;

    std::mutex libraryLock;     // one caller of the connection at a time
    SqliteDatabase database;
    bool openFailed = false;

    // No leak detector: the shared libraries live until the process (or the plug-in) goes.
    JUCE_DECLARE_NON_COPYABLE (ConversionLibrary)
};

/** The id of the running process, as the library's claims name it. */
juce::int64 getCurrentProcessId();

/** False only when no process of the id runs on this machine. */
bool isProcessRunning (juce::int64 processId);

} // namespace lumvarella
