/*
 * Checks the steps that turn samples into mel bands: framing, reflect padding, the Hann window,
 * power and magnitude per frame, the Slaney mel scale and the filter bank. Expected values come
 * from small inputs or closed formulas, so a changed rounding rule, edge rule or scale factor
 * shows up as a plain number. Two parameterised suites run their body over a table of cases. The
 * tests share no state and need no order.
 */
#include "analysis/tempo/HannWindow.h"
#include "analysis/tempo/MelFilterBank.h"
#include "audio/SpectralFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

namespace tx5
{
namespace
{

struct FramingCase
{
    int fftSize;
    int hopSize;
    int numSamples;
    int expectedLength;
    int expectedHop;
    int expectedFrames;
};

class Framing : public ::testing::TestWithParam<FramingCase>
{
};

TEST_P (Framing, FrameLengthHopAndCountFollowTheOptions)
{
    const auto c = GetParam();
    DrumSliceOptions options;
    options.fftSize = c.fftSize;
    options.hopSize = c.hopSize;
    std::vector<float> samples ((size_t) c.numSamples, 0.25f);
    SpectralFrames frames (samples.data(), c.numSamples, options);
    EXPECT_EQ (frames.getFrameLength(), c.expectedLength);
    EXPECT_EQ (frames.getHop(), c.expectedHop);
    EXPECT_EQ (frames.getNumFrames(), c.expectedFrames);
}

// The frame length goes up to a power of two and is at least 32 (1000 becomes 1024, 33 becomes 64,
// -7 becomes 32); the hop is at least 1. The frame count is numSamples / hop + 1 in whole numbers,
// 44100 / 512 + 1 = 87, so 10 samples still give one frame, but no samples give none.
INSTANTIATE_TEST_SUITE_P (Options, Framing,
                          ::testing::Values (FramingCase { 2048, 512, 44100, 2048, 512, 87 },
                                             FramingCase { 1000, 512, 1024, 1024, 512, 3 },
                                             FramingCase { 0, 512, 100, 32, 512, 1 },
                                             FramingCase { -7, 0, 5, 32, 1, 6 },
                                             FramingCase { 33, -3, 4, 64, 1, 5 },
                                             FramingCase { 2048, 512, 10, 2048, 512, 1 },
                                             FramingCase { 2048, 512, 0, 2048, 512, 0 }),
                          [] (const auto& info) {
                              // GoogleTest allows no minus sign in a test name, so negative sizes
                              // print as 0. The index keeps names unique if two rows then look
                              // alike.
                              const auto& c = info.param;
                              return "fft" + std::to_string (c.fftSize < 0 ? 0 : c.fftSize) + "_hop" + std::to_string (std::max (c.hopSize, 0))
                                     + "_len" + std::to_string (c.numSamples) + "_" + std::to_string (info.index);
                          });

TEST (ReflectPadding, MirrorsTheStartWithItsFirstSampleAndTheEndWithoutItsLast)
{
    // The left side reads x[2], x[1], x[0] and the right side x[3], x[2], x[1], which makes 5 + 2
    // * 3 = 11 values.
    const std::vector<float> x { 1, 2, 3, 4, 5 };
    const auto padded = makeReflectPadded (x.data(), 5, 3);
    const std::vector<float> expected { 3, 2, 1, 1, 2, 3, 4, 5, 4, 3, 2 };
    EXPECT_EQ (padded, expected);
}

TEST (ReflectPadding, ShortInputsRepeatTheirEdgesAndEmptyInputsGiveNothing)
{
    const std::vector<float> one { 7 };
    EXPECT_EQ (makeReflectPadded (one.data(), 1, 3), (std::vector<float> { 7, 7, 7, 7, 7, 7, 7 }));

    const std::vector<float> two { 1, 2 };
    // Left: x[clamp(2)], x[clamp(1)], x[0]; right: x[clamp(0)], x[clamp(-1)], x[clamp(-2)].
    EXPECT_EQ (makeReflectPadded (two.data(), 2, 3), (std::vector<float> { 2, 2, 1, 1, 2, 1, 1, 1 }));

    EXPECT_TRUE (makeReflectPadded (nullptr, 0, 1024).empty());
}

TEST (HannWindow, IsSymmetricWithZeroEnds)
{
    // An even length has no middle sample: the peak lies between 1023 and 1024. Sample 1023 is
    // about 6e-7 below 1, hence the tolerance of 1e-6 in the last check.
    const auto window = makeSymmetricHann (2048);
    EXPECT_FLOAT_EQ (window.front(), 0.0f);
    EXPECT_FLOAT_EQ (window.back(), 0.0f);
    for (size_t i = 0; i < window.size() / 2; ++i)
        ASSERT_FLOAT_EQ (window[i], window[window.size() - 1 - i]);
    EXPECT_NEAR (window[1023], 1.0f, 1e-6f);
}

TEST (SpectralFrames, PowerOfACentredSineIsAtItsBin)
{
    DrumSliceOptions options;
    const double sampleRate = 44100.0;
    const auto bin = 100;
    // Puts the sine exactly on bin 100, about 2153 Hz. This relies on the default options giving a
    // frame length of 2048.
    const auto frequency = bin * sampleRate / 2048.0;
    std::vector<float> samples (8192);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (double) i / sampleRate);

