#include "DrumAudio.h"

#include "analysis/tempo/LteAnalysis.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double audioSeconds = 180.0;
constexpr double rate = 44100.0;

// The loop tempo estimator runs on the caller's thread alone. Target: at least 300x real time.
void lteAnalysis (benchmark::State& state)
{
    static const auto audio = tx5::bench::makeDrumAudio (audioSeconds, rate);
    tx5::bench::SilentLogger silent;
    juce::Logger::setCurrentLogger (&silent);
    for (auto _ : state)
        benchmark::DoNotOptimize (tx5::runLteAnalysis (audio, rate, {}).bpm);
    juce::Logger::setCurrentLogger (nullptr);
    state.counters["xRealTime"] = benchmark::Counter (audioSeconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (lteAnalysis)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
