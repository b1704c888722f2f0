#include "storage/ConversionLibrary.h"
#include "storage/DataFolder.h"

#include <cstring>
#include <algorithm>
#include <map>
#include <memory>
#include <unordered_set>

namespace lumvarella
{
namespace
{
    // 64-bit values travel as hexadecimal text: JSON numbers are doubles.
    juce::String toHex (juce::uint64 value)            { return juce::String::toHexString ((juce::int64) value).paddedLeft ('0', 16); }

    std::optional<juce::uint64> fromHex (const juce::String& text)
    {
        if (text.length() != 16 || ! text.containsOnly ("0123456789abcdef"))
            return {};

        return (juce::uint64) text.getHexValue64();
    }

    bool isWholeNumber (const juce::var& value)         { return value.isInt() || value.isInt64(); }

    /** The folder's listing and its record files' own names. */
    juce::Array<juce::File> findRecordFiles (const juce::File& folder)
    {
        return folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + ConversionLibrary::recordSuffix,
                                      juce::File::FollowSymlinks::no);
    }

    /** The record a file holds, when it is one and names the file it lies beside. */
    std::optional<ConversionRecord> readRecord (const juce::File& file)
    {
        constexpr juce::int64 largestRecordBytes = 64 * 1024;

        if (file.getSize() > largestRecordBytes)
            return {};

        auto record = ConversionRecord::fromJson (file.loadFileAsString());

        if (! record || record->fileName + ConversionLibrary::recordSuffix != file.getFileName())
            return {};

        return record;
    }

    void newestFirst (std::vector<ConversionRecord>& records)
    {
        std::stable_sort (records.begin(), records.end(), [] (const auto& a, const auto& b) { return a.created > b.created; });
    }
} // namespace

//==============================================================================
juce::String ConversionRecord::getKey() const
{
    return juce::StringArray { toHex (contentHash), juce::String (length), juce::String (channels),
                               juce::String (sampleRate, 3), voiceId, accentId, juce::String (pitchCorrection),
                               useCalibration ? "1" : "0", calibrationId, account }
        .joinIntoString ("\x1f");
}

juce::var ConversionRecord::toVar() const
{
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
    object->setProperty ("account", account);
    object->setProperty ("file", fileName);
    object->setProperty ("voiceName", voiceName);
    object->setProperty ("origin", origin);
    object->setProperty ("audioChecksum", toHex (audioChecksum));
    object->setProperty ("created", created.toISO8601 (true));
    return object;
}

