// Speed and memory of the conversion engine's hot paths, as ratios against
// the plain copies they stand in for. Prints one line per measure.
//
//   lumvarella-engine-benchmark [--minutes 30] [--repeats 3]

#include "helpers/StandInService.h"

#include "engine/LumvarellaAudioProcessor.h"
#include "simulatedhost/SimulatedAudioSuiteHost.h"
#include "storage/ApplicationLog.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>

using namespace lumvarella;

// Counts every allocation, so the block callback can be shown to make none.
static std::atomic<long> allocationCount { 0 };

// Replaces the global allocator so that every `new` in the process bumps `allocationCount`,
// including allocations made inside the engine. Section 3 reads the counter before and after the
// block loop, and the difference is the number it prints as allocations.
void* operator new (std::size_t size)
{
    ++allocationCount;

    // A zero-byte request is passed to malloc as one byte, so that each `new` returns its own
    // non-null pointer.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

// Both delete forms free with `std::free`, which matches the malloc in the replaced `new`.
void operator delete (void* p) noexcept                  { std::free (p); }
void operator delete (void* p, std::size_t) noexcept     { std::free (p); }

namespace
{
// Runs `work` `repeats` times and returns the fastest run in seconds, so a slow first pass does
// not count. With `repeats` at 0 it returns the starting 1.0e9.
double secondsFor (const std::function<void()>& work, int repeats)
{
    auto best = 1.0e9;

    for (int r = 0; r < repeats; ++r)
    {
        const auto start = juce::Time::getHighResolutionTicks();
        work();
        best = juce::jmin (best, juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start));
    }

    return best;
}

juce::AudioBuffer<float> makeNoise (int channels, int samples)
{
    juce::AudioBuffer<float> audio (channels, samples);
    // The fixed seed of 7 gives the same selection on every run, with samples in [-0.5, 0.5).
    juce::Random random (7);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            audio.setSample (c, i, random.nextFloat() - 0.5f);

    return audio;
}

std::shared_ptr<ServiceClient> offlineClient()
{
    return std::make_shared<ServiceClient> (test::unreachableEndpoints());
}
} // namespace

