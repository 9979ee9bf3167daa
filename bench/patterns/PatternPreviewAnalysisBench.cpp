#include "../analysis/DrumAudio.h"

#include "patterns/PatternStepAnalysis.h"
#include "patterns/SpectralSlices.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double rate = 44100.0;

/** A stereo loop: a decaying 60 Hz burst on every beat at 120 BPM and a tone between. */
juce::AudioBuffer<float> makeLoop (double seconds)
{
    juce::AudioBuffer<float> loop (2, (int) (rate * seconds));
    const int beat = (int) (rate * 0.5);
    for (int i = 0; i < loop.getNumSamples(); ++i)
    {
        const double t = (double) (i % beat) / rate;
        const double kick = std::exp (-t * 30.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * t);
        const double tone = 0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 3000.0 * i / rate);
        for (int ch = 0; ch < 2; ++ch)
            loop.setSample (ch, i, (float) (0.8 * kick + (i % beat > beat / 2 ? tone : 0.0)));
    }
    return loop;
}

// "Apply to Similar" on a 64-step grid of an 8 s loop whose selected step resembles no other: 63 fingerprints,
// nothing applied. It runs on the message thread (target: under 50 ms).
void applyToSimilarOverSixtyFourSteps (benchmark::State& state)
{
    tx5::bench::SilentLogger silent;
    juce::Logger::setCurrentLogger (&silent);
    auto loop = std::make_shared<juce::AudioBuffer<float>> (makeLoop (8.0));
    loop->clear (0, (int) (rate * 0.1), (int) (rate * 7.9)); // only the first burst remains, all else is silent
    tx5::PatternStepAnalysis analysis (loop, rate, "Loop");
    analysis.setGrid (8.0f, 64);
    std::vector<tx5::PatternCategoryRow> rows (1);
    rows[0].steps.assign (64, 0);
    rows[0].steps[0] = 127;

    // An applied cell would record into the user's real classifier stores: make sure none is similar first.
    analysis.computeFingerprintForStep (0);
    const auto reference = analysis.getFingerprint();
    for (int j = 1; j < 64; ++j)
    {
        analysis.computeFingerprintForStep (j);
        if (tx5::fingerprintDistance (reference, analysis.getFingerprint()) < tx5::PatternStepAnalysis::similarityThreshold)
        {
            state.SkipWithError ("a step resembles the selected one");
            juce::Logger::setCurrentLogger (nullptr);
            return;
        }
    }
    analysis.computeFingerprintForStep (0);
    for (auto _ : state)
        benchmark::DoNotOptimize (analysis.applyToSimilar (rows, 0));
    juce::Logger::setCurrentLogger (nullptr);
}
BENCHMARK (applyToSimilarOverSixtyFourSteps)->Unit (benchmark::kMillisecond);

// The spectral image of an 8 s stereo loop: 256 windowed 2048-point spectra (target: under 50 ms).
void spectralDataOfAnEightSecondLoop (benchmark::State& state)
{
    const auto loop = makeLoop (8.0);
    for (auto _ : state)
        benchmark::DoNotOptimize (tx5::computeSpectralSlices (loop, rate));
}
BENCHMARK (spectralDataOfAnEightSecondLoop)->Unit (benchmark::kMillisecond);
} // namespace
