/*
 * Tests a tempo detector that works on overlapping windows, finds a tempo lag in each by
 * autocorrelation and combines the windows into one figure. The first group runs whole click
 * tracks with known tempi through detect(), including short, silent and stereo input. The second
 * group calls the single steps with small inputs whose results can be worked out by hand or by a
 * slow direct sum.
 */
#include "analysis/tempo/DWTTempoDetector.h"

#include "support/AudioFixtures.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <random>

namespace tx5
{
namespace
{
    constexpr double rate = 44100.0;

    DWTTempoDetector::Result detectOn (const juce::AudioBuffer<float>& audio, int levels = 2)
    {
        DWTTempoDetector::Config config;
        config.levels = levels;
        return DWTTempoDetector().detect (audio, rate, config);
    }

    // Slow reference for the fast version: removes the mean, sums the products for each lag and
    // divides by the lag 0 value. The sums are not corrected for having fewer terms at long lags,
    // so the fast version must not correct them either.
    std::vector<float> directAutocorrelation (const std::vector<float>& s)
    {
        const auto n = s.size();
        auto mean = 0.0;
        for (auto v : s)
            mean += v;
        mean /= (double) n;
        std::vector<double> r (n, 0.0);
        for (size_t j = 0; j < n; ++j)
            for (size_t t = 0; t + j < n; ++t)
                r[j] += (s[t] - mean) * (s[t + j] - mean);
        std::vector<float> out (n);
        // A constant signal has no energy once its mean is gone; skipping the division then avoids
        // 0 / 0.
        for (size_t j = 0; j < n; ++j)
            out[j] = (float) (r[0] > 0.0 ? r[j] / r[0] : r[j]);
        return out;
    }
} // namespace

class DWTClickTempo : public ::testing::TestWithParam<double>
{
};

TEST_P (DWTClickTempo, MatchesTheClickTrack)
{
    const auto bpm = GetParam();
    const auto result = detectOn (test::makeClickTrack (bpm, rate, 20.0, 1, 0.05, 256));
    EXPECT_NEAR (result.bpm, bpm, 0.5);
    EXPECT_GT (result.confidence, 0.1f);
    // Windows last 6 s and start every 3 s. The one at 12 s ends at 18 s, while one at 15 s would
    // need 21 s of a 20 s track.
    EXPECT_EQ (result.windowBpms.size(), 5u) << "windows at 0, 3, 6, 9 and 12 s";
}

INSTANTIATE_TEST_SUITE_P (Tempi, DWTClickTempo, ::testing::Values (90.0, 120.0, 140.0));

TEST (DWTTempoDetector, PrefersTheEightyToOneSixtyBandOver174)
{
    const auto result = detectOn (test::makeClickTrack (174.0, rate, 20.0, 1, 0.05, 256));
    // Half of 174 lies inside the preferred band, so the slower reading wins.
    EXPECT_NEAR (result.bpm, 87.0f, 0.5f);
}

TEST (DWTTempoDetector, DecimatedAudioWithOneLevelGivesTheSameTempo)
{
    const auto clicks = test::makeClickTrack (120.0, 22050.0, 20.0, 1, 0.05, 128);
    DWTTempoDetector::Config config;
    // One level at 22050 Hz ends at the same 11025 Hz as two levels at 44100 Hz, so the lags
    // match.
    config.levels = 1;
    EXPECT_NEAR (DWTTempoDetector().detect (clicks, 22050.0, config).bpm, 120.0f, 0.5f);
}

TEST (DWTTempoDetector, ReadsOnlyChannelZero)
{
    auto stereo = test::makeClickTrack (100.0, rate, 12.0, 2, 0.05, 256);
    const auto right = test::makeClickTrack (140.0, rate, 12.0, 1, 0.05, 256);
    // Gives the second channel a different tempo; mixing the channels or reading the wrong one
    // would pull the result off 100.
    stereo.copyFrom (1, 0, right, 0, 0, right.getNumSamples());
    EXPECT_NEAR (detectOn (stereo).bpm, 100.0f, 0.5f);
}

TEST (DWTTempoDetector, ShortAudioIsAnalysedWhole)
{
    const auto clicks = test::makeClickTrack (120.0, rate, 6.0, 1, 0.05, 256);
    {
        test::LogCapture log;
        // 6 s is exactly one window, so this takes the ordinary path; the 5.9 s buffer below takes
        // the fallback. The inner scope keeps the two log captures apart.
        const auto exact = detectOn (clicks);
        EXPECT_FALSE (log.contains ("Audio too short for windowed analysis"));
        EXPECT_EQ (exact.windowBpms.size(), 1u);
    }
    juce::AudioBuffer<float> shorter (1, (int) (5.9 * rate));
    shorter.copyFrom (0, 0, clicks, 0, 0, shorter.getNumSamples());
    test::LogCapture log;
    const auto whole = detectOn (shorter);
    EXPECT_TRUE (log.contains ("Audio too short for windowed analysis"));
    ASSERT_EQ (whole.windowBpms.size(), 1u);
    EXPECT_NEAR (whole.bpm, 120.0f, 0.5f);
}

TEST (DWTTempoDetector, SilenceGivesNoEstimate)
{
    test::LogCapture log;
    const auto result = detectOn (test::makeSilence (1, (int) (10 * rate)));
    EXPECT_TRUE (log.contains ("No valid BPM estimates from windows"));
    EXPECT_EQ (result.bpm, 0.0f);
    EXPECT_EQ (result.confidence, 0.0f);
    // Windows that yield no tempo are left out of the list instead of being entered as zero.
    EXPECT_TRUE (result.windowBpms.empty());
}

TEST (DWTTempoDetectorSteps, WeightedMedianAndMeanConfidence)
{
    // Sorted by tempo the weights are 0.2, 0.5 and 0.3. The running sum passes half of the total
    // at 120, and the confidence is the plain mean, 1.0 / 3.
    const auto combined = DWTTempoDetector::combineWindows ({ { 125.0f, 0.3f }, { 100.0f, 0.2f }, { 120.0f, 0.5f } });
    EXPECT_EQ (combined.bpm, 120.0f);
    EXPECT_NEAR (combined.confidence, 1.0f / 3.0f, 1e-6f);
}

TEST (DWTTempoDetectorSteps, TempoWeightsPreferTheCommonBand)
{
    // At 44100 Hz with two levels: 11025 Hz effective, lags 3307 to 11025.
    std::vector<float> r (20000, 0.0f);
    // 661500 is 60 x 11025, so dividing it by a tempo gives the beat length in samples: 3780 for
    // 175 BPM and 7782 for 85 BPM.
    const auto lag175 = (int) std::lround (661500.0 / 175.0);
    const auto lag85 = (int) std::lround (661500.0 / 85.0);
    r[(size_t) lag175] = 0.6f;
    r[(size_t) lag85] = 0.5f;
    const auto picked = DWTTempoDetector::pickTempoLag (r, 44100.0, 4, {});
    // Weighted, the slower peak scores 0.75 against 0.72, although it is the lower of the two.
    EXPECT_NEAR (picked.bpm, 661500.0f / (float) lag85, 0.01f) << "0.5 x 1.5 beats 0.6 x 1.2";
    EXPECT_EQ (picked.confidence, 0.5f) << "the peak is reported unweighted";

    // The last index is 11024, one short of the longest lag, 11025; such input gives no tempo.
    std::vector<float> tooShort (11025, 0.0f);
    EXPECT_EQ (DWTTempoDetector::pickTempoLag (tooShort, 44100.0, 4, {}).bpm, 0.0f);
}

TEST (DWTTempoDetectorSteps, ParabolicRefinementMovesTowardTheHigherNeighbour)
{
    std::vector<float> r (20000, 0.0f);
    r[5000] = 0.8f;
    r[5001] = 0.4f;
    r[4999] = 0.2f;
    const auto picked = DWTTempoDetector::pickTempoLag (r, 44100.0, 4, {});
    // offset = 0.5 (0.2 - 0.4) / (0.2 - 1.6 + 0.4) = 0.1
    EXPECT_NEAR (picked.bpm, 661500.0 / 5000.1, 0.001);
}

TEST (DWTTempoDetectorSteps, FftAutocorrelationEqualsTheDirectSum)
{
    std::mt19937 generator (7);
    std::uniform_real_distribution<float> uniform (0.0f, 1.0f);
    // Covers a single sample, which is all zero after mean removal, and odd sizes such as 4099,
    // just past a power of two.
    for (auto length : { 1, 2, 17, 1000, 4099 })
    {
        std::vector<float> s ((size_t) length);
        for (auto& v : s)
            v = uniform (generator);
        const auto fast = DWTTempoDetector::autocorrelate (s);
        const auto direct = directAutocorrelation (s);
        ASSERT_EQ (fast.size(), direct.size());
        for (size_t j = 0; j < fast.size(); ++j)
            ASSERT_NEAR (fast[j], direct[j], 2e-6f) << "length " << length << " lag " << j;
    }

    const auto constant = DWTTempoDetector::autocorrelate (std::vector<float> (500, 0.3f));
    // Exact zeros are required: a tiny rounding residue divided by itself would show up as a full
    // 1.0 at lag 0.
    for (auto v : constant)
        ASSERT_EQ (v, 0.0f);
}

TEST (DWTTempoDetectorSteps, WaveletStepAndDownsampling)
{
    std::vector<float> approximation, detail;
    DWTTempoDetector::dwtStep ({ 1.0f }, approximation, detail);
    // The output holds (n + 7) / 2 values, rounded down: 4 for one sample, and 8 for the ten
    // samples below.
    ASSERT_EQ (approximation.size(), 4u);
    EXPECT_FLOAT_EQ (approximation[0], -0.010597402f);
    EXPECT_FLOAT_EQ (detail[0], -0.23037781f);
    EXPECT_EQ (approximation[1], 0.0f) << "nothing before the first sample, zeros after the last";

    // Passes the same two vectors again, so their earlier contents must be replaced and not
    // appended to.
    DWTTempoDetector::dwtStep (std::vector<float> (10, 1.0f), approximation, detail);
    EXPECT_EQ (approximation.size(), 8u);
    EXPECT_NEAR (detail[0], 0.0f, 1e-6f) << "the high-pass removes a constant";

    // Keeps indices 0, 2 and 4 with no filtering; a factor of 1 returns the input as it is.
    EXPECT_EQ (DWTTempoDetector::downsampleBy ({ 0, 1, 2, 3, 4 }, 2), (std::vector<float> { 0, 2, 4 }));
    EXPECT_EQ (DWTTempoDetector::downsampleBy ({ 0, 1, 2 }, 1), (std::vector<float> { 0, 1, 2 }));
}

} // namespace tx5
