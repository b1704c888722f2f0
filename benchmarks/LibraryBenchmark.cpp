// The library of earlier conversions at 100,000 records: a lookup in a new
// process (the database opened) and warm; `lumvarella library` listing them
// all, its time and its memory above the same command on an empty library,
// and how soon a SIGTERM ends it; and what the library adds to a render pass
// against a render pass with an empty library. Prints one line per measure.
//
//   lumvarella-library-benchmark [--records 100000] [--seconds 60] [--repeats 5]

#include "helpers/StandInService.h"

#include "engine/LumvarellaAudioProcessor.h"
#include "simulatedhost/SimulatedAudioSuiteHost.h"
#include "storage/ConversionLibrary.h"
#include "storage/DataFolder.h"

#include <csignal>
#include <cstdlib>
#include <iostream>

using namespace lumvarella;

namespace
{
/** The data folder follows HOME: each library lives in a home of its own. */
void useHome (const juce::File& home)
{
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
}

double secondsOf (const std::function<void()>& work)
{
    const auto start = juce::Time::getHighResolutionTicks();
    work();
    return juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
}

double bestOf (int repeats, const std::function<double()>& measure)
{
    auto best = 1.0e9;

    for (int r = 0; r < repeats; ++r)
        best = juce::jmin (best, measure());

    return best;
}

ConversionRecord makeRecord (int index)
{
    ConversionRecord record;
    record.contentHash = 0x9e3779b97f4a7c15ull * (juce::uint64) (index + 1);
    record.length = 48000 * 5;
    record.channels = 2;
    record.sampleRate = 48000.0;
    record.voiceId = juce::String (1000 + index % 40);
    record.accentId = "en-us";
    record.service = "http://127.0.0.1:8470/api";
    record.account = "user-1";
    record.fileName = "Voice_" + juce::String (index) + ".wav";
    record.voiceName = "Voice";
    record.origin = "render";
    record.created = juce::Time (1'700'000'000'000 + index);
    return record;
}

/** A fresh data folder whose library holds the given number of records. */
juce::File makeHome (const juce::File& parent, const juce::String& name, int records)
{
    const auto home = parent.getChildFile (name);
    useHome (home);
    ConversionLibrary library (getDataFolder().getChildFile ("Conversions"));
    std::vector<ConversionRecord> all;

    for (int i = 0; i < records; ++i)
        all.push_back (makeRecord (i));

    library.addAll (all);
    return home;
}

/** One first render pass of a selection that is not in the library, on an
    instance whose account has one: the lookup runs, then the conversion starts
    (and fails at once: the service is unreachable). */
double timeRenderPass (const juce::AudioBuffer<float>& selection)
{
    auto client = std::make_shared<ServiceClient> (test::unreachableEndpoints());
    Session session;
    session.userId = "user-1";
    session.csrfToken = "token";
    client->setSession (session);

    auto processor = std::make_unique<LumvarellaAudioProcessor> (client);
    processor->setVoiceId ("1000");
    processor->setVoiceName ("Voice");
    processor->setAccentId ("en-us");

    SimulatedAudioSuiteHost host (std::move (processor), selection, 48000.0);
    return secondsOf ([&] { host.render(); });
}

/** The open and the first lookup of a library in this process, in seconds: run in a child process of its own. */
double timeLookupInThisProcess (const juce::String& key)
{
    ConversionLibrary library (getDataFolder().getChildFile ("Conversions"));
    return secondsOf ([&] { library.find (key); });
}

/** The same, in a new process. */
double timeLookupInANewProcess (const juce::File& home, int index)
{
    juce::ChildProcess child;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();

    if (! child.start (juce::StringArray { self, "--lookup-in", home.getFullPathName(), "--index", juce::String (index) }))
        return 1.0e9;

    return child.readAllProcessOutput().trim().getDoubleValue();
}

juce::StringPairArray environmentWithHome (const juce::File& home)
{
    juce::StringPairArray environment;
    environment.set ("HOME", home.getFullPathName());
    return environment;
}
} // namespace

