#include "DrumAudio.h"

#include "analysis/tempo/HybridTempoDetection.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double audioSeconds = 180.0;
constexpr double rate = 44100.0;

// The whole hybrid detection without the neural stage; its two detector tasks run on their own threads,
// so the real time is what a caller waits. Target: at least 200x real time.
void hybridTempoDetection (benchmark::State& state)
{
    static const auto audio = tx5::bench::makeDrumAudio (audioSeconds, rate);
    tx5::bench::SilentLogger silent;
    juce::Logger::setCurrentLogger (&silent);
    for (auto _ : state)
        benchmark::DoNotOptimize (
            tx5::HybridTempoDetection::run (audio.getReadPointer (0), audio.getNumSamples(), rate, nullptr).bpm);
    juce::Logger::setCurrentLogger (nullptr);
    state.counters["xRealTime"] = benchmark::Counter (audioSeconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (hybridTempoDetection)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
