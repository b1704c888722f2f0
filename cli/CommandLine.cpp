#include "cli/CommandLine.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace lumvarella::cli
{

CommandLine::CommandLine (int argc, char** argv, const juce::StringArray& switchFlags)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String word (juce::CharPointer_UTF8 (argv[i]));

        if (! word.startsWith ("--"))
        {
            if (command.isEmpty())
                command = word;
            else
                positionals.add (word);
            continue;
        }

        flags.add (word);

        if (! switchFlags.contains (word) && i + 1 < argc && ! juce::String (argv[i + 1]).startsWith ("--"))
            values.set (word, juce::String (juce::CharPointer_UTF8 (argv[++i])));
    }
}

juce::String CommandLine::getValue (const juce::String& flag, const juce::String& fallback) const
{
    return values.containsKey (flag) ? values[flag] : fallback;
}

juce::StringArray CommandLine::getUnexpected (const juce::StringArray& switches, const juce::StringArray& valueFlags,
                                              int allowedPositionals) const
{
    juce::StringArray unexpected;

    for (int i = allowedPositionals; i < positionals.size(); ++i)
        unexpected.add (positionals[i]);

    for (const auto& flag : flags)
        if (! switches.contains (flag) && ! (valueFlags.contains (flag) && values.containsKey (flag)))
            unexpected.add (flag);

    return unexpected;
}

juce::String promptForPassword()
{
    std::cerr << "Password: " << std::flush;

    termios saved {};
    const auto onTerminal = ::isatty (STDIN_FILENO) && ::tcgetattr (STDIN_FILENO, &saved) == 0;

    if (onTerminal)
    {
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

    return juce::String (juce::CharPointer_UTF8 (line.c_str()));
}

std::optional<int> parseWholeNumber (const juce::String& text)
{
    const auto digits = text.startsWithChar ('-') ? text.substring (1) : text;

    if (digits.isEmpty() || digits.length() > 9 || ! digits.containsOnly ("0123456789"))
        return std::nullopt;

    return text.getIntValue();
}

std::optional<double> parseSeconds (const juce::String& text)
{
    const auto whole = text.upToFirstOccurrenceOf (".", false, false);
    const auto fraction = text.fromFirstOccurrenceOf (".", false, false);
    const auto hasPoint = text.containsChar ('.');

    if (whole.isEmpty() || whole.length() > 9 || ! whole.containsOnly ("0123456789")
        || (hasPoint && (fraction.isEmpty() || ! fraction.containsOnly ("0123456789"))))
        return std::nullopt;

    return text.getDoubleValue();
}

} // namespace lumvarella::cli
