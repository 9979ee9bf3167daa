/*
 * Tests onset detection from spectral flux, both as a whole and stage by stage. Audio becomes one
 * flux value per frame, the flux gets a moving median threshold, frames standing above it become
 * peaks, and each peak is moved back to a quieter spot before onsets that follow too closely are
 * dropped. The whole-detector tests use synthetic clicks and noise hits at known times, while the
 * stage tests compare against hand-worked values or a slow reference calculation. Random signals
 * use fixed seeds, so each run sees the same input.
 */
#include "separation/SpectralFluxDetector.h"

#include "support/AudioFixtures.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace tx5
{
namespace
{

using Onsets = std::vector<std::int64_t>;

// Only the first channel is analysed, so the buffer needs at least one.
Onsets detectIn (const juce::AudioBuffer<float>& buffer, double sampleRate,
                 const SpectralFluxDetector& detector = SpectralFluxDetector())
{
    return detector.detect (buffer.getReadPointer (0), buffer.getNumSamples(), sampleRate);
}

TEST (SpectralFluxDetectorConfig, Defaults)
{
    const SpectralFluxDetector::Config config;
    EXPECT_EQ (config.fftOrder, 10);
    EXPECT_EQ (config.hopSize, 512);
    EXPECT_FLOAT_EQ (config.thresholdFactor, 1.5f);
    EXPECT_EQ (config.medianWindow, 11);
    EXPECT_EQ (config.backtrackSamples, 256);
    EXPECT_DOUBLE_EQ (config.minSpacingSeconds, 0.05);
}

// The shortest usable input is one full frame, 1024 samples at the default order 10. A null
// pointer or 1023 samples must return before any stage runs, which the empty log shows.
TEST (SpectralFluxDetectorInput, TooShortNullOrSilentGivesNoOnsets)
{
    const SpectralFluxDetector detector;
    const auto clicks = test::makeClicks ({ 0.005, 0.012 }, 44100.0, 0.1);
    test::LogCapture log;

    EXPECT_TRUE (detector.detect (nullptr, 4096, 44100.0).empty());
    EXPECT_TRUE (detector.detect (clicks.getReadPointer (0), 1023, 44100.0).empty());
    EXPECT_TRUE (log.lines().isEmpty()) << "nothing is logged before the input is long enough";

    // One frame gives one flux value. A peak needs a neighbour on both sides, so nothing can be
    // found even though both clicks, near samples 220 and 529, lie inside the frame.
    EXPECT_TRUE (detector.detect (clicks.getReadPointer (0), 1024, 44100.0).empty());
    EXPECT_TRUE (log.contains ("[SpectralFluxDetector]   samples=1024 sr=44100"));
    EXPECT_TRUE (log.contains ("[SpectralFluxDetector]   Stage 1: 1 flux frames computed"));
    EXPECT_TRUE (log.contains ("[SpectralFluxDetector]   Stage 3: 0 raw peaks detected"));
    // With no raw peaks the detector stops after stage 3, so the log has no stage 4 line.
    EXPECT_FALSE (log.contains ("Stage 4"));

    for (const auto rate : { 44100.0, 48000.0 })
    {
        log.clear();
        EXPECT_TRUE (detectIn (test::makeSilence (1, (int) (2 * rate)), rate).empty());
        EXPECT_TRUE (log.contains ("Stage 3: 0 raw peaks detected"));
    }
}

// The first frame has no predecessor and is compared with silence, so a hit at sample 0 puts the
// highest flux in frame 0. That frame has no left neighbour and therefore cannot be a peak.
TEST (SpectralFluxDetectorInput, AHitAtTheFirstSampleIsNeverReported)
{
    const auto hit = test::makeClicks ({ 0.0 }, 44100.0, 1.0, 1, 0.9f, 64);
    const auto flux = SpectralFluxDetector().computeFlux (hit.getReadPointer (0), hit.getNumSamples());
    ASSERT_GT (flux.size(), 2u);
    EXPECT_EQ (std::max_element (flux.begin(), flux.end()) - flux.begin(), 0);
    EXPECT_TRUE (detectIn (hit, 44100.0).empty());
}

struct TrainCase
{
    double sampleRate;
    int burstSamples;   // 1: single-sample clicks
};

class SpectralFluxClickTrain : public ::testing::TestWithParam<TrainCase>
{
};

TEST_P (SpectralFluxClickTrain, OneOnsetPerClickWithinAFrameBeforeIt)
{
    const auto [rate, burst] = GetParam();
    std::vector<double> times;
    // The clicks are 0.3125 s apart, far beyond the 0.05 s minimum spacing, so none may be merged.
    // At 44100 Hz that is 13781.25 samples, not a multiple of the hop, so the clicks fall at
    // different places within their frames.
    for (int i = 0; i < 12; ++i)
        times.push_back (0.25 + 0.3125 * i);
    const auto train = test::makeClicks (times, rate, 4.0, 1, 0.9f, burst);

    test::LogCapture log;
    const auto onsets = detectIn (train, rate);
    ASSERT_EQ (onsets.size(), times.size());
    for (size_t i = 0; i < onsets.size(); ++i)
    {
        const auto click = (std::int64_t) std::lround (times[i] * rate);
        EXPECT_LE (onsets[i], click) << i;
        // A frame starting 1024 samples before the click ends just short of it, so the onset must
        // lie later than that. The click at 11025, for example, is covered by the frames starting
        // at 10240 and 10752, and either start would pass.
        EXPECT_GT (onsets[i], click - 1024) << i;
        // Silence before a click: every backtrack block is equally quiet, so the peak frame's start is kept.
        EXPECT_EQ (onsets[i] % 512, 0) << i;
    }
    EXPECT_TRUE (log.contains ("[SpectralFluxDetector]   Stage 4: 12 onsets after backtrack + spacing filter"));
    EXPECT_TRUE (log.contains ("[SpectralFluxDetector] === detect END ==="));
}

INSTANTIATE_TEST_SUITE_P (Rates, SpectralFluxClickTrain,
                          ::testing::Values (TrainCase { 44100.0, 1 }, TrainCase { 48000.0, 1 },
                                             TrainCase { 44100.0, 48 }, TrainCase { 48000.0, 48 }));

/** Decaying noise hits over a low noise floor. */
juce::AudioBuffer<float> makeDecayingHits (const std::vector<double>& times, double rate, double lengthSeconds)
{
    // The noise floor keeps the gaps from being digitally silent, so the blocks compared while
    // backtracking differ in level and an onset may really move back.
    auto buffer = test::makeNoiseBursts (times, 0.04, rate, lengthSeconds, 1, 0.8f);
    juce::Random random (77);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.addSample (0, i, 0.002f * (random.nextFloat() * 2.0f - 1.0f));
    return buffer;
}

TEST (SpectralFluxDetectorSignals, DecayingHitsAtBothRates)
{
    const std::vector<double> times { 0.3, 0.7, 1.05, 1.5, 1.9, 2.4 };
    for (const auto rate : { 44100.0, 48000.0 })
    {
        const auto onsets = detectIn (makeDecayingHits (times, rate, 3.0), rate);
        ASSERT_EQ (onsets.size(), times.size()) << rate;
        for (size_t i = 0; i < onsets.size(); ++i)
        {
            const auto hit = (std::int64_t) std::lround (times[i] * rate);
            EXPECT_LE (onsets[i], hit) << rate << " " << i;
            // The allowed distance is one frame plus the default backtrack range of 256 samples,
            // because the onset may leave the frame start here.
            EXPECT_GT (onsets[i], hit - 1024 - 256) << rate << " " << i;
        }
    }
}

// The default minimum spacing of 0.05 s is 2205 samples at 44100 Hz. Clicks 0.03 s apart are 1323
// samples apart and give one onset, the earlier one. Clicks 0.08 s apart are 3528 samples apart
// and both survive.
TEST (SpectralFluxDetectorSignals, HitsCloserThanTheMinimumSpacingCountOnce)
{
    const auto rate = 44100.0;
    const auto close = detectIn (test::makeClicks ({ 0.5, 0.53 }, rate, 1.0), rate);
    ASSERT_EQ (close.size(), 1u);
    EXPECT_LE (close[0], 22050);

    const auto apart = detectIn (test::makeClicks ({ 0.5, 0.58 }, rate, 1.0), rate);
    ASSERT_EQ (apart.size(), 2u);
    EXPECT_GE (apart[1] - apart[0], 2205);
}

// Recomputes the flux with a plain double precision Fourier sum, so a mistake in the transform,
// the window or the bin range would show. The small frame of 64 samples keeps this slow method
// affordable.
TEST (SpectralFluxDetectorStages, FluxMatchesADirectTransform)
{
    SpectralFluxDetector::Config config;
    config.fftOrder = 6;
    config.hopSize = 24;
    const SpectralFluxDetector detector (config);
    constexpr int n = 64;

    // Noise with a DC offset, and from sample 500 a Nyquist tone: bin 0 counts, bin N/2 does not.
    juce::Random random (3);
    std::vector<float> signal (1000);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = 0.3f + random.nextFloat() - 0.5f + ((i % 2) == 0 ? 0.4f : -0.4f) * (i > 500 ? 1.0f : 0.0f);

    const auto flux = detector.computeFlux (signal.data(), (int) signal.size());
    // Only whole frames count: (1000 - 64) / 24 + 1 = 40, and the last one, starting at 936, ends
    // exactly at sample 1000.
    ASSERT_EQ ((int) flux.size(), (1000 - n) / 24 + 1);

    // The zeros stand for the frame before the first, so the first flux value is the full sum of
    // its magnitudes.
    std::vector<double> previous (n / 2, 0.0);
    for (size_t frame = 0; frame < flux.size(); ++frame)
    {
        double expected = 0.0;
        for (int k = 0; k < n / 2; ++k)
        {
            std::complex<double> sum;
            for (int i = 0; i < n; ++i)
            {
                // Dividing by n - 1 makes the Hann window symmetric, with zero at both ends.
                // Dividing by n would give slightly different values and fail the comparison.
                const auto w = 0.5 * (1.0 - std::cos (2.0 * juce::MathConstants<double>::pi * i / (n - 1)));
                sum += w * signal[frame * 24 + (size_t) i]
                       * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * k * i / n);
            }
            const auto magnitude = std::abs (sum);
            // Only bins that grew add to the flux, so a sound that fades out does not lower it
            // below zero.
            expected += std::max (0.0, magnitude - previous[(size_t) k]);
            previous[(size_t) k] = magnitude;
        }
        // The tolerance is relative for large values and absolute below 1, since the detector
        // works in float and the reference in double.
        EXPECT_NEAR (flux[frame], expected, 1e-3 * std::max (1.0, expected)) << frame;
    }
}

TEST (SpectralFluxDetectorStages, ThresholdIsTheScaledUpperMedianOfTheWindow)
{
    const SpectralFluxDetector detector;
    // Ascending flux: the window's sorted order is its frame order.
    std::vector<float> rising;
    for (int k = 0; k < 20; ++k)
        rising.push_back ((float) k);
    const auto threshold = detector.adaptiveThreshold (rising);
    ASSERT_EQ (threshold.size(), 20u);
    EXPECT_FLOAT_EQ (threshold[0], 1.5f * 3.0f);    // frames 0-5: index 3
    EXPECT_FLOAT_EQ (threshold[1], 1.5f * 3.0f);    // frames 0-6: index 3
    EXPECT_FLOAT_EQ (threshold[2], 1.5f * 4.0f);    // frames 0-7: index 4
    EXPECT_FLOAT_EQ (threshold[10], 1.5f * 10.0f);  // frames 5-15: the middle
    EXPECT_FLOAT_EQ (threshold[19], 1.5f * 17.0f);  // frames 14-19: index 3

    // Against a full sort, on short and long inputs.
    juce::Random random (11);
    // The sizes include inputs shorter than the 11-frame window, one that exactly fits it and
    // longer ones, so clipping at either end or both is covered.
    for (const auto size : { 1, 2, 5, 11, 12, 40 })
    {
        std::vector<float> flux ((size_t) size);
        for (auto& value : flux)
            value = random.nextFloat();
        const auto result = detector.adaptiveThreshold (flux);
        for (int k = 0; k < size; ++k)
        {
            // The window reaches five frames to each side and is clipped at the ends of the input.
            // With an even count, size / 2 picks the upper of the two middle values: two frames
            // give index 1, the larger one.
            std::vector<float> window (flux.begin() + std::max (0, k - 5), flux.begin() + std::min (size - 1, k + 5) + 1);
            std::sort (window.begin(), window.end());
            EXPECT_FLOAT_EQ (result[(size_t) k], 1.5f * window[window.size() / 2]) << size << " " << k;
        }
    }
}

// A peak must be above the frame before it, at least equal to the frame after it and above its own
// threshold. In 0, 5, 5, 0 frame 1 passes, while frame 2 fails because it does not rise. The
// results are frame numbers, not sample positions.
TEST (SpectralFluxDetectorStages, PeaksAreStrictRisesNotBelowTheNextFrame)
{
    const SpectralFluxDetector detector;
    struct Case
    {
        const char* label;
        std::vector<float> flux;
        std::vector<float> threshold;
        std::vector<int> peaks;
    };
    const std::vector<Case> cases {
        { "plateau: the first frame", { 0, 5, 5, 0 }, { 0, 0, 0, 0 }, { 1 } },
        { "ends never count", { 9, 1, 2, 1, 9 }, { 0, 0, 0, 0, 0 }, { 2 } },
        { "at the threshold is not above it", { 0, 3, 0, 4, 0 }, { 0, 3, 0, 3.9f, 0 }, { 3 } },
        { "silence", { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, {} },
        { "two frames", { 0, 5 }, { 0, 0 }, {} },
        { "rising to the last frame", { 0, 1, 2, 3 }, { 0, 0, 0, 0 }, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (detector.pickPeaks (c.flux, c.threshold), c.peaks) << c.label;
}

// Candidates are blocks of 32 samples starting at the position and at every 32 samples before it,
// up to 256 back and never below sample 0. From 100 they start at 100, 68, 36 and 4, so the quiet
// start of the signal gives 4. A quiet stretch from 300 to 331 shares 20 samples with the block at
// 288 and only 12 with the one at 320, so 288 wins.
TEST (SpectralFluxDetectorStages, BacktrackTakesTheQuietestBlockTheNearestOnTies)
{
    const SpectralFluxDetector detector;
    struct Case
    {
        const char* label;
        int quietStart;            // a block of lower level starting here, -1 for none
        std::int64_t position;
        std::int64_t expected;
    };
    const std::vector<Case> cases {
        { "quiet block inside the range", 320, 512, 320 },
        { "quiet block at the far end", 256, 512, 256 },
        { "quiet block just outside", 224, 512, 512 },
        { "quiet block across two blocks: the one with more of it", 300, 512, 288 },
        { "all blocks equal", -1, 512, 512 },
        { "near the start", 0, 100, 4 },
        { "last sample", -1, 1999, 1999 },
    };
    for (const auto& c : cases)
    {
        std::vector<float> samples (2000, 0.5f);
        if (c.quietStart >= 0)
            std::fill (samples.begin() + c.quietStart, samples.begin() + c.quietStart + 32, 0.1f);
        EXPECT_EQ (detector.backtrackOnset (samples.data(), (int) samples.size(), c.position), c.expected) << c.label;
    }
}

TEST (SpectralFluxDetectorStages, AnOnsetBacktrackedBeforeTheLastKeptOneIsDropped)
{
    // A hop off the 32-sample grid and a long backtrack let later peaks land before earlier ones.
    SpectralFluxDetector::Config config;
    config.fftOrder = 8;
    config.hopSize = 48;
    config.backtrackSamples = 1024;
    // No minimum spacing, so only the order of the onsets can cause one to be dropped.
    config.minSpacingSeconds = 0.0;
    const SpectralFluxDetector detector (config);

    // Noise whose level jumps every 160 samples, so many frames stand out from their neighbours.
    juce::Random random (5);
    std::vector<float> noise (44100);
    auto level = 1.0f;
    for (size_t i = 0; i < noise.size(); ++i)
    {
        if (i % 160 == 0)
            level = random.nextFloat() * random.nextFloat();
        noise[i] = level * (random.nextFloat() * 2.0f - 1.0f);
    }
    const auto n = (int) noise.size();

    const auto flux = detector.computeFlux (noise.data(), n);
    const auto peaks = detector.pickPeaks (flux, detector.adaptiveThreshold (flux));
    Onsets backtracked;
    // Peaks are frame numbers, and multiplying by the hop of 48 gives the sample where the frame
    // starts.
    for (const auto frame : peaks)
        backtracked.push_back (detector.backtrackOnset (noise.data(), n, (std::int64_t) frame * 48));
    // Without at least one reversed pair the comparison below would prove nothing about dropping,
    // so the test stops here if the noise gives none.
    ASSERT_FALSE (std::is_sorted (backtracked.begin(), backtracked.end())) << "the noise gives no reversal";

    Onsets expected;
    // The comparison is with the last kept onset, not the last one seen. Positions 500, 300, 400
    // would leave only 500, while an equal position is kept.
    for (const auto position : backtracked)
        if (expected.empty() || position >= expected.back())
            expected.push_back (position);
    EXPECT_EQ (detector.detect (noise.data(), n, 44100.0), expected);
}

} // namespace
} // namespace tx5
