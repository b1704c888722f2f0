/*
 * Builds the lumvarella command line with CLI11 and turns a parse into a `CommandLine` holding the
 * chosen command's name, its positional files in order, and its other given options by name. It
 * also provides a hidden password prompt and strict checks for whole numbers and seconds.
 * `describeCommands` declares every subcommand from shared option tables, and `addCommand` gives
 * each of them `--email`, except `logout` and `library`. `parse` prints version, help or errors
 * itself and returns nothing, with the exit code set, when no command should run. Options are
 * never bound to variables: values are read back from the parsed options afterwards, so `getValue`
 * falls back whenever an option was not given.
 */
#include "cli/CommandLine.h"
#include "cli/Platform.h"
#include "version/Version.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <string>

namespace lumvarella::cli
{
namespace
{
    // A name, the placeholder shown for its value in help, and the help text.
    struct Option
    {
        const char* name;
        const char* valueName;
        const char* description;
    };

    const Option signInOption { "--email", "ADDRESS", "sign in as this address; the password comes from LUMVARELLA_PASSWORD or a "
                                           "prompt. Without it, the stored credentials are used" };

    // This table is shared by `convert` and `convert-file`, so both accept the same choices.
    const Option choiceOptions[] = {
        { "--voice",       "VOICE",       "the voice to convert into, by name, number or id (required)" },
        { "--accent",      "ACCENT",      "the accent, by name or id; the voice's first when not given" },
        { "--pitch",       "SEMITONES",   "pitch correction in semitones, -12 to 12 (default 0)" },
        { "--calibration", "NAME|ID|auto", "a calibration by name or id, or \"auto\" for your first (default)" },
        { "--folder",      "FOLDER",      "the folder the recording goes into, by name or id; your first when not given" },
    };

    const Option selectionOptions[] = {
        { "--selection", "START:END", "in seconds (default: the whole file)" },
        { "--window",    "SAMPLES",   "samples per block the host hands over, 1 to 65536 (default 1024)" },
    };

    const char* const freshDescription = "order a new conversion even when this audio was converted before with these choices";

    // Values are read back from the parsed options, so none is bound to a
    // variable. As on most command lines, a later value overrides an earlier one.
    void addOption (CLI::App& command, const Option& option)
    {
        command.add_option (option.name)
            ->type_name (option.valueName)
            ->description (option.description)
            ->multi_option_policy (CLI::MultiOptionPolicy::TakeLast);
    }

    // A required positional argument. Missing it makes the parse fail with exit code 2.
    void addFile (CLI::App& command, const char* name, const char* description)
    {
        command.add_option (name)->description (description)->required();
    }

    CLI::App& addCommand (CLI::App& app, const char* name, const char* description)
    {
        // Every command made here accepts `--email`.
        auto& command = *app.add_subcommand (name, description);
        addOption (command, signInOption);
        return command;
    }

    CLI::App& addListing (CLI::App& app, const char* name, const char* description)
    {
        auto& listing = addCommand (app, name, description);
        listing.add_flag ("--json", "print the service's answer as received");
        return listing;
    }

    void describeCommands (CLI::App& app)
    {
        // `logout` and `library` are added directly on the app, so they take no `--email`.
        addCommand (app, "login", "sign in and remember the credentials for later commands");
        app.add_subcommand ("logout", "forget the stored credentials");

        auto& voices = addListing (app, "voices", "the voices you can convert to, numbered as the plug-in shows them");
        addOption (voices, { "--gender",      "GENDER", "any, male or female (default any)" });
        addOption (voices, { "--age",         "AGE",    "any, child, young, adult or senior (default any)" });
        addOption (voices, { "--pitch-group", "GROUP",  "any, low, mid or high (default any)" });

        addListing (app, "projects", "your projects");
        addListing (app, "folders", "the folders of your first project");
        addListing (app, "calibrations", "your calibration recordings");

        auto& convert = addCommand (app, "convert", "converts a selection of IN as the plug-in does in an offline "
                                                    "host, and writes the whole file with the selection converted to OUT");
        addFile (convert, "IN", "a WAV or AIFF file; never modified");
        addFile (convert, "OUT", "the WAV file to write");

        for (const auto& option : choiceOptions)
            addOption (convert, option);

        for (const auto& option : selectionOptions)
            addOption (convert, option);

        convert.add_flag ("--fresh", freshDescription);

        auto& calibrate = addCommand (app, "calibrate", "uploads IN as a calibration of your voice");
        addFile (calibrate, "IN", "a recording of your voice");
        addOption (calibrate, { "--name", "NAME", "the calibration's name (required)" });

        auto& convertFile = addCommand (app, "convert-file", "converts IN as a file dropped on the plug-in window and "
                                                             "prints the converted file's path");
        addFile (convertFile, "IN", "a WAV or AIFF file");

        for (const auto& option : choiceOptions)
            addOption (convertFile, option);

        convertFile.add_flag ("--fresh", freshDescription);

        auto& library = *app.add_subcommand ("library", "the conversions kept in the data folder, which a conversion "
                                                        "of the same audio with the same choices reuses instead of ordering");
        library.add_flag ("--json", "print the records as JSON");
        library.add_flag ("--forget-missing", "remove the records whose audio file is gone");
        library.add_flag ("--clear", "remove every record");
        library.add_flag ("--delete-files", "with --clear or --forget-missing: delete the records' audio files too");
    }

