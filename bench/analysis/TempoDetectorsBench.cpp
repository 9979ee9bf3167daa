/*
 * Times two tempo detectors, first each alone and then back to back, on one shared 180 s drum
 * loop. The log is silenced around each timed loop, and throughput is reported as a multiple of
 * real time.
 */
#include "DrumAudio.h"

#include "analysis/tempo/DWTTempoDetector.h"
#include "analysis/tempo/IOITempoDetector.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double audioSeconds = 180.0;
constexpr double rate = 44100.0;

const juce::AudioBuffer<float>& drumAudio()
{
    // Built on the first call and then shared by the three benchmarks; they call this before their
    // timed loops, so building it is not measured.
    static const auto audio = tx5::bench::makeDrumAudio (audioSeconds, rate);
    return audio;
}

// "xRealTime": seconds of audio analysed per second of wall time.
void reportRealTime (benchmark::State& state)
{
    state.counters["xRealTime"] = benchmark::Counter (audioSeconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}

void dwtDetector (benchmark::State& state)
{
    tx5::bench::SilentLogger silent;
    juce::Logger::setCurrentLogger (&silent);
    const auto& audio = drumAudio();
    for (auto _ : state)
        benchmark::DoNotOptimize (tx5::DWTTempoDetector().detect (audio, rate, {}).bpm);
    // The logger is a local of this function, so the global pointer must be cleared before it goes
    // out of scope.
    juce::Logger::setCurrentLogger (nullptr);
    reportRealTime (state);
}
BENCHMARK (dwtDetector)->Unit (benchmark::kMillisecond)->UseRealTime();

void ioiDetector (benchmark::State& state)
{
    tx5::bench::SilentLogger silent;
    juce::Logger::setCurrentLogger (&silent);
    const auto& audio = drumAudio();
    for (auto _ : state)
        benchmark::DoNotOptimize (tx5::IOITempoDetector::detect (audio.getReadPointer (0), audio.getNumSamples(), rate).bpm);
    juce::Logger::setCurrentLogger (nullptr);
    reportRealTime (state);
}
BENCHMARK (ioiDetector)->Unit (benchmark::kMillisecond)->UseRealTime();

// Both detectors one after the other on one core; the target is at least 250x real time.
void dwtAndIoiDetectorsOnOneCore (benchmark::State& state)
{
    tx5::bench::SilentLogger silent;
    juce::Logger::setCurrentLogger (&silent);
    const auto& audio = drumAudio();
    for (auto _ : state)
    {
        // An iteration counts its 180 s once although two detectors read it, so the rate is that
        // of the pair: the 250x target allows 0.72 s for both.
        benchmark::DoNotOptimize (tx5::DWTTempoDetector().detect (audio, rate, {}).bpm);
        benchmark::DoNotOptimize (tx5::IOITempoDetector::detect (audio.getReadPointer (0), audio.getNumSamples(), rate).bpm);
    }
    juce::Logger::setCurrentLogger (nullptr);
    reportRealTime (state);
}
BENCHMARK (dwtAndIoiDetectorsOnOneCore)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
