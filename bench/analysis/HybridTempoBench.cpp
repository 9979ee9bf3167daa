#include "DrumAudio.h"

#include "analysis/tempo/HybridTempoDetection.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 44100.0;

// The whole hybrid detection without the neural stage; its two detector tasks run on their own threads,
// so the real time is what a caller waits. Target: at least 200x real time.
// On this drum loop the wavelet detector hears half the tempo, so the early exit does not fire and the
// loop tempo estimator runs: on a 30 s window of the 180 s, and on all of the 50 s.
void hybridTempoDetection (benchmark::State& state)
{
    const auto audioSeconds = (double) state.range (0);
    const auto audio = tx5::bench::makeDrumAudio (audioSeconds, rate);
    tx5::bench::SilentLogger silent;
    juce::Logger::setCurrentLogger (&silent);
    juce::String source;
    for (auto _ : state)
    {
        const auto result = tx5::HybridTempoDetection::run (audio.getReadPointer (0), audio.getNumSamples(), rate, nullptr);
        source = result.detectorSource;
        benchmark::DoNotOptimize (result.bpm);
    }
    juce::Logger::setCurrentLogger (nullptr);
    if (source.contains ("early-exit"))
        state.SkipWithError ("the early exit fired: the loop tempo estimator was not measured");
    state.counters["xRealTime"] = benchmark::Counter (audioSeconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (hybridTempoDetection)->Arg (180)->Arg (50)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
