/*
 * Tests TempoCorrection through its static functions: reconciling two tempo estimates, halving the
 * sample rate, and fitting a beat grid to onset times. The octave test runs from a table. The
 * decimation tests treat the filter as a black box, rebuilding its impulse response from the
 * decimated output and measuring gain at single frequencies. The phase tests use onset lists whose
 * grid can be worked out by hand.
 */
#include "analysis/tempo/TempoCorrection.h"

#include <gtest/gtest.h>

#include <complex>

namespace tx5
{

struct OctaveCase
{
    float dwt, lte, corrected;
    bool octaveCorrected;
};

class OctaveCorrection : public ::testing::TestWithParam<OctaveCase>
{
};

TEST_P (OctaveCorrection, FollowsTheRatioTable)
{
    const auto& c = GetParam();
    BPMResult result;
    result.dwtBPM = c.dwt;
    result.lteBPM = c.lte;
    // Starts out true, so the rows expecting false prove that the function clears the flag.
    result.octaveCorrected = true;
    TempoCorrection::applyOctaveCorrection (result);
    EXPECT_FLOAT_EQ (result.correctedBPM, c.corrected);
    EXPECT_EQ (result.octaveCorrected, c.octaveCorrected);
}

// The case follows from LTE divided by DWT: 160/80 = 2 halves LTE, 80/160 = 0.5 takes LTE, 121/120
// = 1.008 takes the mean, and 150/120 = 1.25 fits no band, so DWT stands. The last six rows sit on
// the band edges 1.9, 2.1, 0.55, 0.45, 0.95 and 1.05.
INSTANTIATE_TEST_SUITE_P (
    Ratios, OctaveCorrection,
    ::testing::Values (OctaveCase { 80.0f, 160.0f, 80.0f, true },   // LTE twice DWT: halved
                       OctaveCase { 160.0f, 80.0f, 80.0f, false },  // DWT twice LTE: LTE as is
                       OctaveCase { 120.0f, 121.0f, 120.5f, false }, // agreement: mean
                       OctaveCase { 120.0f, 150.0f, 120.0f, false },
                       OctaveCase { 0.0f, 95.0f, 95.0f, false },
                       OctaveCase { 95.0f, 0.0f, 95.0f, false },
                       OctaveCase { 0.0f, 0.0f, 0.0f, false },
                       OctaveCase { 60.0f, 200.0f, 60.0f, false },  // 3.33: beyond the octave band
                       // Bounds are exclusive: exactly on one falls through to DWT.
                       OctaveCase { 100.0f, 190.0f, 100.0f, false },
                       OctaveCase { 100.0f, 210.0f, 100.0f, false },
                       OctaveCase { 100.0f, 55.0f, 100.0f, false },
                       OctaveCase { 100.0f, 45.0f, 100.0f, false },
                       OctaveCase { 100.0f, 95.0f, 100.0f, false },
                       OctaveCase { 100.0f, 105.0f, 100.0f, false }));

namespace
{
    // The filter's impulse response, recovered from the odd-sample output of two shifted impulses.
    std::vector<double> decimatorImpulseResponse (double sampleRate, int length)
    {
        std::vector<double> h ((size_t) length, 0.0);
        // The decimator keeps filtered samples 1, 3, 5 and so on, so one impulse reveals half of
        // the taps. Output 3 is filtered sample 7: tap 7 for the impulse at 0, tap 6 for the
        // impulse at 1.
        for (int shift = 0; shift < 2; ++shift)
        {
            juce::AudioBuffer<float> impulse (1, length + 2);
            impulse.clear();
            impulse.setSample (0, shift, 1.0f);
            const auto out = TempoCorrection::decimate2x (impulse, sampleRate);
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                const auto tap = 2 * i + 1 - shift;
                // The buffer is two samples longer than h, so the last outputs can lie past its
                // end: with length 4000, output 2000 at shift 0 is tap 4001.
                if (tap < length)
                    h[(size_t) tap] = out.getSample (0, i);
            }
        }
        return h;
    }

    // Evaluates the Fourier transform of h at one frequency and returns its magnitude in decibels;
    // -3.01 means half the power.
    double gainDb (const std::vector<double>& h, double frequency, double sampleRate)
    {
        std::complex<double> sum;
        for (size_t k = 0; k < h.size(); ++k)
            sum += h[k] * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * frequency / sampleRate * (double) k);
        return 20.0 * std::log10 (std::abs (sum));
    }
} // namespace

TEST (Decimation, HalvesTheLengthOfEveryChannel)
{
    juce::AudioBuffer<float> input (3, 5);
    input.clear();
    const auto out = TempoCorrection::decimate2x (input, 44100.0);
    EXPECT_EQ (out.getNumChannels(), 3);
    EXPECT_EQ (out.getNumSamples(), 2);
}

