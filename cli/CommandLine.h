#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace lumvarella::cli
{

/** The words of a command line: the command, its flags and their values. */
class CommandLine
{
public:
    /** Flags in switchFlags never take a value; every other flag takes the
        word after it, unless that word is a flag itself. */
    CommandLine (int argc, char** argv, const juce::StringArray& switchFlags);

    juce::String getCommand() const                 { return command; }

    /** The words after the command that are neither flags nor their values. */
    const juce::StringArray& getPositionals() const { return positionals; }

    bool hasFlag (const juce::String& flag) const   { return flags.contains (flag); }

    /** The value after "--name", or the fallback when the flag is absent. */
    juce::String getValue (const juce::String& flag, const juce::String& fallback = {}) const;

    /** Words given that this command does not take, or flags without their
        value, for the usage error. */
    juce::StringArray getUnexpected (const juce::StringArray& switches, const juce::StringArray& valueFlags,
                                     int allowedPositionals = 0) const;

private:
    juce::String command;
    juce::StringArray flags, positionals;
    juce::StringPairArray values;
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