int main (int argc, char** argv)
{
    double minutes = 30.0;
    int repeats = 3;

    // Arguments are read as flag-value pairs. A trailing flag with no value is ignored, and an
    // unknown flag is skipped together with the word after it.
    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (juce::String (argv[i]) == "--minutes")  minutes = juce::String (argv[i + 1]).getDoubleValue();
        if (juce::String (argv[i]) == "--repeats")  repeats = juce::String (argv[i + 1]).getIntValue();
    }

    constexpr double rate = 48000.0;
    // At the default 30 minutes this is 30 × 60 × 48000 = 86,400,000 samples per channel. That
    // makes `bytes` 345,600,000 per channel, and the line at 94 prints about 691 MB for both
    // channels.
    const auto samples = (int) (minutes * 60.0 * rate);
    const auto selection = makeNoise (2, samples);
    const auto bytes = (size_t) samples * sizeof (float);
    // The target is allocated once and filled by every repeat. After the first repeat its pages
    // are already touched, which is the "already-touched" copy that the first-render figure is
    // compared with.
    juce::AudioBuffer<float> copyTarget (2, samples);

    const auto copySeconds = secondsFor ([&]
    {
        for (int c = 0; c < 2; ++c)
            std::memcpy (copyTarget.getWritePointer (c), selection.getReadPointer (c), bytes);
    }, repeats);

    std::cout << "Selection: " << minutes << " min stereo 48 kHz (" << juce::String (2.0 * (double) bytes / 1.0e6, 0)
              << " MB of floats); plain copy " << juce::String (copySeconds * 1000.0, 1) << " ms" << std::endl;

    // 1. The content hash.
    juce::uint64 hash = 0;
    const auto hashSeconds = secondsFor ([&] { hash = computeContentHash (selection, rate); }, repeats);
    std::cout << "computeContentHash: " << juce::String (hashSeconds * 1000.0, 2) << " ms (" << juce::String::toHexString ((juce::int64) hash)
              << "), " << juce::String (hashSeconds / copySeconds, 3) << " x the copy" << std::endl;

    // 2. The render pass: the key from the selection read slice by slice
    //    through the bridge from the simulated host, then (first render only)
    //    the whole selection read into a new buffer for the conversion.
    {
        auto owned = std::make_unique<LumvarellaAudioProcessor> (offlineClient());
        SimulatedAudioSuiteHost host (std::move (owned), selection, rate);
        host.setWindowSize (1024);
        // This first render only installs the reader that `getHostProcessor` returns below. The
        // timed calls then read through it directly.
        host.render();     // installs the reader; without a voice the pass stops before reading

        auto& reader = host.getHostProcessor();
        std::vector<juce::AudioBuffer<float>> kept;   // so the buffers are really filled

        const auto keySeconds = secondsFor ([&] { hash = computeContentHash (reader, samples, rate); }, repeats);
        // Each repeat moves the whole selection into `kept` and then clears it. The buffer is
        // freed inside the timed span, as it is in the fresh-copy measure below.
        const auto readSeconds = secondsFor ([&] { kept.push_back (readWholeSelection (reader, samples)); kept.clear(); }, repeats);
        // This baseline allocates a new destination every repeat. Its first write to untouched
        // pages is what sets it apart from `copySeconds`.
        const auto freshCopySeconds = secondsFor ([&]
        {
            juce::AudioBuffer<float> destination (2, samples);
            for (int c = 0; c < 2; ++c)
                std::memcpy (destination.getWritePointer (c), selection.getReadPointer (c), bytes);
            kept.push_back (std::move (destination));
            kept.clear();
        }, repeats);

        // A first render needs both the key and the whole read, so the two best times are added.
        // The second render only needs the key, which is the figure printed on its own.
        const auto firstPass = keySeconds + readSeconds;
        std::cout << "Render pass key (sliced read through the bridge and hash): " << juce::String (keySeconds * 1000.0, 1)
                  << " ms; the second render's whole pass" << std::endl;
        std::cout << "First render pass (key, then the whole selection into a new buffer): " << juce::String (firstPass * 1000.0, 1)
                  << " ms, " << juce::String (firstPass / freshCopySeconds, 2) << " x a copy into a new buffer ("
                  << juce::String (freshCopySeconds * 1000.0, 1) << " ms), " << juce::String (firstPass / copySeconds, 2)
                  << " x a copy into an already-touched one (target <= 1.5)" << std::endl;
    }

    // 3. processBlock serving converted audio, against a memcpy of the block.
    {
        LumvarellaAudioProcessor processor (offlineClient());
        processor.setRateAndBufferSizeDetails (rate, 512);
        processor.prepareToPlay (rate, 512);

        const auto preview = juce::File::createTempFile (".wav");
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (preview), rate, 2, 32, {}, 0));
            // The preview holds at most one minute: min(samples, 48000 × 60 = 2,880,000 frames),
            // written as 32-bit.
            writer->writeFromAudioSampleBuffer (selection, 0, juce::jmin (samples, (int) rate * 60));
        }

        juce::AudioBuffer<float> block (2, 512), scratch (2, 512);
        juce::MidiBuffer midi;
        // 48000 × 60 / 512 = 5625 blocks, which is the same one minute that the preview holds.
        const auto blocks = (int) rate * 60 / 512;

        auto allocationsDuringBlocks = 0L;
        auto blockSeconds = 1.0e9;

        for (int r = 0; r < repeats; ++r)
        {
            // The preview is reloaded before each timed loop, outside the timed span, so every
            // repeat serves audio from its start.
            processor.loadPreviewFile (preview);
            const auto before = allocationCount.load();
            const auto start = juce::Time::getHighResolutionTicks();

            for (int b = 0; b < blocks; ++b)
                processor.processBlock (block, midi);

            blockSeconds = juce::jmin (blockSeconds, juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start));
            // The best time is kept across repeats, but the allocation count is overwritten, so it
            // reports the last repeat only.
            allocationsDuringBlocks = allocationCount.load() - before;
        }

        const auto memcpySeconds = secondsFor ([&]
        {
            for (int b = 0; b < blocks; ++b)
                for (int c = 0; c < 2; ++c)
                    std::memcpy (block.getWritePointer (c), selection.getReadPointer (c, b * 512), 512 * sizeof (float));
        }, repeats);

        std::cout << "processBlock serving 512-sample blocks: " << juce::String (blockSeconds / memcpySeconds, 2)
                  << " x a memcpy of the block (target <= 1.3), " << allocationsDuringBlocks << " allocations" << std::endl;
        preview.deleteFile();
    }

    return 0;
}
