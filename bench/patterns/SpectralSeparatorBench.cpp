#include "../analysis/DrumAudio.h"

#include "patterns/SpectralSeparator.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 44100.0;
constexpr double loopSeconds = 16.0;

// The spectral separate dialog caches a loop's spectrum when it opens: a 16 s stereo loop. The cache takes
// about 2.8 MB per second of stereo audio ("cacheMBPerSecond").
void cacheLoopSpectrum (benchmark::State& state)
{
    tx5::bench::SilentLogger silent;
    juce::Logger::setCurrentLogger (&silent);
    const auto loop = tx5::bench::makeDrumAudio (loopSeconds, rate);
    tx5::SpectralSeparator separator;
    for (auto _ : state)
    {
        separator.clearCache();
        benchmark::DoNotOptimize (separator.cacheSpectrum (loop, rate));
    }
    state.counters["cacheMBPerSecond"] = (double) separator.getCacheBytes() / 1.0e6 / loopSeconds;
    juce::Logger::setCurrentLogger (nullptr);
}
BENCHMARK (cacheLoopSpectrum)->Unit (benchmark::kMillisecond)->UseRealTime();

// Moving a crossover re-splits the cached loop into five bands at once (target: at least 50 times real time,
// "realTimeFactor" = seconds of loop split per second).
void resplitFromCache (benchmark::State& state)
{
    tx5::bench::SilentLogger silent;
    juce::Logger::setCurrentLogger (&silent);
    const auto loop = tx5::bench::makeDrumAudio (loopSeconds, rate);
    tx5::SpectralSeparator separator;
    separator.cacheSpectrum (loop, rate);
    tx5::SpectralSeparator::Crossovers crossovers;
    for (auto _ : state)
    {
        crossovers.midLowToMid = crossovers.midLowToMid == 500.0f ? 520.0f : 500.0f;
        const auto result = separator.separateFromCache (crossovers);
        benchmark::DoNotOptimize (result.bands[0].getReadPointer (0));
    }
    state.counters["realTimeFactor"] = benchmark::Counter (loopSeconds * (double) state.iterations(), benchmark::Counter::kIsRate);
    juce::Logger::setCurrentLogger (nullptr);
}
BENCHMARK (resplitFromCache)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
