/*
 * Checks how audio is reduced to the points a waveform view draws. Expected values pin three
 * routes from samples to points: a plain overview, a view with trims and fades applied, and a view
 * of processed audio with fades and gain. Inputs are a ramp, whose peak in a block is known from
 * the block's last sample, or a constant, where a changed point shows the edit's own gain. The
 * tests share no state, so their order does not matter.
 */
#include "editor/viewer/WaveformDisplay.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tx5::tx4juce
{
namespace
{

/** Two channels whose mean at sample i is (i + 1) / n, with opposite signs in alternate samples. */
juce::AudioBuffer<float> ramp (int n)
{
    juce::AudioBuffer<float> audio (2, n);
    for (int i = 0; i < n; ++i)
    {
        // Neither channel equals the mean: 1.5 m and 0.5 m average to m, so a result read from one
        // channel misses the expected value. The alternating sign makes a signed maximum fail too;
        // points must come from magnitudes.
        const auto mean = (float) (i + 1) / (float) n * (i % 2 == 0 ? 1.0f : -1.0f);
        audio.setSample (0, i, mean * 1.5f);
        audio.setSample (1, i, mean * 0.5f);
    }
    return audio;
}

juce::AudioBuffer<float> constant (int n, float value, int channels = 2)
{
    juce::AudioBuffer<float> audio (channels, n);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (audio.getWritePointer (c), value, n);
    return audio;
}

TEST (WaveformDisplay, OverviewOfAShortSampleFillsTheFirstPoints)
{
    const auto points = waveformDisplay::overview (ramp (500));
    // The overview keeps 1000 points even for 500 samples: a block is at least one sample long,
    // and the points left over stay at 0.
    ASSERT_EQ (points.size(), 1000u);
    for (int k = 0; k < 500; ++k)
        ASSERT_FLOAT_EQ (points[(size_t) k], (float) (k + 1) / 500.0f) << k;
    for (int k = 500; k < 1000; ++k)
        ASSERT_EQ (points[(size_t) k], 0.0f) << k;
    EXPECT_TRUE (waveformDisplay::overview (juce::AudioBuffer<float> (2, 0)).empty());
}

TEST (WaveformDisplay, OverviewUsesWholeBlocksAndLeavesTheTailOut)
{
    const auto points = waveformDisplay::overview (ramp (2999));
    ASSERT_EQ (points.size(), 1000u);
    // Blocks of 2: point k is the larger of samples 2k and 2k + 1; samples 2000 on are not shown.
    for (int k = 0; k < 1000; ++k)
        ASSERT_FLOAT_EQ (points[(size_t) k], (float) (2 * k + 2) / 2999.0f) << k;

    const auto blocks = waveformDisplay::overview (ramp (10000));
    EXPECT_FLOAT_EQ (blocks[999], 1.0f); // blocks of 10 reach the end exactly
}

TEST (WaveformDisplay, WithEditsShowsEverySampleInUpTo1500Points)
{
    struct LengthCase
    {
        int samples;
        size_t points;
    };
    // The block length is the sample count divided by 1000, truncated and at least 1, and a
    // partial last block still gets a point: 1999 has blocks of 1 and 1999 points, 2999 blocks of
    // 2 and 1500 points, 3000 blocks of 3 and 1000 points.
    for (const auto c : { LengthCase { 1, 1 }, { 500, 500 }, { 1999, 1999 }, { 2000, 1000 }, { 2999, 1500 },
                          { 3000, 1000 }, { 44100 * 60, 1000 } })
    {
        const auto audio = ramp (c.samples);
        const auto points = waveformDisplay::withEdits (audio, c.samples, {});
        ASSERT_EQ (points.size(), c.points) << c.samples;
        EXPECT_FLOAT_EQ (points.back(), 1.0f) << c.samples; // the last sample is shown
    }
    EXPECT_TRUE (waveformDisplay::withEdits (ramp (10), 0, {}).empty());
}

TEST (WaveformDisplay, TrimsCropAndFadesRampOverTheKeptRange)
{
    const auto audio = constant (1000, 0.5f);

    EditFractions trimmed;
    trimmed.trimStart = 0.25f;
    trimmed.trimEnd = 0.75f;
    EXPECT_EQ (waveformDisplay::withEdits (audio, 1000, trimmed).size(), 500u);

    trimmed.trimStart = 0.9995f; // first limited to the last sample, one sample kept
    trimmed.trimEnd = 1.0f;
    EXPECT_EQ (waveformDisplay::withEdits (audio, 1000, trimmed).size(), 1u);

    EditFractions faded;
    faded.fadeIn = 0.1f;  // 100 samples
    faded.fadeOut = 0.8f; // from sample 800
    const auto points = waveformDisplay::withEdits (audio, 1000, faded);
    ASSERT_EQ (points.size(), 1000u);
    // The fade-in's gain at sample i is i / 100, so sample 0 is silent, sample 50 gives 0.5 * 0.5
    // = 0.25 and sample 100 is at full level.
    EXPECT_FLOAT_EQ (points[0], 0.0f);
    EXPECT_FLOAT_EQ (points[50], 0.25f);
    EXPECT_FLOAT_EQ (points[100], 0.5f);
    // The fade-out's gain is (1000 - i) / 200 from sample 800 on: 1 at 800, 0.5 at 900 and 1 / 200
    // at 999, so the last sample stays just above zero.
    EXPECT_FLOAT_EQ (points[800], 0.5f);
    EXPECT_FLOAT_EQ (points[900], 0.25f);
    EXPECT_FLOAT_EQ (points[999], 0.5f / 200.0f);

    EditFractions resting; // within the rest thresholds nothing changes
    resting.fadeIn = 0.001f;
    resting.fadeOut = 0.999f;
    resting.trimStart = 0.001f;
    resting.trimEnd = 0.999f;
    const auto untouched = waveformDisplay::withEdits (audio, 1000, resting);
    ASSERT_EQ (untouched.size(), 1000u);
    EXPECT_FLOAT_EQ (untouched[0], 0.5f);
    EXPECT_FLOAT_EQ (untouched[999], 0.5f);
}

TEST (WaveformDisplay, WithEditsReadsOnlyTheShorterOfBothLengths)
{
    const auto shortSource = constant (300, 0.25f);
    EXPECT_EQ (waveformDisplay::withEdits (shortSource, 1000, {}).size(), 300u);
    const auto longSource = constant (5000, 0.25f);
    EXPECT_EQ (waveformDisplay::withEdits (longSource, 1000, {}).size(), 1000u);

    const auto noChannels = juce::AudioBuffer<float> (0, 0);
    EXPECT_TRUE (waveformDisplay::withEdits (noChannels, 1000, {}).empty());
}

TEST (WaveformDisplay, ProcessedAppliesRoundedFadesAndGain)
{
    // One channel is taken as is; two are averaged.
    EXPECT_FLOAT_EQ (waveformDisplay::processed (constant (100, 0.4f, 1), {}, 0.0f)[0], 0.4f);
    auto twoChannels = constant (100, 0.4f);
    // Silencing one of two channels halves the mean, (0.4 + 0) / 2 = 0.2; a peak over both
    // channels would give 0.4.
    twoChannels.clear (1, 0, 100);
    EXPECT_FLOAT_EQ (waveformDisplay::processed (twoChannels, {}, 0.0f)[0], 0.2f);

    const auto audio = constant (1000, 0.5f, 1);
    EditFractions faded;
    faded.fadeIn = 0.0016f; // rounds to 2 samples: no rest threshold here
    faded.fadeOut = 0.9996f; // rounds to sample 1000: no fade-out
    auto points = waveformDisplay::processed (audio, faded, 0.0f);
    EXPECT_FLOAT_EQ (points[0], 0.0f);
    EXPECT_FLOAT_EQ (points[1], 0.25f);
    EXPECT_FLOAT_EQ (points[2], 0.5f);
    EXPECT_FLOAT_EQ (points[999], 0.5f);

    faded.fadeOut = 0.9994f; // rounds to sample 999: the last sample is faded
    points = waveformDisplay::processed (audio, faded, 0.0f);
    // This fade is one sample long and its gain there is (1000 - 999) / 1 = 1, so the value does
    // not change. Starting at 998 the length is 2 and sample 999 gets 1 / 2, which gives 0.25.
    EXPECT_FLOAT_EQ (points[999], 0.5f);
    faded.fadeOut = 0.998f; // sample 998: the last two fade
    points = waveformDisplay::processed (audio, faded, 0.0f);
    EXPECT_FLOAT_EQ (points[999], 0.25f);

    points = waveformDisplay::processed (audio, {}, -6.0f);
    EXPECT_NEAR (points[10], 0.5f * std::pow (10.0f, -6.0f / 20.0f), 1e-6f);
    // At -100 dB and below the gain is exactly 0, hence the exact comparison. -99 dB is still
    // converted, to a gain of about 1.1e-5, and must stay above zero.
    for (const auto gainDb : { -100.0f, -140.0f })
        for (const auto value : waveformDisplay::processed (audio, {}, gainDb))
            ASSERT_EQ (value, 0.0f);
    EXPECT_GT (waveformDisplay::processed (audio, {}, -99.0f)[10], 0.0f);

    EXPECT_TRUE (waveformDisplay::processed (juce::AudioBuffer<float> (2, 0), {}, 0.0f).empty());
    EXPECT_TRUE (waveformDisplay::processed (juce::AudioBuffer<float> (0, 0), {}, 0.0f).empty());
}

} // namespace
} // namespace tx5::tx4juce
