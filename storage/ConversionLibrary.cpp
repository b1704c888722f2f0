/*
 * Keeps a SQLite table of finished conversions and pending claims in the data folder's
 * "Conversions" folder, with one library per folder per process. Each method that reads or writes
 * the database takes libraryLock and calls ensureOpen. On the first successful open, ensureOpen
 * switches the database to WAL, creates or checks the schema and imports legacy JSON record files
 * once. Records are checked on the way in and out: 16-digit hex hashes, plain file names and
 * plausible dates. A claim is a 'pending' row, at most one per key. It names a process and a claim
 * id, and stays live while that process runs and its heartbeat is younger than claimLifetime.
 */
#include "storage/ConversionLibrary.h"
#include "storage/ApplicationLog.h"
#include "storage/DataFolder.h"
#include "storage/JsonHazards.h"
#include "storage/RegularFile.h"

#include <limits>
#include <map>
#include <memory>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <csignal>
 #include <cerrno>
 #include <unistd.h>
#endif

namespace lumvarella
{
namespace
{
    constexpr int schemaVersion = 1;
    constexpr int busyTimeoutMs = 10 * 1000;
    // Upper bound on a legacy record file's size during import; a larger file is skipped with the
    // reader's problem text.
    constexpr juce::int64 largestLegacyRecordBytes = 64 * 1024;

    // 64-bit values travel as hexadecimal text: JSON numbers are doubles.
    juce::String toHex (juce::uint64 value)            { return juce::String::toHexString ((juce::int64) value).paddedLeft ('0', 16); }

    // Accepts exactly the form toHex writes, 16 lowercase digits: toHex (255) gives
    // "00000000000000ff", which reads back, while "FF" or "ff" is refused.
    std::optional<juce::uint64> fromHex (const juce::String& text)
    {
        if (text.length() != 16 || ! text.containsOnly ("0123456789abcdef"))
            return {};

        return (juce::uint64) text.getHexValue64();
    }

    // JSON integers parse as int or int64 vars, so a value such as 1.5 fails here rather than
    // being truncated.
    bool isWholeNumber (const juce::var& value)         { return value.isInt() || value.isInt64(); }

    /** A date before the product existed is not one it wrote, and would not
        survive being written again. Compared as milliseconds: the calendar of
        some C libraries fails on dates before 1970. */
    bool isPlausibleRecordDate (juce::Time created)
    {
        // Compared in milliseconds since 1970, the lower bound inclusive and the upper exclusive;
        // Time (0) is refused.
        constexpr juce::int64 year2000 = 946'684'800'000, year10000 = 253'402'300'800'000;
        return created.toMilliseconds() >= year2000 && created.toMilliseconds() < year10000;
    }

    // One table holds both states. File is UNIQUE, so each audio file name has at most one record;
    // pending rows leave it NULL, which SQLite does not count as a duplicate. The partial unique
    // index allows one pending row per key, and library_settings holds flags such as the legacy
    // import marker.
    const char* const createSchemaSql = R"sql(
        CREATE TABLE IF NOT EXISTS conversions (
            id               INTEGER PRIMARY KEY,
            key              TEXT NOT NULL,
            state            TEXT NOT NULL CHECK (state IN ('pending', 'done')),
            file             TEXT UNIQUE,
            process          INTEGER,
            claim            TEXT,
            heartbeat        INTEGER,
            content_hash     TEXT,
            length           INTEGER,
            channels         INTEGER,
            sample_rate      REAL,
            voice_id         TEXT,
            accent_id        TEXT,
            pitch_correction INTEGER,
            use_calibration  INTEGER,
            calibration_id   TEXT,
            service          TEXT,
            account          TEXT,
            voice_name       TEXT,
            origin           TEXT,
            audio_checksum   TEXT,
            created          INTEGER);
        CREATE INDEX IF NOT EXISTS conversions_by_key ON conversions (key, state, created);
        CREATE INDEX IF NOT EXISTS conversions_by_age ON conversions (state, created, id);
        CREATE UNIQUE INDEX IF NOT EXISTS one_claim_per_key ON conversions (key) WHERE state = 'pending';
        CREATE TABLE IF NOT EXISTS library_settings (name TEXT PRIMARY KEY, value TEXT);
    )sql";

    // The column order matches readRow's indices 0 to 15, and the trailing space lets a WHERE
    // clause be appended directly.
    const char* const selectRecords =
        "SELECT content_hash, length, channels, sample_rate, voice_id, accent_id, pitch_correction, use_calibration,"
        " calibration_id, service, account, file, voice_name, origin, audio_checksum, created FROM conversions ";

