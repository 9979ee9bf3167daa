#include "editor/EditorTrace.h"
#include "editor/effects/DynamicEffectsProcessor.h"

#include "../analysis/DrumAudio.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 44100.0;
constexpr double lengthSeconds = 10.0;
constexpr int blockSize = 512;

// The chain's audio-thread form with every effect built so far enabled, in 512-sample stereo blocks;
// "x_realtime" is audio seconds per second (target 30).
void effectsChainRealtimeBlocks (benchmark::State& state)
{
    tx5::tx4juce::ScopedTraceSink quiet ([] (const std::string&) {});
    tx5::tx4juce::DynamicEffectsProcessor chain;
    chain.prepare ({ rate, (juce::uint32) blockSize, 2 });
    const std::pair<const char*, std::vector<std::pair<const char*, float>>> effects[] = {
        { "compressor", { { "threshold", -24.0f } } },
        { "limiter", { { "ceiling", -3.0f } } },
        { "noise_gate", { { "threshold", 0.05f } } },
        { "eq", { { "low_gain", 6.0f }, { "high_gain", -3.0f } } },
        { "eq6", { { "mid1_gain", 9.0f }, { "high_mid_gain", -6.0f } } },
        { "highpass_filter", { { "cutoff", 60.0f } } },
        { "lowpass_filter", { { "cutoff", 12000.0f } } },
        { "chorus", { { "mix", 0.4f } } },
        { "flanger", { { "feedback", 0.5f } } },
        { "phaser", { { "rate", 0.5f } } },
        { "tremolo", { { "depth", 0.8f } } },
        { "delay", { { "feedback", 0.5f } } },
        { "reverb", { { "room_size", 0.8f } } },
    };
    for (const auto& [type, parameters] : effects)
    {
        chain.addEffect (type, type);
        for (const auto& [id, value] : parameters)
            chain.setEffectParameter (type, id, value);
        chain.setEffectEnabled (type, true);
    }

    const auto source = tx5::bench::makeDrumAudio (lengthSeconds, rate);
    juce::AudioBuffer<float> work;
    for (auto _ : state)
    {
        state.PauseTiming();
        work.makeCopyOf (source);
        state.ResumeTiming();
        for (int start = 0; start + blockSize <= work.getNumSamples(); start += blockSize)
        {
            juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), 2, start, blockSize);
            chain.processRealtime (block);
        }
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }
    state.counters["x_realtime"] = benchmark::Counter (lengthSeconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (effectsChainRealtimeBlocks)->Unit (benchmark::kMillisecond);
} // namespace
