#include "DrumAudio.h"

#include "analysis/tempo/TempoCache.h"

#include <benchmark/benchmark.h>

namespace
{
// The cache key of a three-minute stereo song: it hashes all of channel 0 on the requesting thread.
void tempoCacheKeyOfThreeMinutes (benchmark::State& state)
{
    static const auto audio = tx5::bench::makeDrumAudio (180.0);
    for (auto _ : state)
        benchmark::DoNotOptimize (tx5::TempoCache::makeKey (audio, 44100.0));
}
BENCHMARK (tempoCacheKeyOfThreeMinutes)->Unit (benchmark::kMillisecond);
} // namespace