    // Returns nothing for a row whose hash or checksum is not 16 hex digits, whose file name is
    // not plain, or whose date is out of range; such rows are dropped by find and forEach.
    std::optional<ConversionRecord> readRow (const SqliteStatement& row)
    {
        ConversionRecord record;
        const auto hash = fromHex (row.getText (0));
        const auto checksum = fromHex (row.getText (14));

        record.length = row.getInt64 (1);
        record.channels = (int) row.getInt64 (2);
        record.sampleRate = row.getDouble (3);
        record.voiceId = row.getText (4);
        record.accentId = row.getText (5);
        record.pitchCorrection = (int) row.getInt64 (6);
        record.useCalibration = row.getInt64 (7) != 0;
        record.calibrationId = row.getText (8);
        record.service = row.getText (9);
        record.account = row.getText (10);
        record.fileName = row.getText (11);
        record.voiceName = row.getText (12);
        record.origin = row.getText (13);
        // Stored as milliseconds, as insert writes it.
        record.created = juce::Time (row.getInt64 (15));

        // Checked on the way out as on the way in: the database is a file others can write.
        if (! hash || ! checksum || ! ConversionLibrary::isPlainFileName (record.fileName) || ! isPlausibleRecordDate (record.created))
            return {};

        record.contentHash = *hash;
        record.audioChecksum = *checksum;
        return record;
    }
} // namespace

//==============================================================================
juce::String ConversionRecord::getKey() const
{
    // The identity of a conversion: its input and settings, but not the file name, voice name,
    // origin, checksum or date. Fields are joined with the 0x1f unit separator, and the sample
    // rate is written to three decimals, so 44100 becomes "44100.000".
    return juce::StringArray { toHex (contentHash), juce::String (length), juce::String (channels),
                               juce::String (sampleRate, 3), voiceId, accentId, juce::String (pitchCorrection),
                               useCalibration ? "1" : "0", calibrationId, service, account }
        .joinIntoString ("\x1f");
}

juce::var ConversionRecord::toVar() const
{
    // The returned var takes reference-counted ownership of this object.
    auto* object = new juce::DynamicObject();
    object->setProperty ("contentHash", toHex (contentHash));
    object->setProperty ("length", length);
    object->setProperty ("channels", channels);
    object->setProperty ("sampleRate", sampleRate);
    object->setProperty ("voiceId", voiceId);
    object->setProperty ("accentId", accentId);
    object->setProperty ("pitchCorrection", pitchCorrection);
    object->setProperty ("useCalibration", useCalibration);
    object->setProperty ("calibrationId", calibrationId);
    object->setProperty ("service", service);
    object->setProperty ("account", account);
    object->setProperty ("file", fileName);
    object->setProperty ("voiceName", voiceName);
    object->setProperty ("origin", origin);
    object->setProperty ("audioChecksum", toHex (audioChecksum));
    // ISO 8601 in local time with milliseconds; fromJson reads it back with fromISO8601.
    object->setProperty ("created", created.toISO8601 (true));
    return object;
}

// Refuses text that findJsonHazard flags, text that fails to parse or is not an object, and any
// record with a wrongly typed or nonpositive field. Missing text fields read as empty strings.
std::optional<ConversionRecord> ConversionRecord::fromJson (const juce::String& text)
{
    juce::var parsed;

    // Never handed to JUCE's parser when it would recurse past the stack or overflow a number.
    if (findJsonHazard (text).isNotEmpty() || juce::JSON::parse (text, parsed).failed() || ! parsed.isObject())
        return {};

    const auto get = [&parsed] (const char* name) { return parsed.getProperty (name, {}); };
    const auto hash = fromHex (get ("contentHash").toString());
    const auto checksum = fromHex (get ("audioChecksum").toString());
    const auto created = juce::Time::fromISO8601 (get ("created").toString());
    const auto fileName = get ("file").toString();

    // Integer fields must be JSON integers, so "length": "2" or 2.5 fails. sampleRate may be whole
    // or fractional, and useCalibration must be a true boolean.
    if (! hash || ! checksum || ! isPlausibleRecordDate (created) || ! ConversionLibrary::isPlainFileName (fileName)
        || ! isWholeNumber (get ("length")) || ! isWholeNumber (get ("channels")) || ! isWholeNumber (get ("pitchCorrection"))
        || ! (get ("sampleRate").isDouble() || isWholeNumber (get ("sampleRate"))) || ! get ("useCalibration").isBool())
        return {};

    ConversionRecord record;
    record.contentHash = *hash;
    record.length = (juce::int64) get ("length");
    record.channels = (int) get ("channels");
    record.sampleRate = (double) get ("sampleRate");
    record.voiceId = get ("voiceId").toString();
    record.accentId = get ("accentId").toString();
    record.pitchCorrection = (int) get ("pitchCorrection");
    record.useCalibration = (bool) get ("useCalibration");
    record.calibrationId = get ("calibrationId").toString();
    record.service = get ("service").toString();
    record.account = get ("account").toString();
    record.fileName = fileName;
    record.voiceName = get ("voiceName").toString();
    record.origin = get ("origin").toString();
    record.audioChecksum = *checksum;
    record.created = created;

    // Checked after conversion, so a record with channels 0 or a negative length is refused.
    if (record.length <= 0 || record.channels <= 0 || record.sampleRate <= 0)
        return {};

    return record;
}

