#include "../analysis/DrumAudio.h"

#include "patterns/MultiBandExtractor.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 44100.0;

// The browser extracts a loop's pattern on the message thread: a 16 s stereo loop, tempo estimated and known
// (target: under 200 ms each).
void extractPattern (benchmark::State& state)
{
    tx5::bench::SilentLogger silent;
    juce::Logger::setCurrentLogger (&silent);
    const auto loop = tx5::bench::makeDrumAudio (16.0, rate);
    tx5::MultiBandExtractor::Config config;
    config.knownBpm = (float) state.range (0);
    int hits = 0;
    for (auto _ : state)
    {
        const auto result = tx5::MultiBandExtractor().extract (loop, rate, config);
        hits = result.totalHits;
        benchmark::DoNotOptimize (result.bpm);
    }
    juce::Logger::setCurrentLogger (nullptr);
    state.counters["hits"] = hits;
}
BENCHMARK (extractPattern)->ArgName ("knownBpm")->Arg (0)->Arg (124)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
