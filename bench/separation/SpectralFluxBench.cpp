#include "separation/SpectralFluxDetector.h"

#include <juce_core/juce_core.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr double lengthSeconds = 180.0;

/** A mono drum stem: a decaying noise hit every eighth note at 120 BPM, accented on the beats, over a low floor. */
std::vector<float> makeStem()
{
    std::vector<float> stem ((size_t) (lengthSeconds * sampleRate), 0.0f);
    juce::Random random (42);
    for (auto& sample : stem)
        sample = 0.002f * (random.nextFloat() * 2.0f - 1.0f);
    const auto eighth = (size_t) (0.25 * sampleRate);
    const auto hitLength = (size_t) (0.04 * sampleRate);
    for (size_t start = 0, step = 0; start < stem.size(); start += eighth, ++step)
    {
        const auto gain = step % 2 == 0 ? 0.8f : 0.4f;
        for (size_t i = 0; i < hitLength && start + i < stem.size(); ++i)
        {
            const auto envelope = std::exp (-4.0f * (float) i / (float) hitLength);
            stem[start + i] += gain * envelope * (random.nextFloat() * 2.0f - 1.0f);
        }
    }
    return stem;
}

// The S-Mode page runs this on every stem while the user waits.
void detectSpectralFluxOnsets (benchmark::State& state)
{
    const auto stem = makeStem();
    const tx5::SpectralFluxDetector detector;
    size_t onsetCount = 0;
    for (auto _ : state)
    {
        const auto onsets = detector.detect (stem.data(), (int) stem.size(), sampleRate);
        onsetCount = onsets.size();
        benchmark::DoNotOptimize (onsets.data());
    }
    state.counters["onsets"] = (double) onsetCount;
    // Seconds of audio per second of work: the multiple of real time.
    state.counters["x_realtime"] = benchmark::Counter (lengthSeconds * (double) state.iterations(),
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK (detectSpectralFluxOnsets)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
