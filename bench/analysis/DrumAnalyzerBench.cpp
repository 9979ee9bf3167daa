/*
 * Times drum analysis and feature extraction together on 1,000 synthetic one-shots. The shots are
 * built before the timed loop from a fixed seed, so each run works on the same lengths, pitches
 * and noise shares.
 */
#include "DrumAudio.h"

#include "analysis/classify/DrumAnalyzer.h"
#include "analysis/classify/FeatureExtractor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
// One-shots of 0.1 to 0.6 s: decaying tones from 40 Hz to 8 kHz with some noise mixed in.
std::vector<juce::AudioBuffer<float>> makeOneShots (int count)
{
    std::vector<juce::AudioBuffer<float>> shots;
    juce::Random random (42);
    for (int s = 0; s < count; ++s)
    {
        const auto length = (int) (44100.0 * (0.1 + 0.5 * random.nextDouble()));
        // The exponent spreads pitches evenly over octaves instead of hertz: a draw of 0 gives 40
        // Hz, 0.5 gives about 566 Hz, and draws near 1 approach 8 kHz.
        const auto frequency = 40.0 * std::pow (200.0, random.nextDouble());
        const auto noise = random.nextFloat();
        juce::AudioBuffer<float> shot (1, length);
        for (int i = 0; i < length; ++i)
        {
            const auto t = i / 44100.0;
            const auto tone = std::sin (juce::MathConstants<double>::twoPi * frequency * t);
            const auto hiss = random.nextFloat() * 2.0f - 1.0f;
            // The noise share crossfades tone and hiss, so their weights sum to 1 and the sample
            // stays within -1 to 1.
            shot.setSample (0, i, (float) (std::exp (-t * 12.0) * ((1.0f - noise) * tone + noise * hiss)));
        }
        shots.push_back (std::move (shot));
    }
    return shots;
}

// Target: the analyser and the 13 features of 1,000 one-shots in under 2 s on one core.
void analyseThousandOneShots (benchmark::State& state)
{
    tx5::bench::SilentLogger silent;
    juce::Logger::setCurrentLogger (&silent);
    const auto shots = makeOneShots (1000);
    const tx5::DrumAnalyzer analyzer;
    const tx5::FeatureExtractor extractor;
    for (auto _ : state)
    {
        for (const auto& shot : shots)
        {
            benchmark::DoNotOptimize (analyzer.analyze (shot, 44100.0));
            benchmark::DoNotOptimize (extractor.extract (shot, 44100.0));
        }
    }
    juce::Logger::setCurrentLogger (nullptr);
}
// One iteration covers the full set, so the time per iteration compares directly with the 2 s
// target.
BENCHMARK (analyseThousandOneShots)->Unit (benchmark::kMillisecond)->Iterations (2);
} // namespace
