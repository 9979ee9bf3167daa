#include "../analysis/DrumAudio.h"

#include "patterns/PatternPreviewEngine.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int blockSize = 512;

void renderBlocksOfSixteenVoices (benchmark::State& state)
{
    tx5::PatternSet set;
    set.categoryPatterns[tx5::DrumCategory::Kick].steps.assign (16, 1);
    tx5::PatternPreviewEngine engine { nullptr };
    engine.prepareToPlay (blockSize, 48000.0); // interpolating, not stepping sample by sample
    engine.setPatternSet (&set);
    engine.start();
    engine.stopTimer(); // the benchmark triggers the voices itself

    juce::AudioBuffer<float> out (2, blockSize);
    const auto render = [&] {
        engine.audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), 2, blockSize, {});
    };
    const auto retrigger = [&] {
        do
            render();
        while (out.getMagnitude (0, blockSize) > 0.0f);
        for (int v = 0; v < tx5::PatternPreviewEngine::numVoices; ++v)
            engine.triggerStep (0);
    };

    retrigger();
    int blocks = 0;
    for (auto _ : state)
    {
        render();
        benchmark::DoNotOptimize (out.getReadPointer (0));
        if (++blocks == 16) // the General MIDI kick lasts about 21 blocks
        {
            state.PauseTiming();
            retrigger();
            blocks = 0;
            state.ResumeTiming();
        }
    }
    engine.stop();
}

// One 512-frame stereo block with all sixteen preview voices sounding: the engine's worst case on the audio
// thread. A block at 44.1 kHz lasts 11.6 ms (target: under 1 %, 116 us).
void renderSixteenVoices (benchmark::State& state)
{
    tx5::bench::SilentLogger silent;
    juce::Logger::setCurrentLogger (&silent);
    renderBlocksOfSixteenVoices (state); // the engine logs until it is gone
    juce::Logger::setCurrentLogger (nullptr);
}
BENCHMARK (renderSixteenVoices)->Unit (benchmark::kMicrosecond);
} // namespace
