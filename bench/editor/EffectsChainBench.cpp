#include "editor/EditorTrace.h"
#include "editor/effects/DynamicEffectsProcessor.h"

#include "../analysis/DrumAudio.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 44100.0;
constexpr double lengthSeconds = 10.0;
constexpr int blockSize = 512;

// The factory's twenty type ids in its order.
constexpr const char* effectTypes[] = { "compressor", "eq",         "eq6",      "limiter",  "delay",
                                        "reverb",     "chorus",     "flanger",  "phaser",   "bitcrusher",
                                        "voviri",     "distortion", "tremolo",  "pitch_shift", "stutter",
                                        "tapestop",   "reverse",    "noise_gate", "highpass_filter", "lowpass_filter" };

/** Adds every type at its defaults, enabled. */
void addEffects (tx5::tx4juce::DynamicEffectsProcessor& chain)
{
    for (const auto* type : effectTypes)
    {
        const juce::String id (type);
        chain.addEffect (id, id);
        chain.setEffectEnabled (id, true);
    }
}

/** Times `render` over fresh copies of a 10 s stereo drum loop through a chain of every effect at its
    defaults; "x_realtime" is input audio seconds per second. */
template <typename Render>
void timeChain (benchmark::State& state, Render render)
{
    tx5::tx4juce::ScopedTraceSink quiet ([] (const std::string&) {});
    tx5::tx4juce::DynamicEffectsProcessor chain;
    chain.prepare ({ rate, (juce::uint32) blockSize, 2 });
    addEffects (chain);

    const auto source = tx5::bench::makeDrumAudio (lengthSeconds, rate);
    juce::AudioBuffer<float> work;
    for (auto _ : state)
    {
        state.PauseTiming();
        work.makeCopyOf (source);
        state.ResumeTiming();
        render (chain, work);
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }
    state.counters["x_realtime"] = benchmark::Counter (lengthSeconds * (double) state.iterations(),
                                                       benchmark::Counter::kIsRate);
}

// The whole-sample render the wave editor redraws and applies; the delay and the reverb append their tails
// (target 10).
void effectsChainWholeSampleRender (benchmark::State& state)
{
    timeChain (state, [] (auto& chain, auto& work) { chain.process (work); });
}
BENCHMARK (effectsChainWholeSampleRender)->Unit (benchmark::kMillisecond);

// The audio-thread form with every effect, the delay's line and the reverb included, in 512-sample stereo
// blocks (target 10).
void effectsChainRealtimeBlocks (benchmark::State& state)
{
    timeChain (state,
               [] (auto& chain, auto& work)
               {
                   for (int start = 0; start + blockSize <= work.getNumSamples(); start += blockSize)
                   {
                       juce::AudioBuffer<float> block (work.getArrayOfWritePointers(), 2, start, blockSize);
                       chain.processRealtime (block);
                   }
               });
}
BENCHMARK (effectsChainRealtimeBlocks)->Unit (benchmark::kMillisecond);
} // namespace
