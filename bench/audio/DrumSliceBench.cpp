#include "audio/DrumSliceService.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr double lengthSeconds = 180.0;

/** A stereo drum loop at 120 BPM: kicks on the beats, noise snares on 2 and 4, hats on eighths. */
juce::AudioBuffer<float> makeDrumTrack()
{
    const auto numSamples = (int) (lengthSeconds * sampleRate);
    juce::AudioBuffer<float> track (2, numSamples);
    track.clear();
    juce::Random random (99);
    const auto eighth = (int) (0.25 * sampleRate);
    for (int start = 0, step = 0; start < numSamples; start += eighth, ++step)
    {
        const bool kick = step % 2 == 0;
        const bool snare = step % 4 == 2;
        for (int i = 0; i < (int) (0.2 * sampleRate) && start + i < numSamples; ++i)
        {
            const auto t = i / sampleRate;
            auto value = 0.15f * (float) std::exp (-t * 60.0) * (random.nextFloat() * 2.0f - 1.0f);
            if (kick)
                value += (float) (0.7 * std::exp (-t * 25.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * t));
            if (snare)
                value += 0.5f * (float) std::exp (-t * 20.0) * (random.nextFloat() * 2.0f - 1.0f);
            track.addSample (0, start + i, value);
            track.addSample (1, start + i, value * 0.9f);
        }
    }
    return track;
}

// Onset detection plus supervision of three minutes of stereo drums, mixed to mono as the slice job does.
void detectAndSuperviseOnsets (benchmark::State& state)
{
    const auto track = makeDrumTrack();
    juce::AudioBuffer<float> mono (1, track.getNumSamples());
    mono.clear();
    mono.addFrom (0, 0, track, 0, 0, track.getNumSamples(), 0.5f);
    mono.addFrom (0, 0, track, 1, 0, track.getNumSamples(), 0.5f);

    const tx5::DrumSliceOptions options;
    size_t onsetCount = 0;
    for (auto _ : state)
    {
        tx5::DrumSliceService service;
        const auto onsets = service.detectOnsets (mono, sampleRate, options);
        const auto supervised = service.superviseOnsets (mono, sampleRate, onsets, options);
        onsetCount = (size_t) supervised.size();
        benchmark::DoNotOptimize (supervised.getRawDataPointer());
    }
    state.counters["onsets"] = (double) onsetCount;
    // Seconds of audio per second of work: the multiple of real time.
    state.counters["x_realtime"] = benchmark::Counter (lengthSeconds * (double) state.iterations(),
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK (detectAndSuperviseOnsets)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
