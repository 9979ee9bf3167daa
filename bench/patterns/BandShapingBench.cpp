#include "../analysis/DrumAudio.h"

#include "patterns/BandProcessor.h"
#include "patterns/SpectralBandAnalysis.h"
#include "patterns/SpectralSeparator.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 44100.0;

// Every slider step and drag step in the spectral separate dialog re-renders all five bands of the loop on the
// message thread, with every shaping setting on: a 16 s stereo loop must take well under 40 ms.
void reRenderFiveBands (benchmark::State& state)
{
    tx5::bench::SilentLogger silent;
    juce::Logger::setCurrentLogger (&silent);
    const auto loop = tx5::bench::makeDrumAudio (16.0, rate);
    tx5::SpectralSeparator separator;
    const auto bands = separator.separate (loop, rate, {});
    const std::array<float, 4> crossovers { 150.0f, 500.0f, 2000.0f, 6000.0f };
    tx5::BandProcessor processor;
    tx5::BandProcessor::BandSettings settings;
    settings.lowCut = 0.2f;
    settings.highCut = 0.2f;
    settings.floorEnabled = true;
    settings.floor = 0.01f;
    settings.ceilEnabled = true;
    settings.ceil = 0.9f;
    settings.transientBoostDb = 12.0f;
    for (auto _ : state)
        for (int b = 0; b < tx5::SpectralSeparator::numBands; ++b)
        {
            const auto [low, high] = tx5::bandEdges (b, crossovers, rate);
            const auto display = processor.processBand (bands.bands[(size_t) b], rate, low, high, settings);
            benchmark::DoNotOptimize (display.getReadPointer (0));
        }
    juce::Logger::setCurrentLogger (nullptr);
}
BENCHMARK (reRenderFiveBands)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