//==============================================================================
ConversionLibrary::ConversionLibrary (juce::File folderToUse)
    : folder (std::move (folderToUse))
{
}

// Keyed by full path and never removed. librariesLock guards only this lookup, and each library's
// own lock guards its use.
ConversionLibrary& ConversionLibrary::getShared()
{
    // One per data folder, for the process's lifetime: every instance then
    // shares one connection, and a test's own home gets its own.
    static std::mutex librariesLock;
    static std::map<juce::String, std::unique_ptr<ConversionLibrary>> libraries;

    const auto conversions = getDataFolder().getChildFile ("Conversions");
    const std::lock_guard<std::mutex> lock (librariesLock);
    auto& library = libraries[conversions.getFullPathName()];

    if (library == nullptr)
        library = std::make_unique<ConversionLibrary> (conversions);

    return *library;
}

// For example, "take 1.wav" passes, while "../x", "a/b", ".hidden", "~tmp" and names with control
// characters or DEL fail. Because names are checked when written, read and turned into paths, a
// record's file stays directly inside the folder.
bool ConversionLibrary::isPlainFileName (const juce::String& name)
{
    if (name.isEmpty() || name.length() > 255 || name.startsWithChar ('~') || name.startsWithChar ('.'))
        return false;

    for (const auto c : name)
        if (c < 32 || c == 127 || c == '/' || c == '\\' || c == ':')
            return false;

    return true;
}

juce::File ConversionLibrary::getAudioFile (const ConversionRecord& record) const
{
    // A plain name needs none of getChildFile's parsing, which a listing of every record would pay for.
    if (! isPlainFileName (record.fileName))
        return {};

    // Plain concatenation is enough here because a plain name contains no separator and cannot
    // climb out of the folder.
    return juce::File::createFileWithoutCheckingPath (folder.getFullPathName() + juce::File::getSeparatorString() + record.fileName);
}

bool ConversionLibrary::hasAudioFile (const ConversionRecord& record) const
{
    const auto file = getAudioFile (record);
    // The empty File returned for a bad name is refused first; a link, folder or device at the
    // name counts as no audio.
    return file != juce::File() && getFileKind (file) == FileKind::regular;
}

//==============================================================================
bool ConversionLibrary::ensureOpen()
{
    // Every caller holds libraryLock, so database and openFailed need no other guard.
    if (database.isOpen())
        return true;

    // Tried once per process: a library that cannot be used costs no more than none.
    if (openFailed)
        return false;

    // Set before trying and cleared only after full success, so each early return leaves it true
    // and later calls fail at once.
    openFailed = true;
    const auto file = getDatabaseFile();
    const auto kind = getFileKind (file);

    // An existing folder counts as success.
    if (! folder.createDirectory())
    {
        logWithTimestamp ("The library of earlier conversions cannot be used: could not create " + folder.getFullPathName());
        return false;
    }

    // Checked before SQLite touches the path, so a FIFO, device or link there is never opened as
    // the database.
    if (kind != FileKind::absent && kind != FileKind::regular)
    {
        logWithTimestamp ("The library of earlier conversions cannot be used: " + file.getFullPathName() + " is not a regular file");
        return false;
    }

    if (! openDatabase (file))
    {
        logWithTimestamp ("The library of earlier conversions cannot be used: " + file.getFullPathName() + " "
                          + (database.getLastError().isNotEmpty() ? "(" + database.getLastError() + ")"
                                                                 : juce::String ("was written by a newer version")));
        database.close();
        return false;
    }

    openFailed = false;
    // Runs on each successful open; importLegacyRecords itself checks a flag and returns if the
    // import is already done.
    importLegacyRecords();
    return true;
}