    SpectralFrames frames (samples.data(), (int) samples.size(), options);
    std::vector<float> power ((size_t) frames.getNumBins());
    std::vector<float> magnitude ((size_t) frames.getNumBins());
    frames.computePower (8, power.data());
    frames.computeMagnitude (8, magnitude.data());
    const auto peak = std::max_element (power.begin(), power.end()) - power.begin();
    EXPECT_EQ (peak, bin);
    // Unnormalised: amplitude 1 times the window's sum over 2, about 512.
    EXPECT_NEAR (magnitude[(size_t) bin], 511.75f, 1.0f);
    EXPECT_NEAR (power[(size_t) bin], magnitude[(size_t) bin] * magnitude[(size_t) bin], 1.0f);
}

TEST (SlaneyMel, IsLinearBelowOneKilohertzAndLogarithmicAbove)
{
    // Negative input clamps to 0 mel. Below 1 kHz a mel is 200 / 3 Hz, so 500 Hz is 7.5; above it
    // 27 mels span a factor of 6.4, so 6400 Hz is 42.
    EXPECT_DOUBLE_EQ (hzToSlaneyMel (-5.0), 0.0);
    EXPECT_NEAR (hzToSlaneyMel (500.0), 7.5, 1e-12);
    EXPECT_NEAR (hzToSlaneyMel (1000.0), 15.0, 1e-12);
    EXPECT_NEAR (hzToSlaneyMel (6400.0), 15.0 + 27.0, 1e-9);
    for (const auto hz : { 0.0, 200.0, 999.0, 1000.0, 4000.0, 22050.0 })
        EXPECT_NEAR (slaneyMelToHz (hzToSlaneyMel (hz)), hz, 1e-6 * (hz + 1.0));
}

struct BankCase
{
    double sampleRate;
    int frameLength;
    int bands;
};

class MelBank : public ::testing::TestWithParam<BankCase>
{
};

TEST_P (MelBank, TrianglesHaveUnitAreaAndTheSparseProductMatchesTheDenseOne)
{
    const auto c = GetParam();
    const auto rows = buildMelFilterBank (c.sampleRate, c.frameLength, c.bands, 0.0f, (float) (c.sampleRate * 0.5));
    ASSERT_EQ ((int) rows.size(), c.bands);
    const auto binHz = c.sampleRate / c.frameLength;
    for (size_t b = 0; b < rows.size(); ++b)
    {
        ASSERT_EQ ((int) rows[b].size(), c.frameLength / 2 + 1);
        for (const auto w : rows[b])
            ASSERT_GE (w, 0.0f);
    }
    // Bands wide against the bin spacing integrate to 1 (the area normalisation).
    const auto& top = rows.back();
    // The sum of the weights times the bin width is the area. The top band is the widest; low
    // bands can be too narrow for this sum: at 96 kHz with 128 bands the lowest centres are about
    // 37 Hz apart, the bins 47 Hz.
    const auto area = std::accumulate (top.begin(), top.end(), 0.0) * binHz;
    EXPECT_NEAR (area, 1.0, 0.05);

    std::vector<float> spectrum ((size_t) c.frameLength / 2 + 1);
    for (size_t k = 0; k < spectrum.size(); ++k)
        spectrum[k] = 1.0f + (float) (k % 7);
    SparseFilterBank sparse (rows);
    std::vector<float> out ((size_t) c.bands);
    sparse.apply (spectrum.data(), out.data());
    for (size_t b = 0; b < rows.size(); ++b)
    {
        double dense = 0.0;
        for (size_t k = 0; k < spectrum.size(); ++k)
            dense += (double) rows[b][k] * spectrum[k];
        // The comparison is exact. The expected value is summed in double from bin 0 upwards and
        // rounded to float once, so a sparse sum kept in float could differ in the last bits.
        ASSERT_EQ (out[b], (float) dense) << "band " << b;
    }
}

INSTANTIATE_TEST_SUITE_P (Banks, MelBank,
                          ::testing::Values (BankCase { 44100.0, 2048, 128 }, BankCase { 44100.0, 2048, 40 },
                                             BankCase { 96000.0, 2048, 128 }, BankCase { 22050.0, 1024, 40 }),
                          [] (const auto& info) {
                              return std::to_string ((int) info.param.sampleRate) + "Hz_" + std::to_string (info.param.frameLength)
                                     + "_" + std::to_string (info.param.bands) + "bands";
                          });

TEST (MelBank, BandCentresFollowTheSlaneyScale)
{
    const auto rows = buildMelFilterBank (44100.0, 2048, 40, 0.0f, 22050.0f);
    // 40 triangles need 42 edge points, so 41 equal mel steps, and band b peaks at step b + 1.
    // Band 0 is centred near 98 Hz, between two bins, which is why an error of one bin width is
    // allowed.
    const auto step = hzToSlaneyMel (22050.0) / 41.0;
    for (const auto band : { 0, 10, 20, 39 })
    {
        const auto centreHz = slaneyMelToHz ((band + 1) * step);
        const auto& row = rows[(size_t) band];
        const auto peakBin = (double) (std::max_element (row.begin(), row.end()) - row.begin());
        EXPECT_NEAR (peakBin * 44100.0 / 2048.0, centreHz, 44100.0 / 2048.0) << "band " << band;
    }
}

} // namespace
} // namespace tx5