std::optional<ConversionRecord> ConversionRecord::fromJson (const juce::String& text)
{
    juce::var parsed;

    if (juce::JSON::parse (text, parsed).failed() || ! parsed.isObject())
        return {};

    const auto get = [&parsed] (const char* name) { return parsed.getProperty (name, {}); };
    const auto hash = fromHex (get ("contentHash").toString());
    const auto checksum = fromHex (get ("audioChecksum").toString());
    const auto created = juce::Time::fromISO8601 (get ("created").toString());
    const auto fileName = get ("file").toString();

    // A name that is not one plain file of the folder is not a record this library wrote.
    if (! hash || ! checksum || created == juce::Time() || fileName.isEmpty()
        || fileName.containsAnyOf ("/\\:") || fileName == "." || fileName == ".."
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
    record.account = get ("account").toString();
    record.fileName = fileName;
    record.voiceName = get ("voiceName").toString();
    record.origin = get ("origin").toString();
    record.audioChecksum = *checksum;
    record.created = created;

    if (record.length <= 0 || record.channels <= 0 || record.sampleRate <= 0)
        return {};

    return record;
}

//==============================================================================
ConversionLibrary::ConversionLibrary (juce::File folderToUse)
    : folder (std::move (folderToUse))
{
}

ConversionLibrary& ConversionLibrary::getShared()
{
    // One per data folder, for the process's lifetime: every instance then
    // shares one index, and a test's own home gets its own.
    static std::mutex librariesLock;
    static std::map<juce::String, std::unique_ptr<ConversionLibrary>> libraries;

    const auto conversions = getDataFolder().getChildFile ("Conversions");
    const std::lock_guard<std::mutex> lock (librariesLock);
    auto& library = libraries[conversions.getFullPathName()];

    if (library == nullptr)
        library = std::make_unique<ConversionLibrary> (conversions);

    return *library;
}

juce::File ConversionLibrary::getRecordFile (const ConversionRecord& record) const
{
    return folder.getChildFile (record.fileName + recordSuffix);
}

std::vector<ConversionRecord> ConversionLibrary::readAll() const
{
    std::vector<ConversionRecord> records;

    for (const auto& file : findRecordFiles (folder))
        if (auto record = readRecord (file))
            records.push_back (std::move (*record));

    return records;
}

void ConversionLibrary::index (const ConversionRecord& record)
{
    unindex (record.fileName);
    const auto key = record.getKey().toStdString();
    auto& records = byKey[key];
    records.push_back (record);
    newestFirst (records);
    keyOfFile[record.fileName.toStdString()] = key;
}

void ConversionLibrary::unindex (const juce::String& fileName)
{
    const auto known = keyOfFile.find (fileName.toStdString());

    if (known == keyOfFile.end())
        return;

    if (auto found = byKey.find (known->second); found != byKey.end())
    {
        auto& records = found->second;
        records.erase (std::remove_if (records.begin(), records.end(),
                                       [&fileName] (const auto& record) { return record.fileName == fileName; }),
                       records.end());

        if (records.empty())
            byKey.erase (found);
    }

    keyOfFile.erase (known);
}

void ConversionLibrary::rescanIfChanged()
{
    const auto folderTime = folder.getLastModificationTime();

    if (scanned && folderTime == scannedFolderTime)
        return;

    // Only the records that are new since the last look are read.
    std::unordered_set<std::string> present;

    for (const auto& file : findRecordFiles (folder))
    {
        const auto fileName = file.getFileName().dropLastCharacters ((int) std::strlen (recordSuffix));
        present.insert (fileName.toStdString());

        if (keyOfFile.count (fileName.toStdString()) == 0)
            if (const auto record = readRecord (file))
                index (*record);
    }

    std::vector<juce::String> gone;

    for (const auto& [fileName, key] : keyOfFile)
        if (present.count (fileName) == 0)
            gone.push_back (fileName);

    for (const auto& fileName : gone)
        unindex (fileName);

    scanned = true;
    scannedFolderTime = folderTime;
}

std::vector<ConversionRecord> ConversionLibrary::find (const juce::String& key)
{
    const std::lock_guard<std::mutex> lock (libraryLock);

    if (scanned)
        if (const auto found = byKey.find (key.toStdString()); found != byKey.end())
            return found->second;

    // Not known here: another process may have converted it since the last look.
    rescanIfChanged();
    const auto found = byKey.find (key.toStdString());
    return found != byKey.end() ? found->second : std::vector<ConversionRecord>();
}

bool ConversionLibrary::add (const ConversionRecord& record)
{
    const auto target = getRecordFile (record);
    const auto temporary = folder.getChildFile (target.getFileName() + "." + juce::Uuid().toString() + ".partial");

    if (! folder.createDirectory())
        return false;

    // Written whole under a name of this writer's own, then moved into place:
    // a reader meets the whole record or none.
    if (! temporary.replaceWithText (juce::JSON::toString (record.toVar())) || ! temporary.moveFileTo (target))
    {
        temporary.deleteFile();
        return false;
    }

    const std::lock_guard<std::mutex> lock (libraryLock);

    if (scanned)
        index (record);

    return true;
}

bool ConversionLibrary::forget (const ConversionRecord& record)
{
    const auto recordFile = getRecordFile (record);
    const auto removed = recordFile.deleteFile();
    const std::lock_guard<std::mutex> lock (libraryLock);
    unindex (record.fileName);
    return removed && ! recordFile.exists();
}

std::vector<ConversionRecord> ConversionLibrary::list()
{
    auto records = readAll();
    std::stable_sort (records.begin(), records.end(), [] (const auto& a, const auto& b) { return a.created < b.created; });
    return records;
}

} // namespace lumvarella