bool ConversionLibrary::openDatabase (const juce::File& file)
{
    // Processes that open a new library at the same moment meet locks that
    // SQLite's busy handler does not wait for (the switch to WAL, the first
    // schema): those steps are tried again for a while.
    constexpr int attempts = 100, pauseMs = 50;

    if (! database.open (file, busyTimeoutMs))
        return false;

    // For example, 100 attempts with 50 ms pauses give about five seconds of retrying, on top of
    // any busy wait inside each statement.
    for (int attempt = 1; attempt <= attempts; ++attempt)
    {
        // Reads the current mode first, so a database already in WAL skips the switch.
        const auto inWal = [this]
        {
            auto mode = database.prepare ("PRAGMA journal_mode");
            return mode.next() && mode.getText (0) == "wal";
        }();

        if ((inWal || database.execute ("PRAGMA journal_mode = WAL")) && createSchema())
            return true;

        // The error text is matched by substring; any failure other than a locked or busy database
        // ends the attempts at once.
        if (! database.getLastError().contains ("locked") && ! database.getLastError().contains ("busy"))
            return false;

        juce::Thread::sleep (pauseMs);
    }

    return false;
}

// A new database reads user_version 0, so it gets the schema and the stamp. An equal version needs
// nothing, and a higher one returns false with no SQLite error set.
bool ConversionLibrary::createSchema()
{
    auto version = database.prepare ("PRAGMA user_version");

    if (! version.next())
        return false;

    const auto found = version.getInt64 (0);

    // A newer program's library is left as it is, never rewritten in an older shape.
    if (found > schemaVersion)
        return false;

    if (found == schemaVersion)
        return true;

    SqliteTransaction transaction (database);
    // The stamp is written in the same transaction as the tables, so they are committed together.
    // IF NOT EXISTS makes a rerun after a lost race harmless.
    return transaction.hasBegun() && database.execute (createSchemaSql)
        && database.execute (("PRAGMA user_version = " + juce::String (schemaVersion)).toRawUTF8())
        && transaction.commit();
}

// The flag row goes into the same transaction as the imported rows, so they are committed
// together. A skipped record is not retried at a later open.
void ConversionLibrary::importLegacyRecords()
{
    auto done = database.prepare ("SELECT 1 FROM library_settings WHERE name = 'legacy records imported'");

    if (done.next())
        return;

    // The earlier record files are left where they are; a record that fails the checks is not imported.
    SqliteTransaction transaction (database);
    int imported = 0, skipped = 0;

    // Only this folder, files only, links not followed, and only names ending in
    // legacyRecordSuffix.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, juce::String ("*") + legacyRecordSuffix,
                                                              juce::File::findFiles, juce::File::FollowSymlinks::no))
    {
        const auto file = entry.getFile();
        juce::String problem;
        std::optional<ConversionRecord> record;

        if (const auto text = readRegularTextFile (file, largestLegacyRecordBytes, SymbolicLinks::refuse, &problem))
        {
            record = ConversionRecord::fromJson (*text);

            // A record must name the audio file it lies beside: a record for "take.wav" must be
            // named "take.wav" followed by legacyRecordSuffix.
            if (! record)
                problem = "is not a whole record";
            else if (record->fileName + legacyRecordSuffix != file.getFileName())
                problem = "names another file than the one it lies beside";
        }

        // A record that passes the checks but fails to insert is still counted as skipped, with
        // the generic reason below.
        if (record && problem.isEmpty() && insert (*record))
        {
            ++imported;
            continue;
        }

        ++skipped;
        logWithTimestamp ("Earlier conversion record " + file.getFileName().quoted() + " skipped: it "
                          + (problem.isNotEmpty() ? problem : juce::String ("could not be written to the library")) + ".");
    }

    // Written even when some records were skipped, so the import is not attempted again.
    database.execute ("INSERT OR REPLACE INTO library_settings (name, value) VALUES ('legacy records imported', '1')");

    if (transaction.commit() && imported + skipped > 0)
        logWithTimestamp ("Imported " + juce::String (imported) + " earlier conversion records into the library ("
                          + juce::String (skipped) + " skipped).");
}

