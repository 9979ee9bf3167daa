/*
 * Times a gate, compressor and limiter chain on 180 s of synthetic stereo drums, once over the
 * whole buffer and once in blocks. Both benchmarks set the same parameters and then prepare the
 * service for 512 samples before timing starts.
 */
#include "audio/PreSliceProcessingService.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
constexpr double rate = 44100.0;
constexpr double lengthSeconds = 180.0;

juce::AudioBuffer<float> makeDrumTrack()
{
    juce::AudioBuffer<float> track (2, (int) (lengthSeconds * rate));
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    for (int i = 0; i < track.getNumSamples(); ++i)
    {
        const auto sinceHit = i % 11025; // a hit every quarter second
        // The decay constant is 2,000 samples, about 45 ms, so a hit has faded to about 0.4 % by
        // the time the next one starts 11,025 samples later.
        const auto value = 0.8f * noise (random) * std::exp (-(float) sinceHit / 2000.0f);
        track.setSample (0, i, value);
        track.setSample (1, i, value * 0.9f);
    }
    return track;
}

tx5::PreSliceParams cleanDrums()
{
    tx5::PreSliceParams p;
    p.gate = { true, -40.0f, 1.0f, 50.0f, 10.0f };
    p.compressor.enabled = true;
    p.compressor.amount = 30.0f;
    p.limiter = { true, -0.3f, 10.0f };
    return p;
}

// The gate, parallel compression and limiter over 180 s of stereo audio; "x_realtime" is audio seconds per second.
void dynamicsChainOffline (benchmark::State& state)
{
    const auto source = makeDrumTrack();
    tx5::PreSliceProcessingService service;
    service.setParams (cleanDrums());
    service.prepare (rate, 512);
    juce::AudioBuffer<float> work;
    for (auto _ : state)
    {
        // Each pass needs unprocessed input, and the pause keeps this copy out of the measured
        // time.
        state.PauseTiming();
        work.makeCopyOf (source);
        state.ResumeTiming();
        service.processBuffer (work, rate, false);
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }
    state.counters["x_realtime"] = benchmark::Counter (lengthSeconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
// Without UseRealTime the rate counter divides by CPU time, not wall time.
BENCHMARK (dynamicsChainOffline)->Unit (benchmark::kMillisecond);

// The same chain in 512-sample realtime blocks.
void dynamicsChainRealtimeBlocks (benchmark::State& state)
{
    auto work = makeDrumTrack();
    tx5::PreSliceProcessingService service;
    service.setParams (cleanDrums());
    service.prepare (rate, 512);
    for (auto _ : state)
    {
        for (int start = 0; start < work.getNumSamples(); start += 512)
        {
            // The block refers to the samples of work without copying them. The 7,938,000 samples
            // do not divide by 512, so std::min cuts the last block to 464.
            juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), 2, start,
                                            std::min (512, work.getNumSamples() - start));
            service.processBuffer (block, rate, true);
        }
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }
    state.counters["x_realtime"] = benchmark::Counter (lengthSeconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (dynamicsChainRealtimeBlocks)->Unit (benchmark::kMillisecond);
} // namespace
