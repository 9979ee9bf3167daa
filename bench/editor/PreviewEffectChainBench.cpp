#include "editor/EditorTrace.h"
#include "editor/PreviewEffectChain.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr const char* effectTypes[] = { "compressor", "eq",         "eq6",      "limiter",  "delay",
                                        "reverb",     "chorus",     "flanger",  "phaser",   "bitcrusher",
                                        "voviri",     "distortion", "tremolo",  "pitch_shift", "stutter",
                                        "tapestop",   "reverse",    "noise_gate", "highpass_filter", "lowpass_filter" };

// One parameter change with every effect in the chain: the message thread builds and prepares the audio
// thread's copy (a drag sends one per step, so target well under a 60 Hz frame, 16 ms).
void previewChainParameterChange (benchmark::State& state)
{
    tx5::tx4juce::ScopedTraceSink quiet ([] (const std::string&) {});
    tx5::tx4juce::PreviewEffectChain chain;
    chain.prepare ({ 48000.0, 512, 2 });
    for (const auto* type : effectTypes)
    {
        chain.addEffect (type, type);
        chain.setEffectEnabled (type, true);
    }

    auto value = 0.0f;
    for (auto _ : state)
    {
        chain.setEffectParameter ("reverb", "room_size", value);
        value = value > 0.9f ? 0.0f : value + 0.01f;
        chain.collectGarbage();
    }
}
BENCHMARK (previewChainParameterChange)->Unit (benchmark::kMillisecond);
} // namespace
