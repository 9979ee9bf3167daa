/*
 * Times how long a preview cache takes to load 100 half-second WAV files from disk. The files are
 * written once to a temporary folder; each iteration then queues them on a new cache and waits
 * until they have arrived.
 */
#include "audio/SamplePreviewCache.h"
#include "core/AudioFiles.h"
#include "core/AudioFormats.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int oneShotCount = 100;
constexpr double oneShotSeconds = 0.5;
constexpr double rate = 44100.0;

juce::Array<juce::File> writeOneShots (const juce::File& folder)
{
    juce::Array<juce::File> files;
    juce::AudioBuffer<float> hit (2, (int) (oneShotSeconds * rate));
    for (int i = 0; i < hit.getNumSamples(); ++i)
    {
        const auto value = std::sin ((float) i * 0.05f) * std::exp (-(float) i / 4000.0f);
        hit.setSample (0, i, value);
        hit.setSample (1, i, value);
    }

    for (int n = 0; n < oneShotCount; ++n)
    {
        const auto file = folder.getChildFile ("hit_" + juce::String (n) + ".wav");
        tx5::writeWavFile (file, hit, rate, 16);
        files.add (file);
    }
    return files;
}

// Decoding and caching 100 one-shot WAVs through the loader thread; "x_realtime" is audio seconds per second.
void decodeAndCacheOneShots (benchmark::State& state)
{
    const auto folder = juce::File::createTempFile ("tx5_bench_oneshots");
    folder.createDirectory();
    const auto files = writeOneShots (folder);

    juce::AudioFormatManager formats;
    tx5::registerBasicFormats (formats);
    for (auto _ : state)
    {
        // A cache local to the iteration keeps its entries from carrying over to the next.
        tx5::SamplePreviewCache cache (formats, {});
        cache.queuePreload (files, false);
        // The wait ends only when 100 entries are present at once, so each file must decode and
        // the cache must have room for the full set.
        while (cache.getNumEntries() < oneShotCount)
            juce::Thread::sleep (1);
    }
    state.counters["x_realtime"] = benchmark::Counter (oneShotCount * oneShotSeconds * (double) state.iterations(),
                                                       benchmark::Counter::kIsRate);
    folder.deleteRecursively();
}
// Wall time is needed here: this thread mostly sleeps while the loader thread works, so its CPU
// time would leave the decoding out.
BENCHMARK (decodeAndCacheOneShots)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
