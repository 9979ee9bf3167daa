/*
 * Checks the two readers that feed audio to the estimator: one thins out a wrapped reader's
 * samples, the other exposes channel 0 of a juce::AudioBuffer. The decimation tests wrap a
 * RecordingLteReader, which logs each read and fails the test on one outside its clip, so they
 * check the requests passed down as well as the values returned.
 */
#include "analysis/tempo/JuceAudioReaderWrapper.h"
#include "analysis/tempo/LteAudioReader.h"

#include "LteTestReader.h"

#include <gtest/gtest.h>

#include <numeric>

namespace tx5
{
namespace
{
    // Each sample equals its own index, so a value read back tells which source sample it came
    // from.
    std::vector<float> ramp (int length)
    {
        std::vector<float> samples ((size_t) length);
        std::iota (samples.begin(), samples.end(), 0.0f);
        return samples;
    }
} // namespace

struct DecimationCase
{
    double rate;
    int factor;
    double decimatedRate;
};

class LteDecimation : public ::testing::TestWithParam<DecimationCase>
{
};

// The remainder is dropped by integer division: 1001 samples at factor 4 give 250. Output i is
// source sample (10 + i) * factor, so factor 2 yields 20, 22, 24, 26, 28 from a single wrapped
// read of 10 samples at 20.
TEST_P (LteDecimation, KeepsEveryFactorthSampleAndDropsTheRemainder)
{
    const auto& c = GetParam();
    const test::RecordingLteReader wrapped (ramp (1001), c.rate);
    const LTE::DecimatingLteAudioReader reader (wrapped);
    EXPECT_EQ (reader.getFactor(), c.factor);
    EXPECT_EQ (reader.getSampleRate(), c.decimatedRate);
    EXPECT_EQ (reader.getNumSamples(), 1001 / c.factor);

    std::vector<float> out (5, -1.0f);
    reader.readFloats (out.data(), 10, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (out[(size_t) i], (float) ((10 + i) * c.factor)) << "no filter before the decimation";
    ASSERT_EQ (wrapped.reads.size(), 1u);
    EXPECT_EQ (wrapped.reads[0].start, 10 * c.factor);
    EXPECT_EQ (wrapped.reads[0].count, 5 * c.factor);
}

INSTANTIATE_TEST_SUITE_P (Rates, LteDecimation,
                          ::testing::Values (DecimationCase { 11025.0, 1, 11025.0 }, DecimationCase { 16000.0, 1, 16000.0 },
                                             DecimationCase { 24000.0, 1, 24000.0 }, DecimationCase { 44100.0, 2, 22050.0 },
                                             DecimationCase { 48000.0, 2, 24000.0 }, DecimationCase { 88200.0, 4, 22050.0 },
                                             DecimationCase { 96000.0, 4, 24000.0 }));

TEST (LteDecimation, LastSamplesReadStayInsideTheWrappedClip)
{
    const test::RecordingLteReader wrapped (ramp (1001), 48000.0);
    const LTE::DecimatingLteAudioReader reader (wrapped);
    std::vector<float> out (500);
    // Output 499 comes from source sample 998, and the wrapped read covers 0 to 999 of the 1001
    // samples.
    reader.readFloats (out.data(), 0, 500); // the RecordingLteReader fails the test on a read past its end
    EXPECT_EQ (out.back(), 998.0f);
}

TEST (JuceAudioReaderWrapper, ReadsChannelZeroAndZeroPastTheEnd)
{
    juce::AudioBuffer<float> buffer (2, 6);
    for (int i = 0; i < 6; ++i)
    {
        // Values start at 1, so a 0 in the output can only be padding, and -100 would betray a
        // read of channel 1.
        buffer.setSample (0, i, (float) i + 1.0f);
        buffer.setSample (1, i, -100.0f);
    }
    const JuceAudioReaderWrapper reader (buffer, 8000.0);
    EXPECT_EQ (reader.getSampleRate(), 8000.0);
    EXPECT_EQ (reader.getNumSamples(), 6);

    std::vector<float> out (5, -1.0f);
    reader.readFloats (out.data(), 3, 5);
    EXPECT_EQ (out, (std::vector<float> { 4.0f, 5.0f, 6.0f, 0.0f, 0.0f }));

    reader.readFloats (out.data(), 10, 2);
    EXPECT_EQ (out[0], 0.0f);
    EXPECT_EQ (out[1], 0.0f);

    // Refilling with -1 makes any write visible. The null destination must be ignored too, without
    // a crash.
    std::fill (out.begin(), out.end(), -1.0f);
    reader.readFloats (out.data(), -1, 3);
    reader.readFloats (nullptr, 0, 3);
    EXPECT_EQ (out, std::vector<float> (5, -1.0f)) << "a negative start writes nothing";

    // With no channels there is no sample data to point at, yet the reader must still write zeros
    // over the -1 left in the output.
    const juce::AudioBuffer<float> noChannels;
    const JuceAudioReaderWrapper empty (noChannels, 8000.0);
    empty.readFloats (out.data(), 0, 2);
    EXPECT_EQ (out[0], 0.0f);
}

} // namespace tx5
