#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace lumvarella
{

/**
    One finished conversion as the library keeps it: what identifies the
    selection and the choices it was converted with, and what it gave.
*/
struct ConversionRecord
{
    // What was converted, and how
    juce::uint64 contentHash = 0;
    juce::int64 length = 0;
    int channels = 0;
    double sampleRate = 0;
    juce::String voiceId, accentId;
    int pitchCorrection = 0;
    bool useCalibration = false;
    juce::String calibrationId, account;

    // What it gave: the converted file in the library's folder, and a
    // checksum of the audio it served (the file's samples at the selection's length)
    juce::String fileName, voiceName, origin;
    juce::uint64 audioChecksum = 0;
    juce::Time created;

    /** The text that equal conversions share: every field of the first group. */
    juce::String getKey() const;

    juce::var toVar() const;

    /** Empty when the text is not a whole record. */
    static std::optional<ConversionRecord> fromJson (const juce::String& text);
};

/**
    The conversions already paid for, as small record files beside the
    converted files ("<file>.record.json" in the "Conversions" folder). Each
    record is a file of its own, written through a unique temporary file and
    moved into place, so processes that convert at the same time never
    rewrite each other's; a record that cannot be read is skipped.

    The folder is scanned once, then looked up in memory; a miss scans again
    only when the folder has changed since (another process has added a
    record). Every call may touch the disk: never call it from a real-time
    audio callback.
*/
class ConversionLibrary
{
public:
    explicit ConversionLibrary (juce::File folderToUse);

    /** The library in the data folder's "Conversions" folder, shared by every
        instance in this process. */
    static ConversionLibrary& getShared();

    const juce::File& getFolder() const noexcept        { return folder; }

    /** The records of the key, newest first. */
    std::vector<ConversionRecord> find (const juce::String& key);

    /** Writes the record beside its file; false when it could not be written. */
    bool add (const ConversionRecord& record);

    /** Removes the record (never its audio file); true when none is left. */
    bool forget (const ConversionRecord& record);

    /** Every readable record, oldest first, read from the folder now. */
    std::vector<ConversionRecord> list();

    juce::File getAudioFile (const ConversionRecord& record) const   { return folder.getChildFile (record.fileName); }
    juce::File getRecordFile (const ConversionRecord& record) const;

    static constexpr const char* recordSuffix = ".record.json";

private:
    std::vector<ConversionRecord> readAll() const;
    void rescanIfChanged();
    void index (const ConversionRecord& record);
    void unindex (const juce::String& fileName);

    const juce::File folder;

    std::mutex libraryLock;
    std::unordered_map<std::string, std::vector<ConversionRecord>> byKey;     // newest first
    std::unordered_map<std::string, std::string> keyOfFile;                   // converted file name to key
    bool scanned = false;
    juce::Time scannedFolderTime;

    // No leak detector: the shared libraries live until the process (or the plug-in) goes.
    JUCE_DECLARE_NON_COPYABLE (ConversionLibrary)
};

} // namespace lumvarella