// The expected values match a second-order response with frequencies mapped by tan(pi * f / rate).
// At 48 kHz the ratio for 15 kHz against 10 kHz is 1.95, and -10 * log10(1 + 1.95^4) = -11.9 dB.
// At 44.1 kHz the ratio is 2.11, giving -13.2 dB, so the coefficients must follow the sample rate.
TEST (Decimation, LowPassIsButterworthAtTenKilohertz)
{
    const auto h48 = decimatorImpulseResponse (48000.0, 4000);
    EXPECT_NEAR (gainDb (h48, 1000.0, 48000.0), 0.0, 0.001);
    EXPECT_NEAR (gainDb (h48, 10000.0, 48000.0), -3.01, 0.005);
    EXPECT_NEAR (gainDb (h48, 15000.0, 48000.0), -11.9, 0.1);

    const auto h44 = decimatorImpulseResponse (44100.0, 4000);
    EXPECT_NEAR (gainDb (h44, 15000.0, 44100.0), -13.2, 0.1);
}

// Both channels carry the same impulse, so filter memory left over from channel 0 would make
// channel 1 differ.
TEST (Decimation, FiltersEachChannelFromZeroState)
{
    juce::AudioBuffer<float> input (2, 64);
    input.clear();
    input.setSample (0, 0, 1.0f);
    input.setSample (1, 0, 1.0f);
    const auto out = TempoCorrection::decimate2x (input, 44100.0);
    for (int i = 0; i < out.getNumSamples(); ++i)
        EXPECT_EQ (out.getSample (0, i), out.getSample (1, i));
}

TEST (PhaseOptimisation, FindsTheOffsetOfAnExactGrid)
{
    std::vector<double> onsets;
    for (int k = 0; k < 16; ++k)
        onsets.push_back (0.1 + 0.5 * k);
    const auto phase = TempoCorrection::optimizePhase (onsets, 120.0, 0.0, -1.0);
    EXPECT_NEAR (phase.phaseSec, 0.1, 1e-9);
    EXPECT_NEAR (phase.confidence, 1.0f, 1e-6f);
}

TEST (PhaseOptimisation, QuarterBeatOnsetsGiveHalfConfidence)
{
    std::vector<double> onsets;
    // A beat lasts 0.5 s at 120 BPM, so the onsets fall on four positions within it, eight times
    // each.
    for (int k = 0; k < 32; ++k)
        onsets.push_back (0.125 * k);
    const auto phase = TempoCorrection::optimizePhase (onsets, 120.0, 0.0, -1.0);
    EXPECT_NEAR (phase.confidence, 0.5f, 0.02f);

    // Onsets spread evenly over every phase fit no grid: the confidence floors at 0, never below.
    std::vector<double> dense;
    for (int k = 0; k < 200; ++k)
        dense.push_back (0.0037 * k);
    EXPECT_GE (TempoCorrection::optimizePhase (dense, 60.0, 0.0, -1.0).confidence, 0.0f);
}

TEST (PhaseOptimisation, RangeSelectsOnsetsInclusively)
{
    // Only 2.0 and 4.0 lie in [2, 4]; they sit on the zero-phase grid at 60 BPM.
    const std::vector<double> onsets { 0.37, 1.37, 2.0, 4.0, 4.37, 5.37, 6.37 };
    const auto ranged = TempoCorrection::optimizePhase (onsets, 60.0, 2.0, 4.0);
    EXPECT_NEAR (ranged.phaseSec, 0.0, 1e-12);
    EXPECT_NEAR (ranged.confidence, 1.0f, 1e-6f);

    // Five of the seven onsets share the phase 0.37 at one beat per second, against two at 0.
    const auto all = TempoCorrection::optimizePhase (onsets, 60.0, 2.0, -1.0);
    EXPECT_NEAR (all.phaseSec, 0.37, 0.003) << "a negative end ignores the range start";
}

TEST (PhaseOptimisation, NothingToFitGivesZero)
{
    const auto none = TempoCorrection::optimizePhase ({}, 120.0, 0.0, -1.0);
    EXPECT_EQ (none.phaseSec, 0.0);
    EXPECT_EQ (none.confidence, 0.0f);

    const auto noTempo = TempoCorrection::optimizePhase ({ 0.5 }, 0.0, 0.0, -1.0);
    EXPECT_EQ (noTempo.confidence, 0.0f);

    const auto outside = TempoCorrection::optimizePhase ({ 0.5, 9.0 }, 120.0, 1.0, 2.0);
    EXPECT_EQ (outside.phaseSec, 0.0);
    EXPECT_EQ (outside.confidence, 0.0f);
}

} // namespace tx5
