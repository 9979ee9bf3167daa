#include "pages/smode/StemSpectralColours.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr double seconds = 180.0;

// A stereo stem of a bass tone under noise bursts, 180 s long.
const juce::AudioBuffer<float>& stem()
{
    static const juce::AudioBuffer<float> audio = []
    {
        juce::AudioBuffer<float> buffer (2, (int) (rate * seconds));
        juce::Random random (7);
        for (int c = 0; c < 2; ++c)
        {
            auto* data = buffer.getWritePointer (c);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const double t = i / rate;
                const float burst = std::fmod (t, 0.5) < 0.05 ? random.nextFloat() - 0.5f : 0.0f;
                data[i] = 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * 55.0 * t) + burst;
            }
        }
        return buffer;
    }();
    return audio;
}

// Colours of one stem, as a multiple of real time (target: 100x or more).
void stemColoursOfOneStem (benchmark::State& state)
{
    const auto& audio = stem();
    for (auto _ : state)
        benchmark::DoNotOptimize (tx5::analyseStemColours (audio, rate));
    state.counters["x_realtime"] = benchmark::Counter (seconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (stemColoursOfOneStem)->Unit (benchmark::kMillisecond)->UseRealTime();

// Four stems at once, as when stems arrive: real time per stem.
void stemColoursOfFourStemsAtOnce (benchmark::State& state)
{
    const auto& audio = stem();
    for (auto _ : state)
    {
        std::vector<std::thread> workers;
        for (int i = 0; i < 4; ++i)
            workers.emplace_back ([&audio] { benchmark::DoNotOptimize (tx5::analyseStemColours (audio, rate)); });
        for (auto& w : workers)
            w.join();
    }
    state.counters["x_realtime"] = benchmark::Counter (seconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (stemColoursOfFourStemsAtOnce)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
