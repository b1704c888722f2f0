#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

namespace lumvarella
{

/** Whether a symbolic link at the name itself is followed. */
enum class SymbolicLinks
{
    follow,
    refuse
};

/**
    A file opened for reading only once the opened descriptor shows a regular
    file. The name is opened without blocking, so a FIFO or a device never
    holds the caller; its size is what fstat says of the open file, so a
    device cannot pass a size cap as a file of 0 bytes.
*/
class RegularFileInputStream final : public juce::InputStream
{
public:
    ~RegularFileInputStream() override;

    /** The file's stream, or none with the reason in `problem`. */
    static std::unique_ptr<RegularFileInputStream> open (const juce::File& file, SymbolicLinks links,
                                                         juce::String* problem = nullptr);

    juce::int64 getTotalLength() override                 { return totalLength; }
    bool isExhausted() override                           { return position >= totalLength; }
    int read (void* destination, int maxBytesToRead) override;
    juce::int64 getPosition() override                    { return position; }
    bool setPosition (juce::int64 newPosition) override;

private:
    RegularFileInputStream (int descriptorToUse, juce::int64 length) noexcept
        : descriptor (descriptorToUse), totalLength (length) {}

    int descriptor = -1;
    juce::int64 totalLength = 0, position = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RegularFileInputStream)
};

/** The whole file when it is a regular file of at most `maxBytes`; none otherwise. */
std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, juce::int64 maxBytes, SymbolicLinks links,
                                                  juce::String* problem = nullptr);

/** The same as text. */
std::optional<juce::String> readRegularTextFile (const juce::File& file, juce::int64 maxBytes, SymbolicLinks links,
                                                 juce::String* problem = nullptr);

/** What is at the name: nothing, a regular file, a symbolic link (never
    followed) or anything else (a folder, a device, a FIFO, a socket). */
enum class FileKind
{
    absent,
    regular,
    symbolicLink,
    other
};

FileKind getFileKind (const juce::File& file);

/** The same, with a symbolic link followed to what it names. */
FileKind getTargetKind (const juce::File& file);

/** Creates a new empty file under the wanted name or, when that is taken,
    "name (2).ext", "name (3).ext" and so on, each created exclusively
    (O_EXCL): two processes never get the same name. A default File when
    none could be created. */
juce::File createNewFile (const juce::File& wanted);

/** Sets the file's permissions to owner read and write only; true when they are now so. */
bool restrictToOwner (const juce::File& file);

/** True when the file may be read or written by others than its owner. */
bool isReadableByOthers (const juce::File& file);

} // namespace lumvarella
