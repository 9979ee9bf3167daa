/*
 * Pins the arithmetic for separating a long signal in overlapping chunks: where chunks start, how
 * many samples of each are real signal, how they are weighted for blending, how audio is resampled
 * and how far the random shift may go. The expected values are literal sample counts, so a changed
 * segment or stride length fails here.
 */
#include "separation/SeparationChunks.h"

#include <gtest/gtest.h>

namespace tx5::separation
{
namespace
{

struct ChunkCase
{
    const char* label;
    int shiftedLength;
    std::vector<int> expectedValid;
};

class ChunkPlan : public ::testing::TestWithParam<ChunkCase>
{
};

// A chunk starts at every multiple of the stride, 257985, that lies below the length, and its
// valid count is the remainder capped at one segment, 343980. For 463050 samples the second chunk
// has 463050 - 257985 = 205065. A length of exactly one stride gives no second chunk.
TEST_P (ChunkPlan, StartsEveryStrideAndCoversTheShiftedSignal)
{
    const auto& c = GetParam();
    const auto chunks = planChunks (c.shiftedLength);
    ASSERT_EQ (chunks.size(), c.expectedValid.size());
    for (size_t k = 0; k < chunks.size(); ++k)
    {
        EXPECT_EQ (chunks[k].start, (int) k * strideSamples);
        EXPECT_EQ (chunks[k].valid, c.expectedValid[k]) << k;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Lengths, ChunkPlan,
    ::testing::Values (ChunkCase { "ten_seconds_shift_0", 441000 + 22050, { 343980, 205065 } },
                       ChunkCase { "ten_seconds_shift_22049", 441000 + 1, { 343980, 183016 } },
                       ChunkCase { "one_stride", 257985, { 257985 } },
                       ChunkCase { "just_over_a_stride", 257986, { 257986, 1 } },
                       ChunkCase { "one_segment", 343980, { 343980, 85995 } },
                       ChunkCase { "three_samples", 3, { 3 } }),
    [] (const auto& info) { return std::string (info.param.label); });

TEST (BlendWeight, RisesToOneInTheMiddleAndFallsBackSymmetrically)
{
    const auto weight = makeBlendWeight();
    ASSERT_EQ ((int) weight.size(), segmentSamples);
    // The ramp starts at one step, not at zero, so even the outermost samples keep a weight above
    // zero. The segment length is even, so two middle samples share the peak.
    const auto step = 1.0f / 171990.0f;
    EXPECT_EQ (weight.front(), step);
    EXPECT_EQ (weight.back(), step);
    EXPECT_FLOAT_EQ (weight[171989], 1.0f);
    EXPECT_FLOAT_EQ (weight[171990], 1.0f);
    for (size_t i = 0; i < weight.size() / 2; ++i)
        ASSERT_EQ (weight[i], weight[weight.size() - 1 - i]);
}

TEST (LinearResampling, HitsTheTargetLengthAndInterpolatesBetweenNeighbours)
{
    EXPECT_EQ (resampleLinear (std::vector<float> (48000, 0.5f), 48000.0, 44100.0).size(), 44100u);
    EXPECT_EQ (resampleLinear (std::vector<float> (1000, 0.5f), 22050.0, 44100.0).size(), 2000u);

    // The output length is 4 * 38587.5 / 22050 = 7, and the first and last outputs fall exactly on
    // the first and last inputs.
    const std::vector<float> ramp { 0.0f, 1.0f, 2.0f, 3.0f };
    // 7 outputs over 3 steps: every half sample.
    const auto doubled = resampleLinear (ramp, 22050.0, 38587.5);
    EXPECT_EQ (doubled, (std::vector<float> { 0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f }));
    EXPECT_TRUE (resampleLinear ({}, 22050.0, 44100.0).empty());
}

// Zero is allowed and the padding length itself is not. The draw is random, hence the 200 repeats.
TEST (RandomShift, StaysBelowThePadding)
{
    for (int i = 0; i < 200; ++i)
    {
        const auto shift = drawRandomShift();
        ASSERT_GE (shift, 0);
        ASSERT_LT (shift, paddingSamples);
    }
}

} // namespace
} // namespace tx5::separation