    juce::String toJuceString (const std::string& text)
    {
        // Treats the std::string's bytes as UTF-8.
        return juce::String (juce::CharPointer_UTF8 (text.c_str()));
    }
} // namespace

std::optional<CommandLine> CommandLine::parse (int argc, char** argv, int& exitCode)
{
    CLI::App app ("The plug-in's service client on the command line: it signs in as the plug-in window does, "
                  "with the same log and stored credentials.", "lumvarella");
    app.footer ("The service addresses come from LUMVARELLA_API_BASE_URL and LUMVARELLA_STORAGE_BASE_URL "
                "when they are set.");
    app.set_version_flag ("--version", std::string ("lumvarella ") + lumvarella::version::text);
    // Requiring a subcommand makes a bare invocation fail the parse. This is why `front()` below
    // always has a command.
    app.require_subcommand (1);
    describeCommands (app);

    try
    {
        app.parse (argc, argv);
    }
    catch (const CLI::CallForVersion& version)
    {
        std::cout << version.what() << "\n";
        // The version text is printed, and the caller is told to exit 0 without running a command.
        exitCode = 0;
        return std::nullopt;
    }
    catch (const CLI::ParseError& error)
    {
        // Help goes to the command that was named, when one was.
        const auto askedForHelp = error.get_exit_code() == 0;
        // The command is called unknown when no subcommand matched and the first argument is not a
        // flag, for example "lumvarella frobnicate".
        const auto unknownCommand = app.get_subcommands().empty() && argc > 1 && argv[1][0] != '-';

        if (unknownCommand)
            std::cerr << "lumvarella: unknown command: " << argv[1] << "\n\n";
        else if (! askedForHelp)
            std::cerr << "lumvarella: " << error.what() << "\n\n";

        (askedForHelp ? std::cout : std::cerr) << app.help();
        // Help exits 0 and goes to stdout. Any other parse error exits 2 and prints help to
        // stderr.
        exitCode = askedForHelp ? 0 : 2;
        return std::nullopt;
    }

    const auto* chosen = app.get_subcommands().front();

    CommandLine commandLine;
    commandLine.command = toJuceString (chosen->get_name());

    for (const auto* option : chosen->get_options())
    {
        // Options that were not given are left out of `values`, so `getValue` returns its fallback
        // for them.
        if (option->count() == 0)
            continue;

        // An option that was given but has no recorded result gets an empty value. It is still
        // stored, so its presence can be tested.
        const auto value = option->results().empty() ? juce::String() : toJuceString (option->results().back());

        // Positionals are added in the order they were declared, for example IN and then OUT for
        // `convert`.
        if (option->get_positional())
            commandLine.positionals.add (value);
        else
            commandLine.values.set (toJuceString (option->get_name()), value);
    }

    return commandLine;
}

juce::String CommandLine::getValue (const juce::String& flag, const juce::String& fallback) const
{
    // The fallback is used only when the option is absent. An option that was given with an empty
    // value returns that empty value.
    return values.containsKey (flag) ? values[flag] : fallback;
}

juce::String promptForPassword()
{
    // The prompt goes to stderr, so stdout carries only the command's own output.
    std::cerr << "Password: " << std::flush;

    const auto line = readLineWithoutEcho();
    return juce::String (juce::CharPointer_UTF8 (line.c_str()));
}

std::optional<int> parseWholeNumber (const juce::String& text)
{
    // One optional leading minus is allowed, and a plus sign is not. A lone "-" leaves no digits
    // and is rejected.
    const auto digits = text.startsWithChar ('-') ? text.substring (1) : text;

    // At most nine digits, so the value always fits an int. "-12" gives -12, while "1e3", "+3" and
    // "1234567890" are rejected.
    if (digits.isEmpty() || digits.length() > 9 || ! digits.containsOnly ("0123456789"))
        return std::nullopt;

    return text.getIntValue();
}

std::optional<double> parseSeconds (const juce::String& text)
{
    const auto whole = text.upToFirstOccurrenceOf (".", false, false);
    const auto fraction = text.fromFirstOccurrenceOf (".", false, false);
    const auto hasPoint = text.containsChar ('.');

    // Up to nine whole digits, with an optional point that must be followed by digits. There is no
    // sign, so negatives are rejected. "12.5" gives 12.5, while ".5", "3." and "1.2.3" are
    // rejected; in the last, the fraction "2.3" contains a point.
    if (whole.isEmpty() || whole.length() > 9 || ! whole.containsOnly ("0123456789")
        || (hasPoint && (fraction.isEmpty() || ! fraction.containsOnly ("0123456789"))))
        return std::nullopt;

    return text.getDoubleValue();
}

} // namespace lumvarella::cli
