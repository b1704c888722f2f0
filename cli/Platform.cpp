/*
 * Answers three questions for the command-line tool, with one implementation picked per platform
 * at build time: whether standard output is a terminal, what one line of typed input is with echo
 * turned off, and whether two paths reach one file. The password prompt depends on the echo-off
 * read, which puts back any console or terminal mode it changed once the line has been read. A
 * file that cannot be opened or examined never counts as the same file as anything.
 */
#include "cli/Platform.h"

#include <iostream>
#include <string>

#if JUCE_WINDOWS
 #include <windows.h>
 #include <io.h>
#else
 #include <sys/stat.h>
 #include <termios.h>
 #include <unistd.h>
#endif

namespace lumvarella::cli
{
#if JUCE_WINDOWS

bool isOutputATerminal()
{
    return ::_isatty (::_fileno (stdout)) != 0;
}

std::string readLineWithoutEcho()
{
    const auto input = ::GetStdHandle (STD_INPUT_HANDLE);
    DWORD saved = 0;
    // GetConsoleMode fails when standard input is a pipe or a file, and then echo is left alone
    // and the line is read as it comes.
    const auto onConsole = ::GetConsoleMode (input, &saved) != 0;

    if (onConsole)
        ::SetConsoleMode (input, saved & ~(DWORD) ENABLE_ECHO_INPUT);

    std::string line;
    std::getline (std::cin, line);

    if (onConsole)
    {
        ::SetConsoleMode (input, saved);
        // The Enter key's newline was not echoed, so one goes to stderr to end the prompt line
        // without adding anything to stdout.
        std::cerr << "\n";
    }

    // A carriage return can be left at the end of the line; it is removed so a password compares
    // equal to what was typed.
    if (! line.empty() && line.back() == '\r')
        line.pop_back();

    return line;
}

namespace
{
    /** The volume and the file's index on it name a file whatever path
        reaches it; the C library's st_ino is always 0 on Windows. */
    bool getFileIdentity (const juce::File& file, BY_HANDLE_FILE_INFORMATION& info)
    {
        // Access 0 asks only for the file's metadata, the share flags let it open while others
        // hold the file, and backup semantics let directories open too.
        const auto handle = ::CreateFileW (file.getFullPathName().toWideCharPointer(), 0,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);

        if (handle == INVALID_HANDLE_VALUE)
            return false;

        const auto known = ::GetFileInformationByHandle (handle, &info) != 0;
        ::CloseHandle (handle);
        return known;
    }
} // namespace

bool isSameFile (const juce::File& a, const juce::File& b)
{
    BY_HANDLE_FILE_INFORMATION infoA {}, infoB {};
    // If either file cannot be opened, the result is false, even when both paths are spelled the
    // same.
    return getFileIdentity (a, infoA) && getFileIdentity (b, infoB)
        && infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber
        && infoA.nFileIndexHigh == infoB.nFileIndexHigh
        && infoA.nFileIndexLow == infoB.nFileIndexLow;
}

#else

bool isOutputATerminal()
{
    return ::isatty (STDOUT_FILENO) != 0;
}

std::string readLineWithoutEcho()
{
    termios saved {};
    // tcgetattr is tried only on a terminal, so with piped input nothing is changed and nothing
    // needs restoring.
    const auto onTerminal = ::isatty (STDIN_FILENO) && ::tcgetattr (STDIN_FILENO, &saved) == 0;

    if (onTerminal)
    {
        // Only echo is cleared, so canonical mode still hands getline a whole line; TCSAFLUSH
        // discards input typed before the switch.
        auto silent = saved;
        silent.c_lflag &= ~(tcflag_t) ECHO;
        ::tcsetattr (STDIN_FILENO, TCSAFLUSH, &silent);
    }

    std::string line;
    std::getline (std::cin, line);

    if (onTerminal)
    {
        ::tcsetattr (STDIN_FILENO, TCSAFLUSH, &saved);
        std::cerr << "\n";
    }

    return line;
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    struct stat infoA {}, infoB {};
    // stat follows symbolic links, so a link and its target have the same device and inode pair
    // and compare equal.
    return ::stat (a.getFullPathName().toRawUTF8(), &infoA) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &infoB) == 0
        && infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
}

#endif
} // namespace lumvarella::cli
