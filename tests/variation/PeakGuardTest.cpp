/*
 * Checks guardPeak, which measures the peak of a buffer and scales all samples in place by one
 * gain. A peak above 0.95 is brought to the loud level, a very low one is raised when a quiet
 * level is given, and anything between, like silence, is kept.
 */
#include "variation/PeakGuard.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

TEST (PeakGuard, ScalesLoudVariationsAndRaisesQuietOnesOnlyWhenAsked)
{
    struct Case
    {
        float peak, loudPeak, quietPeak, expected;
    };
    const Case cases[] {
        { 0.95f, 0.7f, 0.0f, 0.95f }, // not above the guard
        { 0.96f, 0.7f, 0.0f, 0.7f },  { 3.0f, 0.8f, 0.0f, 0.8f },  { 0.2f, 0.8f, 0.0f, 0.2f },
        { 0.05f, 0.6f, 0.0f, 0.05f }, // no quiet level: left alone
        { 0.05f, 0.6f, 0.4f, 0.4f },  { 0.1f, 0.6f, 0.4f, 0.1f },  { 0.0f, 0.6f, 0.4f, 0.0f },
    };
    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> buffer (2, 10);
        buffer.clear();
        // The peak is negative and in the second channel, so findPeak has to use absolute values
        // over all channels. For 0.96 guarded to 0.7, the half-height sample in the other channel
        // goes from 0.48 to 0.35.
        buffer.setSample (1, 4, -c.peak);
        buffer.setSample (0, 2, c.peak / 2);
        guardPeak (buffer, c.loudPeak, c.quietPeak);
        EXPECT_FLOAT_EQ (findPeak (buffer), c.expected) << c.peak << " " << c.loudPeak << " " << c.quietPeak;
        EXPECT_FLOAT_EQ (buffer.getSample (0, 2), c.expected / 2) << "one gain for every sample";
    }
}

TEST (PeakGuard, FullScaleIsReachedByDivisionSoNoSampleRoundsAboveOne)
{
    // Peaks whose reciprocal rounds so that peak * (1 / peak) exceeds 1.
    for (const auto peak : { 1.0000001f, 1.3f, 2.9999998f, 7.000001f, 0.9500001f })
    {
        juce::AudioBuffer<float> buffer (1, 3);
        buffer.setSample (0, 0, peak);
        buffer.setSample (0, 1, -peak);
        buffer.setSample (0, 2, peak * 0.5f);
        guardPeak (buffer, 1.0f);
        // Exact comparison is right here, because a finite nonzero float divided by itself is
        // exactly 1.
        EXPECT_EQ (buffer.getSample (0, 0), 1.0f) << peak;
        EXPECT_EQ (buffer.getSample (0, 1), -1.0f) << peak;
    }
}

} // namespace
} // namespace tx5
