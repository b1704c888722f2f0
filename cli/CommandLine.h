#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace lumvarella::cli
{

/** What a command line asked for: the command, its files and the values of
    the options it was given. */
class CommandLine
{
public:
    /** Reads the arguments. When there is nothing to run (help was asked
        for, or the words are not understood) it prints what the user needs
        and returns nothing, with exitCode set: 0 after help, 2 otherwise. */
    static std::optional<CommandLine> parse (int argc, char** argv, int& exitCode);

    juce::String getCommand() const                 { return command; }

    /** The files named after the command, in order. */
    const juce::StringArray& getPositionals() const { return positionals; }

    /** True when the option was given (with its value, for those that take one). */
    bool hasFlag (const juce::String& flag) const   { return values.containsKey (flag); }

    /** The value given with "--name", or the fallback when it was not given. */
    juce::String getValue (const juce::String& flag, const juce::String& fallback = {}) const;

private:
    CommandLine() = default;

    juce::String command;
    juce::StringArray positionals;
    juce::StringPairArray values { true };
};

/** A whole number written in full ("-12", "1024"), or nothing when the text
    is anything else or does not fit: "4294967301" never wraps to 5, "1e3" is
    not 1. */
std::optional<int> parseWholeNumber (const juce::String& text);

/** Seconds written as plain digits with an optional fraction ("2", "0.25"),
    or nothing: no sign, exponent, "nan" or trailing words. */
std::optional<double> parseSeconds (const juce::String& text);

/** Reads a password without echo from the terminal, or a line from standard
    input when there is no terminal. */
juce::String promptForPassword();

} // namespace lumvarella::cli
