/*
 * Reads files only after the opened descriptor proves to be a regular file, and answers small
 * questions about what sits at a path, with one branch for Windows and one for POSIX. The platform
 * helpers in the first anonymous namespace hide the descriptor calls. RegularFileInputStream::open
 * uses them to open, check with fstat and size the file. The stream then reads no further than
 * that size, and readRegularFile and readRegularTextFile build on it to load a whole file under a
 * byte cap. The remaining functions classify a path, create a file under a name not yet taken, and
 * test or narrow owner-only permissions.
 */
#include "storage/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#if JUCE_WINDOWS
 #include <windows.h>
 #include <io.h>
#else
 #include <unistd.h>
#endif

namespace lumvarella
{
namespace
{
#if JUCE_WINDOWS
    using FileStatus = struct _stat64;

    // Returns a CRT descriptor, or -1 with errno set to ENOENT, ELOOP or EACCES so that
    // describeOpenFailure can phrase the reason as on POSIX.
    int openForReading (const juce::File& file, SymbolicLinks links)
    {
        // Windows has no FIFOs among files and no O_NOFOLLOW: a link is told by its reparse point.
        const auto attributes = ::GetFileAttributesW (file.getFullPathName().toWideCharPointer());

        // Unreadable attributes are not refused here: CreateFileW below then fails and reports
        // why.
        if (links == SymbolicLinks::refuse && attributes != INVALID_FILE_ATTRIBUTES
            && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        {
            errno = ELOOP;
            return -1;
        }

        // Shared as JUCE's own streams share a file, so that a writer can still
        // replace it (the credentials are renamed over) while it is being read.
        const auto handle = ::CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);

        if (handle == INVALID_HANDLE_VALUE)
        {
            const auto error = ::GetLastError();
            // Every other Windows error is reported as a permission problem.
            errno = (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? ENOENT : EACCES;
            return -1;
        }

        // On success the descriptor owns the handle, so _close in closeDescriptor also closes it.
        // On failure the handle is still ours and must be closed here.
        const auto descriptor = ::_open_osfhandle ((intptr_t) handle, _O_RDONLY | _O_BINARY);

        if (descriptor < 0)
            ::CloseHandle (handle);

        return descriptor;
    }

    int statusOf (int descriptor, FileStatus& status)                  { return ::_fstat64 (descriptor, &status); }
    void closeDescriptor (int descriptor)                                { ::_close (descriptor); }
    int readDescriptor (int descriptor, void* destination, int bytes)    { return ::_read (descriptor, destination, (unsigned) bytes); }
    bool seekDescriptor (int descriptor, juce::int64 position)           { return ::_lseeki64 (descriptor, position, SEEK_SET) == position; }
#else
    using FileStatus = struct stat;

    int openForReading (const juce::File& file, SymbolicLinks links)
    {
        // O_NONBLOCK keeps the open from waiting on a FIFO with no writer, O_NOCTTY keeps a
        // terminal from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of
        // child programs.
        auto flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

        // With O_NOFOLLOW a link as the last path component fails with ELOOP, which
        // describeOpenFailure reports as a symbolic link.
        if (links == SymbolicLinks::refuse)
            flags |= O_NOFOLLOW;

        int descriptor;

        // A signal arriving during open is retried instead of being reported as a failure.
        do
            descriptor = ::open (file.getFullPathName().toRawUTF8(), flags);
        while (descriptor < 0 && errno == EINTR);

        return descriptor;
    }

    int statusOf (int descriptor, FileStatus& status)                  { return ::fstat (descriptor, &status); }
    void closeDescriptor (int descriptor)                                { ::close (descriptor); }

    // Returns the byte count, 0 at end of file, or -1 with errno set. Only EINTR is retried.
    int readDescriptor (int descriptor, void* destination, int bytes)
    {
        ssize_t done;

        do
            done = ::read (descriptor, destination, (size_t) bytes);
        while (done < 0 && errno == EINTR);

        return (int) done;
    }

    bool seekDescriptor (int descriptor, juce::int64 position)           { return ::lseek (descriptor, (off_t) position, SEEK_SET) == position; }
#endif

    // Turns the errno left by openForReading into a short phrase. Codes without their own phrase
    // fall back to the C library's text.
    juce::String describeOpenFailure (int error)
    {
        switch (error)
        {
            case ENOENT:  return "does not exist";
            case ELOOP:   return "is a symbolic link";
            case EACCES:  return "cannot be read (permission denied)";
            default:      return "cannot be opened (" + juce::String (std::strerror (error)) + ")";
        }
    }

    // A null problem pointer means the caller wants no reason, so every failure path can call this
    // without checking.
    void setProblem (juce::String* problem, const juce::String& text)
    {
        if (problem != nullptr)
            *problem = text;
    }
} // namespace

//==============================================================================
RegularFileInputStream::~RegularFileInputStream()
{
    // A stream only exists after open succeeded, so the descriptor here is always a real one.
    closeDescriptor (descriptor);
}

std::unique_ptr<RegularFileInputStream> RegularFileInputStream::open (const juce::File& file, SymbolicLinks links,
                                                                      juce::String* problem)
{
    // errno must be read before any other call can overwrite it, which is why describeOpenFailure
    // runs right after the failed open.
    const auto descriptor = openForReading (file, links);

    if (descriptor < 0)
    {
        setProblem (problem, describeOpenFailure (errno));
        return {};
    }

    FileStatus status {};

    // The check is made on the open descriptor, not the name, so what is read is exactly what was
    // checked even if the name is replaced meanwhile. A failed fstat is treated like a non-regular
    // file.
    if (statusOf (descriptor, status) != 0 || (status.st_mode & S_IFMT) != S_IFREG)
    {
        closeDescriptor (descriptor);
        setProblem (problem, "is not a regular file");
        return {};
    }

   #if ! JUCE_WINDOWS
    // Opened without blocking only to see what it is: a regular file reads as usual from here.
    ::fcntl (descriptor, F_SETFL, ::fcntl (descriptor, F_GETFL) & ~O_NONBLOCK);
   #endif

    // The constructor is private, so make_unique cannot reach it. The stream takes ownership of
    // the descriptor from here on.
    return std::unique_ptr<RegularFileInputStream> (new RegularFileInputStream (descriptor, (juce::int64) status.st_size));
}

int RegularFileInputStream::read (void* destination, int maxBytesToRead)
{
    // Never past the size at opening: a file that grows under the reader reads as it was.
    const auto wanted = (int) juce::jmin ((juce::int64) maxBytesToRead, totalLength - position);

    // Reached when the caller asks for 0 bytes or the stream is already at its recorded end. For
    // example, with totalLength 100 and position 90, a request for 64 bytes is cut to 10.
    if (wanted <= 0)
        return 0;

    const auto done = readDescriptor (descriptor, destination, wanted);

    // An error is handled like end of file. Setting totalLength to position makes isExhausted true
    // and every later read return 0.
    if (done <= 0)
    {
        // The file was cut short under the reader: what is left is nothing.
        totalLength = position;
        return 0;
    }

    // A short read advances position only by what arrived, so the next call continues from there.
    position += done;
    return done;
}

bool RegularFileInputStream::setPosition (juce::int64 newPosition)
{
    // The target is clamped to [0, totalLength]: -5 becomes 0, and 200 on a 100-byte file becomes
    // 100.
    newPosition = juce::jlimit ((juce::int64) 0, totalLength, newPosition);

    // If the seek fails, position keeps its old value, so the stream's idea of where it is still
    // matches the descriptor.
    if (! seekDescriptor (descriptor, newPosition))
        return false;

    position = newPosition;
    return true;
}

//==============================================================================
std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, juce::int64 maxBytes, SymbolicLinks links,
                                                  juce::String* problem)
{
    // When open fails, it has already filled in problem, so this just passes the empty result on.
    auto stream = RegularFileInputStream::open (file, links, problem);

    if (stream == nullptr)
        return {};

    // The size is taken from fstat at opening, so an oversized file is refused before any byte is
    // read. A file of exactly maxBytes passes.
    if (stream->getTotalLength() > maxBytes)
    {
        setProblem (problem, "is larger than " + juce::String (maxBytes) + " bytes");
        return {};
    }

    juce::MemoryBlock bytes;
    // The cap is kept here too, though read never goes past the size at opening anyway.
    stream->readIntoMemoryBlock (bytes, maxBytes);
    return bytes;
}

std::optional<juce::String> readRegularTextFile (const juce::File& file, juce::int64 maxBytes, SymbolicLinks links,
                                                 juce::String* problem)
{
    const auto bytes = readRegularFile (file, maxBytes, links, problem);

    if (! bytes)
        return {};

    // The size fits in an int only as far as maxBytes does. JUCE chooses the text encoding from
    // the bytes themselves.
    return juce::String::createStringFromData (bytes->getData(), (int) bytes->getSize());
}

//==============================================================================
namespace
{
    // Classifies the path without opening it for reading. followLinks picks between the link
    // itself and its target.
    FileKind kindOf (const juce::File& file, bool followLinks)
    {
       #if JUCE_WINDOWS
        const auto attributes = ::GetFileAttributesW (file.getFullPathName().toWideCharPointer());

        // Any failure to get attributes counts as absent on Windows, not only a missing name.
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return FileKind::absent;

        if (! followLinks && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            return FileKind::symbolicLink;

        // Folders and devices are ruled out by their attributes before anything is opened.
        if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
            return FileKind::other;

        // Reserved names (NUL, CON, COM1...) are devices in every folder.
        const auto handle = ::CreateFileW (file.getFullPathName().toWideCharPointer(), 0,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);

        if (handle == INVALID_HANDLE_VALUE)
            return FileKind::other;

        // Opening with access 0 and backup semantics reads nothing but gives a handle whose type
        // tells a disk file from a character device or pipe behind a reserved name.
        const auto type = ::GetFileType (handle);
        ::CloseHandle (handle);
        return type == FILE_TYPE_DISK ? FileKind::regular : FileKind::other;
       #else
        struct stat status {};
        const auto path = file.getFullPathName().toRawUTF8();

        // stat reports on the link's target, lstat on the link itself. ENOTDIR, where a path
        // component is not a folder, also counts as absent; other errors, such as permission,
        // count as other.
        if ((followLinks ? ::stat (path, &status) : ::lstat (path, &status)) != 0)
            return errno == ENOENT || errno == ENOTDIR ? FileKind::absent : FileKind::other;

        // Only possible when followLinks is false, since stat never reports a link.
        if (S_ISLNK (status.st_mode))
            return FileKind::symbolicLink;

        return S_ISREG (status.st_mode) ? FileKind::regular : FileKind::other;
       #endif
    }
} // namespace

// getFileKind never follows a link; getTargetKind reports what the link points to.
FileKind getFileKind (const juce::File& file)       { return kindOf (file, false); }
FileKind getTargetKind (const juce::File& file)     { return kindOf (file, true); }

juce::File createNewFile (const juce::File& wanted)
{
    // Tries the wanted name and then up to 9,999 numbered variants before giving up.
    constexpr int mostCandidates = 10000;

    for (int n = 1; n <= mostCandidates; ++n)
    {
        // For example "take.wav" is tried first, then "take (2).wav", "take (3).wav" and so on, in
        // the same folder.
        const auto candidate = n == 1 ? wanted
                                      : wanted.getSiblingFile (wanted.getFileNameWithoutExtension() + " (" + juce::String (n) + ")"
                                                               + wanted.getFileExtension());
       #if JUCE_WINDOWS
        const auto descriptor = ::_wopen (candidate.getFullPathName().toWideCharPointer(),
                                          _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
       #else
        // O_CREAT with O_EXCL fails with EEXIST when the name exists, even as a symbolic link, so
        // the check and the creation are one step. The new file gets mode 0644, reduced by the
        // process umask.
        const auto descriptor = ::open (candidate.getFullPathName().toRawUTF8(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0644);
       #endif

        if (descriptor >= 0)
        {
            // The file is only reserved here. The caller opens it again by name to write to it.
            closeDescriptor (descriptor);
            return candidate;
        }

        // Errors other than a taken name, such as a missing folder or a refused permission, would
        // fail for every candidate too, so the search stops.
        if (errno != EEXIST)
            return {};
    }

    return {};
}

bool restrictToOwner (const juce::File& file)
{
   #if JUCE_WINDOWS
    // The profile folder is the account's own; Windows has no mode bits to narrow.
    return file.existsAsFile();
   #else
    // chmod follows a symbolic link and changes its target. The result is mode 0600.
    return ::chmod (file.getFullPathName().toRawUTF8(), S_IRUSR | S_IWUSR) == 0;
   #endif
}

bool isReadableByOthers (const juce::File& file)
{
   #if JUCE_WINDOWS
    juce::ignoreUnused (file);
    return false;
   #else
    struct stat status {};
    // Any group or other bit counts, write and execute included: 0644 gives true and 0600 gives
    // false. A path that lstat cannot read gives false.
    return ::lstat (file.getFullPathName().toRawUTF8(), &status) == 0 && (status.st_mode & (S_IRWXG | S_IRWXO)) != 0;
   #endif
}

} // namespace lumvarella