// Always writes a 'done' row with the key computed from the record and the date in milliseconds;
// process, claim and heartbeat stay NULL. Pending rows have no file, so the REPLACE never removes
// a claim.
bool ConversionLibrary::insert (const ConversionRecord& record)
{
    // A name reused after its file was deleted replaces the record that named it.
    return database.prepare ("INSERT OR REPLACE INTO conversions (key, state, file, content_hash, length, channels, sample_rate,"
                             " voice_id, accent_id, pitch_correction, use_calibration, calibration_id, service, account,"
                             " voice_name, origin, audio_checksum, created)"
                             " VALUES (?, 'done', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind (1, record.getKey()).bind (2, record.fileName).bind (3, toHex (record.contentHash))
        .bind (4, record.length).bind (5, (juce::int64) record.channels).bind (6, record.sampleRate)
        .bind (7, record.voiceId).bind (8, record.accentId).bind (9, (juce::int64) record.pitchCorrection)
        .bind (10, (juce::int64) (record.useCalibration ? 1 : 0)).bind (11, record.calibrationId)
        .bind (12, record.service).bind (13, record.account).bind (14, record.voiceName).bind (15, record.origin)
        .bind (16, toHex (record.audioChecksum)).bind (17, record.created.toMilliseconds())
        .run();
}

//==============================================================================
std::vector<ConversionRecord> ConversionLibrary::find (const juce::String& key)
{
    const std::lock_guard<std::mutex> lock (libraryLock);
    std::vector<ConversionRecord> records;

    if (! ensureOpen())
        return records;

    // Newest first, with id breaking ties between equal dates; rows that fail readRow are left out
    // without notice.
    auto rows = database.prepare ((juce::String (selectRecords) + "WHERE key = ? AND state = 'done' ORDER BY created DESC, id DESC").toRawUTF8());
    rows.bind (1, key);

    while (rows.next())
        if (auto record = readRow (rows))
            records.push_back (std::move (*record));

    return records;
}

bool ConversionLibrary::add (const ConversionRecord& record)
{
    // Checked before taking the lock, so a bad name never opens the database.
    if (! isPlainFileName (record.fileName))
        return false;

    const std::lock_guard<std::mutex> lock (libraryLock);
    return ensureOpen() && insert (record);
}

bool ConversionLibrary::addAll (const std::vector<ConversionRecord>& records)
{
    const std::lock_guard<std::mutex> lock (libraryLock);

    if (! ensureOpen())
        return false;

    // Any bad name or failed insert returns before commit, so this transaction is never committed
    // and none of the records is kept.
    SqliteTransaction transaction (database);

    for (const auto& record : records)
        if (! isPlainFileName (record.fileName) || ! insert (record))
            return false;

    return transaction.commit();
}

bool ConversionLibrary::forget (const ConversionRecord& record)
{
    const std::lock_guard<std::mutex> lock (libraryLock);
    // Deletes by file name rather than key, and never touches a pending claim. The result is the
    // statement's success, so a name with no record still returns true.
    return ensureOpen()
        && database.prepare ("DELETE FROM conversions WHERE file = ? AND state = 'done'").bind (1, record.fileName).run();
}

// Oldest first. visit runs while libraryLock is held, and the mutex is not recursive, so visit
// must not call back into this library. Returning false from visit stops the walk.
bool ConversionLibrary::forEach (const std::function<bool (const ConversionRecord&)>& visit)
{
    const std::lock_guard<std::mutex> lock (libraryLock);

    if (! ensureOpen())
        return false;

    auto rows = database.prepare ((juce::String (selectRecords) + "WHERE state = 'done' ORDER BY created, id").toRawUTF8());

    while (rows.next())
        if (const auto record = readRow (rows))
            if (! visit (*record))
                break;

    return rows.isValid();
}

std::vector<ConversionRecord> ConversionLibrary::list()
{
    std::vector<ConversionRecord> records;
    // Takes every readable record in forEach's order, oldest first.
    forEach ([&records] (const ConversionRecord& record) { records.push_back (record); return true; });
    return records;
}

//==============================================================================
bool ConversionLibrary::isClaimLive (juce::int64 processId, juce::int64 heartbeat) const
{
    // Both conditions must hold: a claim whose heartbeat has gone unrefreshed for claimLifetime is
    // dead even while its process runs, and a claim whose process has exited is dead at once.
    const auto now = juce::Time::currentTimeMillis();
    return isProcessRunning (processId) && now - heartbeat < claimLifetime;
}

// All in one transaction. A finished record newer than recordsSince wins first. Next, another live
// claim on the key blocks this one. A stale claim, or one with this same claimId, is deleted and
// replaced by a fresh row for this process.
ConversionLibrary::Claim ConversionLibrary::claim (const juce::String& key, const juce::String& claimId, juce::Time recordsSince)
{
    const std::lock_guard<std::mutex> lock (libraryLock);

    if (! ensureOpen())
        return Claim::unavailable;

    SqliteTransaction transaction (database);

    if (! transaction.hasBegun())
        return Claim::unavailable;

    // recordsSince sets how old a finished record may be and still count; records made before it
    // let the key be converted again.
    if (database.prepare ("SELECT 1 FROM conversions WHERE key = ? AND state = 'done' AND created >= ? LIMIT 1")
            .bind (1, key).bind (2, recordsSince.toMilliseconds()).next())
        return Claim::alreadyConverted;

    auto pending = database.prepare ("SELECT process, heartbeat, claim FROM conversions WHERE key = ? AND state = 'pending'");

    if (pending.bind (1, key).next())
    {
        // The same claimId asking again replaces its own row, so the process id and heartbeat are
        // renewed.
        if (pending.getText (2) != claimId && isClaimLive (pending.getInt64 (0), pending.getInt64 (1)))
            return Claim::heldElsewhere;

        if (! database.prepare ("DELETE FROM conversions WHERE key = ? AND state = 'pending'").bind (1, key).run())
            return Claim::unavailable;
    }

    const auto inserted = database.prepare ("INSERT INTO conversions (key, state, process, claim, heartbeat) VALUES (?, 'pending', ?, ?, ?)")
                              .bind (1, key).bind (2, getCurrentProcessId()).bind (3, claimId)
                              .bind (4, juce::Time::currentTimeMillis()).run();

    // Any early return above leaves the transaction uncommitted, so a partial deletion is not
    // kept.
    return inserted && transaction.commit() ? Claim::claimed : Claim::unavailable;
}

bool ConversionLibrary::refreshClaim (const juce::String& key, const juce::String& claimId)
{
    const std::lock_guard<std::mutex> lock (libraryLock);

    // Exactly one changed row means the claim is still this id's; zero means it was released or
    // replaced by another claimant, and beat then stops.
    return ensureOpen()
        && database.prepare ("UPDATE conversions SET heartbeat = ? WHERE key = ? AND state = 'pending' AND claim = ?")
               .bind (1, juce::Time::currentTimeMillis()).bind (2, key).bind (3, claimId).run()
        && database.countChanges() == 1;
}

void ConversionLibrary::releaseClaim (const juce::String& key, const juce::String& claimId)
{
    const std::lock_guard<std::mutex> lock (libraryLock);

    // Deletes only this id's row, so a claim already taken over by another process is left alone.
    if (ensureOpen())
        database.prepare ("DELETE FROM conversions WHERE key = ? AND state = 'pending' AND claim = ?")
            .bind (1, key).bind (2, claimId).run();
}

//==============================================================================
#if JUCE_WINDOWS
juce::int64 getCurrentProcessId()       { return (juce::int64) ::GetCurrentProcessId(); }

bool isProcessRunning (juce::int64 processId)
{
    const auto process = ::OpenProcess (PROCESS_QUERY_LIMITED_INFORMATION, FALSE, (DWORD) processId);

    // A process that exists but cannot be opened reports access denied, and is counted as running.
    if (process == nullptr)
        return ::GetLastError() == ERROR_ACCESS_DENIED;

    DWORD exitCode = 0;
    // A process that has exited reports an exit code other than STILL_ACTIVE.
    const auto running = ::GetExitCodeProcess (process, &exitCode) != 0 && exitCode == STILL_ACTIVE;
    ::CloseHandle (process);
    return running;
}
#else
juce::int64 getCurrentProcessId()       { return (juce::int64) ::getpid(); }

bool isProcessRunning (juce::int64 processId)
{
    // Zero and negative ids are refused, because kill would then address a process group rather
    // than one process; ids beyond pid_t are refused as well.
    if (processId <= 0 || processId > std::numeric_limits<pid_t>::max())
        return false;

    // Signal 0 only checks that the process exists; EPERM means it exists but belongs to another
    // user.
    return ::kill ((pid_t) processId, 0) == 0 || errno == EPERM;
}
#endif

} // namespace lumvarella
