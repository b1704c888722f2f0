#include "cli/LibraryCommand.h"
#include "cli/SignIn.h"

#include "storage/ConversionLibrary.h"

namespace lumvarella::cli
{
namespace
{
    juce::String describeLength (const ConversionRecord& record)
    {
        return juce::String ((double) record.length / record.sampleRate, 1) + " s";
    }

    void printRecords (ConversionLibrary& library, const std::vector<ConversionRecord>& records, bool asJson)
    {
        if (asJson)
        {
            juce::Array<juce::var> list;

            for (const auto& record : records)
            {
                auto entry = record.toVar();
                entry.getDynamicObject()->setProperty ("path", library.getAudioFile (record).getFullPathName());
                entry.getDynamicObject()->setProperty ("fileExists", library.getAudioFile (record).existsAsFile());
                list.add (entry);
            }

            print (juce::JSON::toString (juce::var (list)));
            return;
        }

        for (const auto& record : records)
        {
            const auto file = library.getAudioFile (record);
            print (record.created.toString (true, true, false, true) + "\t" + record.voiceName + "\t" + describeLength (record)
                   + "\t" + file.getFullPathName() + (file.existsAsFile() ? "" : " (missing)"));
        }

        if (records.empty())
            print ("No conversions are kept yet.");
    }

    /** Removes the records the filter picks; returns how many went. */
    template <typename Filter>
    int removeRecords (ConversionLibrary& library, const std::vector<ConversionRecord>& records, bool deleteFiles,
                       Filter&& shouldRemove, int& failures)
    {
        int removed = 0;

        for (const auto& record : records)
        {
            if (! shouldRemove (record))
                continue;

            const auto file = library.getAudioFile (record);

            if (deleteFiles && file.existsAsFile() && ! file.deleteFile())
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
    const auto records = library.list();
    const auto deleteFiles = commandLine.hasFlag ("--delete-files");
    const auto clear = commandLine.hasFlag ("--clear");

    if (! clear && ! commandLine.hasFlag ("--forget-missing"))
    {
        if (deleteFiles)
            return fail ("--delete-files goes with --clear or --forget-missing");

        printRecords (library, records, commandLine.hasFlag ("--json"));
        return 0;
    }

    int failures = 0;
    const auto removed = removeRecords (library, records, deleteFiles, [&] (const ConversionRecord& record)
    {
        return clear || ! library.getAudioFile (record).existsAsFile();
    }, failures);

    const auto one = removed == 1;
    print ("Removed " + juce::String (removed) + (one ? " record" : " records")
           + (deleteFiles ? (one ? " and its audio file." : " and their audio files.")
                          : "; the audio files are left where they are."));

    return failures == 0 ? 0 : 1;
}

} // namespace lumvarella::cli
