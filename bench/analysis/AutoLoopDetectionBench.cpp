#include "DrumAudio.h"

#include "analysis/tempo/BeatAnalysisService.h"
#include "analysis/tempo/LteAnalysis.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double audioSeconds = 180.0;
constexpr double rate = 44100.0;

// Runs on the message thread after every analysis with an onset function. Target: at least 2000x real time
// (under 90 ms for 180 s).
void detectLoopsFromOdf (benchmark::State& state)
{
    static const auto audio = tx5::bench::makeDrumAudio (audioSeconds, rate);
    tx5::bench::SilentLogger silent;
    juce::Logger::setCurrentLogger (&silent);
    static const auto tempo = []
    {
        const auto lte = tx5::runLteAnalysis (audio, rate, {});
        tx5::BPMResult result;
        result.odf = lte.odf;
        result.odfFrameRate = lte.odfFrameRate;
        result.dwtBPM = 124.0f;
        return result;
    }();
    for (auto _ : state)
        benchmark::DoNotOptimize (tx5::BeatAnalysisService::detectLoopsFromODF (tempo, audio, rate, 4).loops.size());
    juce::Logger::setCurrentLogger (nullptr);
    state.counters["xRealTime"] = benchmark::Counter (audioSeconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (detectLoopsFromOdf)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
