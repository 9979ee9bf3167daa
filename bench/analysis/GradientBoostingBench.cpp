#include "DrumAudio.h"

#include "analysis/classify/GradientBoostingModel.h"

#include <benchmark/benchmark.h>

namespace
{
// Seven overlapping classes over all 13 features, continuous values (few repeats, the costly case).
std::vector<tx5::TrainingSample> makeSamples (int count)
{
    juce::Random random (7);
    std::vector<tx5::TrainingSample> samples ((size_t) count);
    for (auto& sample : samples)
    {
        sample.label = random.nextInt (7);
        for (int f = 0; f < tx5::DrumFeatures::numFeatures; ++f)
            sample.features.set (f, (float) sample.label * (float) (f + 1) + random.nextFloat() * 20.0f);
    }
    return samples;
}

// Targets: 2,000 samples under 1 s and 10,000 under 5 s on one core.
void trainModel (benchmark::State& state)
{
    tx5::bench::SilentLogger silent;
    juce::Logger::setCurrentLogger (&silent);
    const auto samples = makeSamples ((int) state.range (0));
    for (auto _ : state)
    {
        tx5::GradientBoostingModel model;
        benchmark::DoNotOptimize (model.train (samples));
    }
    juce::Logger::setCurrentLogger (nullptr);
}
BENCHMARK (trainModel)->Arg (2000)->Arg (10000)->Unit (benchmark::kMillisecond)->Iterations (1);
} // namespace
