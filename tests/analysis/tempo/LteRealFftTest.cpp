/*
 * Checks the real FFT behind the onset function, and the power spectrum built on it, for values,
 * layout and use from many threads. PowerSpectrum is compared with a slow DFT in double precision,
 * while RealFft is checked against a signal whose bins are known by hand. The last test compares
 * whole transforms bit for bit while other setups come and go.
 */
#include "analysis/tempo/LteOnsetFunction.h"
#include "analysis/tempo/LteRealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <thread>

namespace tx5
{
namespace
{
    std::vector<float> noise (int length, unsigned seed)
    {
        std::mt19937 generator (seed);
        std::uniform_real_distribution<float> value (-1.0f, 1.0f);
        std::vector<float> samples ((size_t) length);
        for (auto& s : samples)
            s = value (generator);
        return samples;
    }

    // Sums the DFT definition term by term, in n * n steps, for bins 0 to n / 2. A real input's
    // upper bins only mirror these.
    std::vector<double> directPowers (const std::vector<float>& x)
    {
        const auto n = (int) x.size();
        std::vector<double> powers ((size_t) (n / 2 + 1));
        for (int k = 0; k <= n / 2; ++k)
        {
            std::complex<double> sum;
            for (int i = 0; i < n; ++i)
                sum += (double) x[(size_t) i] * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * k * i / n);
            powers[(size_t) k] = std::norm (sum);
        }
        return powers;
    }
} // namespace

class LteRealFftSizes : public ::testing::TestWithParam<int>
{
};

TEST_P (LteRealFftSizes, PowersMatchADirectDft)
{
    const auto size = GetParam();
    const auto input = noise (size, (unsigned) size);
    // compute takes a non-const pointer, so it works on a copy and the untouched input serves the
    // reference.
    auto frame = input;
    std::vector<float> powers ((size_t) (size / 2 + 1));
    LTE::PowerSpectrum spectrum (size);
    spectrum.compute (frame.data(), powers.data());

    const auto expected = directPowers (input);
    // The tolerance is absolute near zero and relative for large powers: 0.001 for an expected 0,
    // about 1 for an expected 1000. Float rounding grows with the power, so a fixed bound would
    // not suit both.
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_NEAR (powers[k], expected[k], 1.0e-3 * (1.0 + expected[k])) << "bin " << k;
}

INSTANTIATE_TEST_SUITE_P (PowersOfTwo, LteRealFftSizes, ::testing::Values (2, 8, 64, 512, 1024));

// A real input of 16 samples has 9 bins, but X[0] and X[8] have no imaginary part. Storing them
// side by side in elements 0 and 1 lets the result fit in the 16 input floats.
TEST (LteRealFft, UnnormalisedInTheOrderedRealLayout)
{
    // x[i] = 1 + cos (2 pi 3 i / 16) + (-1)^i: X[0] = 16, X[3] = 8, X[8] = 16.
    std::vector<float> x (16);
    for (int i = 0; i < 16; ++i)
        x[(size_t) i] = 1.0f + (float) std::cos (2.0 * juce::MathConstants<double>::pi * 3 * i / 16) + (i % 2 == 0 ? 1.0f : -1.0f);
    LTE::RealFft fft (16);
    fft.forward (x.data());
    EXPECT_NEAR (x[0], 16.0f, 1.0e-4f) << "element 0 is X[0]";
    EXPECT_NEAR (x[1], 16.0f, 1.0e-4f) << "element 1 is X[F/2]";
    EXPECT_NEAR (x[6], 8.0f, 1.0e-4f) << "element 2j is Re X[j]";
    EXPECT_NEAR (x[7], 0.0f, 1.0e-4f);
    // Bin 3 holds the cosine, and bins 0 and 8 share the first two elements, so these are the bins
    // left that must be empty.
    for (auto j : { 1, 2, 4, 5, 6, 7 })
        EXPECT_NEAR (std::hypot (x[(size_t) (2 * j)], x[(size_t) (2 * j + 1)]), 0.0f, 1.0e-4f) << "bin " << j;
}

TEST (LteRealFft, SetupsOnManyThreadsBesideJuceFftsGiveOneAnswer)
{
    const auto input = noise (1024, 7);
    auto reference = input;
    // The reference is computed before any thread starts, so no other setup can disturb it.
    LTE::RealFft (1024).forward (reference.data());

    // Plans are made and destroyed on every thread at once, alongside juce::dsp::FFT's own.
    std::vector<std::thread> threads;
    // Each thread writes only its own element, so no lock is needed, and the counts are read after
    // every join.
    std::vector<int> mismatches (6, 0);
    for (int t = 0; t < 6; ++t)
        threads.emplace_back ([t, &input, &reference, &mismatches]
                              {
                                  for (int round = 0; round < 20; ++round)
                                  {
                                      // Odd threads only create and destroy JUCE FFTs of 512, 1024
                                      // and 2048 points; even threads run the transform and
                                      // compare it.
                                      if (t % 2 == 1)
                                      {
                                          juce::dsp::FFT other (9 + round % 3);
                                          continue;
                                      }
                                      auto data = input;
                                      LTE::RealFft fft (1024);
                                      fft.forward (data.data());
                                      mismatches[(size_t) t] += data == reference ? 0 : 1;
                                  }
                              });
    for (auto& thread : threads)
        thread.join();
    for (auto m : mismatches)
        EXPECT_EQ (m, 0);
}

} // namespace tx5
