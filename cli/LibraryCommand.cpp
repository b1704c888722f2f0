/*
 * Lists the records that ConversionLibrary::getShared keeps, or removes some of them. Listing
 * streams one record at a time through BlockWriter, as tab-separated lines or as one JSON array.
 * With --clear or --forget-missing, removeRecords first collects the chosen records' file names in
 * a single pass. It then deletes each audio file when asked and forgets the record. Read, delete
 * and forget failures are counted, and any failure makes the exit code 1.
 */
#include "cli/LibraryCommand.h"
#include "cli/SignIn.h"

#include "storage/ConversionLibrary.h"
#include "storage/RegularFile.h"

#include <iostream>
#include <string>

namespace lumvarella::cli
{
namespace
{
    juce::String describeLength (const ConversionRecord& record)
    {
        // For example, a length of 96000 at 48000 Hz gives "2.0 s".
        return juce::String ((double) record.length / record.sampleRate, 1) + " s";
    }

    juce::String describeFile (ConversionLibrary& library, const ConversionRecord& record)
    {
        const auto file = library.getAudioFile (record);
        // Anything but a regular file, an absent one included, is marked missing.
        return file.getFullPathName() + (getFileKind (file) == FileKind::regular ? "" : " (missing)");
    }

    /** Lines written a block at a time: a line's own write (and flush) would
        cost more than reading its record. */
    class BlockWriter
    {
    public:
        // Writes whatever is left of the last block.
        ~BlockWriter()                          { flush(); }

        void line (const juce::String& text)
        {
            block += text.toStdString();
            block += '\n';

            // A block is written once it reaches 64 KiB, so it can pass that size by one line.
            if (block.size() >= blockBytes)
                flush();
        }

        void flush()
        {
            std::cout << block << std::flush;
            block.clear();
        }

    private:
        static constexpr size_t blockBytes = 64 * 1024;
        std::string block;
    };

    /** One record at a time, so that a large library is never held whole. */
    bool printRecords (ConversionLibrary& library, bool asJson)
    {
        BlockWriter out;
        bool first = true;

        const auto read = library.forEach ([&] (const ConversionRecord& record)
        {
            if (asJson)
            {
                auto entry = record.toVar();
                entry.getDynamicObject()->setProperty ("path", library.getAudioFile (record).getFullPathName());
                entry.getDynamicObject()->setProperty ("fileExists", library.hasAudioFile (record));
                // The array is built by prefixes: "[" before the first entry, "," before each
                // later one, and "]" after the last. An empty library prints "[]".
                out.line ((first ? "[\n  " : ",\n  ") + juce::JSON::toString (entry, true));
            }
            else
            {
                out.line (record.created.toString (true, true, false, true) + "\t" + record.voiceName + "\t" + describeLength (record)
                          + "\t" + describeFile (library, record));
            }

            first = false;
            return true;
        });

        if (asJson)
            out.line (first ? "[]" : "]");
        else if (first)
            out.line ("No conversions are kept yet.");

        // This is forEach's own result; the callback always returns true.
        return read;
    }

    /** Removes the records the filter picks; returns how many went. Only a
        regular file of the library's folder that a record names is ever deleted. */
    template <typename Filter>
    int removeRecords (ConversionLibrary& library, bool deleteFiles, Filter&& shouldRemove, int& failures)
    {
        // By file name only: the file names a record, and a large library is never held whole.
        std::vector<ConversionRecord> chosen;

        if (! library.forEach ([&] (const ConversionRecord& record)
                               {
                                   if (shouldRemove (record))
                                   {
                                       chosen.emplace_back();
                                       chosen.back().fileName = record.fileName;
                                   }


                                   return true;
                               }))
        {
            // An unreadable library counts as one failure and removes nothing.
            ++failures;
            fail ("Could not read the library of earlier conversions");
            return 0;
        }

        int removed = 0;

        for (const auto& record : chosen)
        {
            const auto file = library.getAudioFile (record);

            // When the file cannot be deleted, its record is kept, so the record still points at
            // the file.
            if (deleteFiles && library.hasAudioFile (record) && ! file.deleteFile())
            {
                ++failures;
                fail ("Could not delete " + file.getFullPathName());
                continue;
            }

            if (library.forget (record))
                ++removed;
            else
                ++failures;
        }

        return removed;
    }
} // namespace

int runLibrary (const CommandLine& commandLine)
{
    auto& library = ConversionLibrary::getShared();
    const auto deleteFiles = commandLine.hasFlag ("--delete-files");
    const auto clear = commandLine.hasFlag ("--clear");

    // With neither removal flag set, the command only lists; --delete-files on its own is refused.
    if (! clear && ! commandLine.hasFlag ("--forget-missing"))
    {
        if (deleteFiles)
            return fail ("--delete-files goes with --clear or --forget-missing");

        return printRecords (library, commandLine.hasFlag ("--json")) ? 0 : fail ("Could not read the library of earlier conversions");
    }

    int failures = 0;
    const auto removed = removeRecords (library, deleteFiles, [&] (const ConversionRecord& record)
    {
        // --clear takes every record. --forget-missing takes only those without an audio file;
        // with both flags, --clear wins.
        return clear || ! library.hasAudioFile (record);
    }, failures);

    const auto one = removed == 1;
    print ("Removed " + juce::String (removed) + (one ? " record" : " records")
           + (deleteFiles ? (one ? " and its audio file." : " and their audio files.")
                          : "; the audio files are left where they are."));

    // The summary is printed even when something failed; the exit code then becomes 1.
    return failures == 0 ? 0 : 1;
}

} // namespace lumvarella::cli
