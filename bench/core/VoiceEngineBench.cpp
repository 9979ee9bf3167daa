#include "core/midi/VoiceEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
// 16 voices at once rendering 512-frame stereo blocks at 44.1 kHz. The budget is 5 % of the block period
// (11.6 ms), so the time per block must stay below 580 us; "BlockShare" is the fraction of the period used
// (printed with SI prefixes: "4m" is 0.4 %, the budget is "50m").
void sixteenVoicesStereoBlock (benchmark::State& state)
{
    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 512;

    auto audio = std::make_shared<juce::AudioBuffer<float>> (2, (int) sampleRate * 4);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio->getNumSamples(); ++i)
            audio->setSample (c, i, 0.1f * std::sin ((float) i * 0.01f * (float) (c + 1)));

    auto sample = std::make_shared<tx5::SlotSample>();
    sample->audio = audio;
    sample->sampleRate = 48000.0; // resampled, so every voice interpolates

    tx5::VoiceEngine engine;
    engine.prepare (sampleRate, blockSize);
    engine.loopGate = true; // voices loop, so all 16 keep playing for the whole run

    for (int note = 0; note < tx5::VoiceEngine::numVoices; ++note)
    {
        auto command = tx5::VoiceEngine::Command::of (tx5::VoiceEngine::CommandType::noteOn);
        command.note = 36 + note;
        command.velocity = 0.5f;
        command.slot = sample;
        engine.post (std::move (command));
    }

    juce::AudioBuffer<float> out (2, blockSize);
    tx5::VoiceEngine::Event event;
    for (auto _ : state)
    {
        out.clear();
        engine.render (juce::AudioSourceChannelInfo (&out, 0, blockSize));
        benchmark::DoNotOptimize (out.getReadPointer (0));
        while (engine.nextEvent (event))
            event = {};
    }

    const auto blockPeriod = (double) blockSize / sampleRate;
    state.counters["BlockShare"] = benchmark::Counter ((double) state.iterations() * blockPeriod,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (sixteenVoicesStereoBlock)->Unit (benchmark::kMicrosecond);
} // namespace