int main (int argc, char** argv)
{
    int records = 100000, repeats = 5, index = 0;
    double seconds = 60.0;
    juce::String lookupHome;

    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (juce::String (argv[i]) == "--records")    records = juce::String (argv[i + 1]).getIntValue();
        if (juce::String (argv[i]) == "--seconds")    seconds = juce::String (argv[i + 1]).getDoubleValue();
        if (juce::String (argv[i]) == "--repeats")    repeats = juce::String (argv[i + 1]).getIntValue();
        if (juce::String (argv[i]) == "--lookup-in")  lookupHome = argv[i + 1];
        if (juce::String (argv[i]) == "--index")      index = juce::String (argv[i + 1]).getIntValue();
    }

    if (lookupHome.isNotEmpty())
    {
        useHome (juce::File (lookupHome));
        std::cout << timeLookupInThisProcess (makeRecord (index).getKey()) << std::endl;
        return 0;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto work = juce::File::createTempFile ("lumvarella-library-benchmark");
    const auto originalHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});

    // 1. Lookups among the records.
    const auto fullHome = makeHome (work, "full", records);
    const auto folder = getDataFolder().getChildFile ("Conversions");
    const auto hit = makeRecord (records / 2).getKey();
    const auto miss = makeRecord (records + 1).getKey();

    const auto cold = bestOf (repeats, [&] { return timeLookupInANewProcess (fullHome, records / 2); });

    ConversionLibrary warmLibrary (folder);
    warmLibrary.find (hit);
    constexpr int lookups = 10000;
    const auto warmHit = bestOf (repeats, [&] { return secondsOf ([&] { for (int i = 0; i < lookups; ++i) warmLibrary.find (hit); }); }) / lookups;
    const auto warmMiss = bestOf (repeats, [&] { return secondsOf ([&] { for (int i = 0; i < lookups; ++i) warmLibrary.find (miss); }); }) / lookups;

    std::cout << "Library of " << records << " records: lookup in a new process (open included) " << juce::String (cold * 1000.0, 2)
              << " ms (target 50 ms); warm hit " << juce::String (warmHit * 1.0e3, 4) << " ms, warm miss "
              << juce::String (warmMiss * 1.0e3, 4) << " ms (target 1 ms)" << std::endl;

    // 2. The command-line tool's listing of every record, against an empty library's.
    const auto emptyHome = makeHome (work, "empty", 0);
    const juce::StringArray listing { LUMVARELLA_CLI_PATH, "library" };
    auto listingSeconds = 1.0e9, listingBytes = 1.0e12, baselineBytes = 1.0e12;

    for (int r = 0; r < repeats; ++r)
    {
        test::CommandResult full;
        listingSeconds = juce::jmin (listingSeconds, secondsOf ([&] { full = test::runCommand (listing, environmentWithHome (fullHome)); }));
        listingBytes = juce::jmin (listingBytes, full.peakResidentBytes);
        baselineBytes = juce::jmin (baselineBytes, test::runCommand (listing, environmentWithHome (emptyHome)).peakResidentBytes);
    }

    constexpr int interruptAfterMs = 100;
    test::CommandResult interrupted;
    const auto untilEnded = secondsOf ([&] { interrupted = test::runCommand (listing, environmentWithHome (fullHome), {}, interruptAfterMs, SIGTERM); });

    std::cout << "lumvarella library over " << records << " records: " << juce::String (listingSeconds * 1000.0, 1)
              << " ms (target 1000 ms), " << juce::String ((listingBytes - baselineBytes) / (1024.0 * 1024.0), 1)
              << " MB above an empty library's " << juce::String (baselineBytes / (1024.0 * 1024.0), 1)
              << " MB (target 30 MB); a SIGTERM after " << interruptAfterMs << " ms ended it "
              << juce::String (untilEnded * 1000.0 - interruptAfterMs, 1) << " ms later (target 500 ms)" << std::endl;

    // 2. A first render pass that misses, with the library full and empty,
    //    alternated so that neither gets the warmer caches.
    juce::AudioBuffer<float> selection (2, (int) (seconds * 48000.0));
    juce::Random random (3);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < selection.getNumSamples(); ++i)
            selection.setSample (c, i, random.nextFloat() - 0.5f);

    auto withRecords = 1.0e9, withNone = 1.0e9;

    for (int r = 0; r < repeats; ++r)
    {
        // Each goes first every other round.
        for (const auto full : { r % 2 == 0, r % 2 != 0 })
        {
            useHome (full ? fullHome : emptyHome);
            auto& best = full ? withRecords : withNone;
            best = juce::jmin (best, timeRenderPass (selection));
        }
    }

    std::cout << "First render pass of " << seconds << " s stereo that misses: " << juce::String (withRecords * 1000.0, 1)
              << " ms with " << records << " records, " << juce::String (withNone * 1000.0, 1) << " ms with none ("
              << juce::String (withRecords / withNone, 3) << " x)" << std::endl;

    ::setenv ("HOME", originalHome.toRawUTF8(), 1);
    work.deleteRecursively();
    return 0;
}
