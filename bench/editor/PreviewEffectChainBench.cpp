#include "editor/EditorTrace.h"
#include "editor/PreviewEffectChain.h"

#include <benchmark/benchmark.h>

namespace
{
// The effects whose prepare sizes lines, tables or oversamplers.
constexpr const char* heavyTypes[] = { "delay", "reverb", "chorus", "flanger", "phaser", "pitch_shift", "limiter", "eq6" };

// One parameter change with eight heavy effects in the chain: the message thread builds and prepares the audio
// thread's copy (a drag sends one per step, so target well under a 60 Hz frame, 16 ms).
void previewChainParameterChange (benchmark::State& state)
{
    tx5::tx4juce::ScopedTraceSink quiet ([] (const std::string&) {});
    tx5::tx4juce::PreviewEffectChain chain;
    chain.setSampleRate (48000.0);
    chain.prepare (512, 2);
    for (const auto* type : heavyTypes)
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
