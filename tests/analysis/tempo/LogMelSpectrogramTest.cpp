/*
 * Checks LogMelSpectrogram against values worked out separately: frame counts by arithmetic, the
 * silence floor by formula and whole frames by a slow direct DFT. The helpers make test signals at
 * 22050 Hz, and referenceFrame rebuilds one frame step by step, taking the window and the filter
 * weights from the class under test. The separate window and filterbank tests matter for that
 * reason, since an error in either would appear on both sides of the comparison.
 */
#include "analysis/tempo/LogMelSpectrogram.h"

#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tx5
{
namespace
{
    constexpr double pi = 3.14159265358979323846;

    // One burst starts at 0 and lasts as long as the signal, so noise fills the n samples. They
    // are copied out because the buffer dies on return.
    std::vector<float> noise (int n)
    {
        const auto burst = test::makeNoiseBursts ({ 0.0 }, n / 22050.0, 22050.0, n / 22050.0);
        return { burst.getReadPointer (0), burst.getReadPointer (0) + burst.getNumSamples() };
    }

    std::vector<float> sine (double hz, int n, float amplitude = 0.5f)
    {
        std::vector<float> x ((size_t) n);
        for (int i = 0; i < n; ++i)
            x[(size_t) i] = amplitude * (float) std::sin (2.0 * pi * hz * i / 22050.0);
        return x;
    }

    /** Frame t by a direct DFT of the reflected, windowed signal and the dense filterbank. */
    std::vector<double> referenceFrame (const LogMelSpectrogram& mel, const std::vector<float>& x, int t)
    {
        const auto n = (int) x.size();
        const auto window = LogMelSpectrogram::makeHannWindow (1024);
        std::vector<double> segment (1024);
        for (int j = 0; j < 1024; ++j)
        {
            const auto i = t * 441 + j - 512; // index into x; reflected at both ends without repeating the edge
            // With n = 2000, index -512 reads x[512], and index 2275, the last one of frame 4,
            // reads x[1723].
            const auto source = i < 0 ? -i : (i >= n ? 2 * (n - 1) - i : i);
            segment[(size_t) j] = (double) (x[(size_t) source] * window[(size_t) j]);
        }
        std::vector<double> magnitude (513);
        for (int k = 0; k <= 512; ++k)
        {
            double re = 0.0;
            double im = 0.0;
            for (int j = 0; j < 1024; ++j)
            {
                re += segment[(size_t) j] * std::cos (2.0 * pi * k * j / 1024.0);
                im -= segment[(size_t) j] * std::sin (2.0 * pi * k * j / 1024.0);
            }
            // 32 is the square root of the 1024-point length, which makes the transform's scale
            // unitary.
            magnitude[(size_t) k] = std::sqrt (re * re + im * im) / 32.0;
        }
        std::vector<double> frame (128);
        for (int b = 0; b < 128; ++b)
        {
            double energy = 0.0;
            for (int k = 0; k <= 512; ++k)
                energy += mel.weight (k, b) * magnitude[(size_t) k];
            // The floor keeps an empty band at log1p (1e-7) rather than at 0.
            frame[(size_t) b] = std::log1p (1000.0 * std::max (energy, 1e-10));
        }
        return frame;
    }

    // max_element returns the first maximum, so equal bands resolve to the lowest index.
    int loudestBand (const LogMelSpectrogram::Frame& frame)
    {
        return (int) (std::max_element (frame.begin(), frame.end()) - frame.begin());
    }
} // namespace

TEST (LogMelSpectrogram, FrameCountIsSamplesOverHopPlusOne)
{
    const LogMelSpectrogram mel;
    // The division by the 441-sample hop drops the remainder: 1000 / 441 gives 2, plus one makes 3
    // frames.
    for (const auto& [samples, frames] : { std::pair { 22050, 51 }, { 1000, 3 }, { 513, 2 }, { 4410, 11 } })
    {
        const auto result = mel.compute (std::vector<float> ((size_t) samples, 0.1f));
        EXPECT_EQ ((int) result.size(), frames) << samples << " samples";
        for (const auto& frame : result)
            ASSERT_EQ (frame.size(), 128u);
    }
}

TEST (LogMelSpectrogram, InputTheReflectionCannotPadIsRefused)
{
    const LogMelSpectrogram mel;
    // Frame 0 reaches back to index -512, which mirrors to x[512]. That sample exists only from
    // 513 samples upwards, so 512 is the longest refused input.
    for (const auto samples : { 0, 1, 512 })
        EXPECT_THROW (mel.compute (std::vector<float> ((size_t) samples, 0.1f)), std::invalid_argument) << samples;
}

TEST (LogMelSpectrogram, SilenceGivesTheFloorNotZero)
{
    const auto frames = LogMelSpectrogram().compute (std::vector<float> (2000, 0.0f));
    const auto expected = (float) std::log1p (1000.0 * 1e-10);
    for (const auto& frame : frames)
        for (const auto value : frame)
            ASSERT_EQ (value, expected);
    EXPECT_GT (expected, 0.0f);
    EXPECT_NEAR (expected, 1e-7f, 1e-9f);
}

TEST (LogMelSpectrogram, FilterbankStartsAbove0HzAndCoversEveryBand)
{
    const LogMelSpectrogram mel;
    for (int b = 0; b < 128; ++b)
    {
        // Bin 0 is 0 Hz, so a constant offset in the input adds nothing through that bin.
        EXPECT_EQ (mel.weight (0, b), 0.0) << "band " << b;
        double peak = 0.0;
        for (int k = 0; k <= 512; ++k)
        {
            ASSERT_GE (mel.weight (k, b), 0.0);
            peak = std::max (peak, mel.weight (k, b));
        }
        // A band so narrow that it falls between two bins would have no weight at all and stay at
        // the floor for any input; a peak above 0 rules that out.
        EXPECT_GT (peak, 0.0) << "band " << b;
        EXPECT_LE (peak, 1.0) << "band " << b;
    }
}

TEST (LogMelSpectrogram, HannWindowIsPeriodic)
{
    // A symmetric window of four would read 0, 0.75, 0.75, 0. The periodic one divides by 4
    // instead of 3, so its peak falls on index 2.
    const auto window = LogMelSpectrogram::makeHannWindow (4);
    ASSERT_EQ (window.size(), 4u);
    EXPECT_FLOAT_EQ (window[0], 0.0f);
    EXPECT_FLOAT_EQ (window[1], 0.5f);
    EXPECT_FLOAT_EQ (window[2], 1.0f);
    EXPECT_FLOAT_EQ (window[3], 0.5f);
}

// Covers the reflection at both ends (frame 0 reads x[512] .. x[1]), the FFT's scale and the filterbank.
TEST (LogMelSpectrogram, MatchesADirectTransformOfTheReflectedSignal)
{
    const LogMelSpectrogram mel;
    const auto x = noise (2000);
    const auto frames = mel.compute (x);
    ASSERT_EQ (frames.size(), 5u);
    // Frame 0 is mirrored on the left, frame 2 spans samples 370 to 1393 with no mirroring, and
    // frame 4 is mirrored on the right. A reference frame costs 513 x 1024 steps, so three frames
    // stand for the five.
    for (const auto t : { 0, 2, 4 })
    {
        const auto reference = referenceFrame (mel, x, t);
        for (int b = 0; b < 128; ++b)
            ASSERT_NEAR (frames[(size_t) t][(size_t) b], reference[(size_t) b], 2e-4 * (1.0 + reference[(size_t) b]))
                << "frame " << t << " band " << b;
    }
}

TEST (LogMelSpectrogram, LowAndMidTonesLandInTheBandsTheContractModelReads)
{
    const LogMelSpectrogram mel;
    // Frame 5 is centred on sample 2205 of 4410 and reads 1693 to 2716, clear of the mirrored
    // edges. The step from band 15 to 16 has to fall between 420 and 500 Hz.
    for (const auto hz : { 60.0, 150.0, 300.0, 420.0 })
        EXPECT_LT (loudestBand (mel.compute (sine (hz, 4410))[5]), 16) << hz << " Hz";
    for (const auto hz : { 500.0, 650.0, 820.0 })
    {
        const auto band = loudestBand (mel.compute (sine (hz, 4410))[5]);
        EXPECT_GE (band, 16) << hz << " Hz";
        EXPECT_LT (band, 32) << hz << " Hz";
    }
}

} // namespace tx5
