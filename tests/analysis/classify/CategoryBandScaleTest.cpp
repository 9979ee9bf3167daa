/*
 * Pins down the arithmetic of the category strip without opening a dialog: frequency to x and
 * back, which band edge a point hits, and how far an edge may be dragged. The expected pixels
 * follow from the rectangle below, whose 300 px cover 20 Hz to 20 kHz on a logarithmic scale.
 */
#include "analysis/classify/CategoryBandScale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tx5
{
namespace
{

// 300 px wide: one decade per 100 px.
const juce::Rectangle<float> bars (10.0f, 100.0f, 300.0f, 60.0f);

// 200 Hz lies one decade above 20 Hz, so its x is 10 + 100 = 110; 20 kHz lies three decades up, at
// 10 + 300 = 310.
TEST (CategoryBandScale, MapsThreeDecadesAcrossTheBars)
{
    const CategoryBandScale scale (bars);
    EXPECT_FLOAT_EQ (scale.frequencyToX (20.0f), 10.0f);
    EXPECT_FLOAT_EQ (scale.frequencyToX (200.0f), 110.0f);
    EXPECT_FLOAT_EQ (scale.frequencyToX (20000.0f), 310.0f);
    EXPECT_FLOAT_EQ (scale.frequencyToX (0.0f), 10.0f) << "below 20 Hz counts as 20";
    EXPECT_FLOAT_EQ (scale.frequencyToX (40000.0f), 310.0f) << "above 20 kHz counts as 20 kHz";

    EXPECT_NEAR (scale.xToFrequency (110.0f), 200.0f, 0.01f);
    EXPECT_FLOAT_EQ (scale.xToFrequency (-500.0f), 20.0f);
    // EXPECT_FLOAT_EQ lets a few rounding steps pass, so this strict check is what forbids a
    // result just below 20 Hz.
    EXPECT_GE (scale.xToFrequency (-500.0f), 20.0f);
    EXPECT_FLOAT_EQ (scale.xToFrequency (5000.0f), 20000.0f);
    EXPECT_LE (scale.xToFrequency (5000.0f), 20000.0f);

    // Bars without width have no scale to divide by; fixed answers are expected: x 0 and 20 Hz.
    const CategoryBandScale empty ({ 10.0f, 100.0f, 0.0f, 60.0f });
    EXPECT_EQ (empty.frequencyToX (2000.0f), 0.0f);
    EXPECT_EQ (empty.xToFrequency (50.0f), 20.0f);
}

// Edges a stored file may hold: x stays finite and within the bars.
TEST (CategoryBandScale, StoredEdgesOffTheScaleAreDrawnWithinIt)
{
    const CategoryBandScale scale (bars);
    const auto inf = std::numeric_limits<float>::infinity();
    for (const auto hz : { (float) 1e308, -1.0f, inf, -inf, std::numeric_limits<float>::quiet_NaN(), 3.0e38f })
    {
        const auto x = scale.frequencyToX (hz);
        EXPECT_TRUE (std::isfinite (x)) << hz;
        EXPECT_GE (x, 10.0f) << hz;
        EXPECT_LE (x, 310.0f) << hz;
        EXPECT_FALSE (CategoryBandScale::isOnScale (hz)) << hz;
    }
    EXPECT_TRUE (CategoryBandScale::isOnScale (20.0f));
    EXPECT_TRUE (CategoryBandScale::isOnScale (20000.0f));
}

// The bars run from y 100 to 160 and split at 130, the first y of the custom half. The reach
// excludes 8 px itself: x 117.9 still hits the edge at 110, x 118 does not. At x 110 the first
// custom band ends where the second begins, and the earlier row is expected.
TEST (CategoryBandScale, HitsEdgesWithinEightPixelsInTheirHalf)
{
    const CategoryBandScale scale (bars);
    // Built-in band 200..2000 Hz: edges at x 110 and 210; custom band 20..200 Hz: edges at 10 and 110.
    const std::vector<CategoryBandScale::Band> builtIn { { 200.0f, 2000.0f } };
    const std::vector<CategoryBandScale::Band> custom { { 20.0f, 200.0f }, { 200.0f, 20000.0f } };
    using Hit = std::optional<CategoryBandScale::EdgeHit>;

    struct Case
    {
        float x, y;
        Hit expected;
    };
    const Case cases[] = {
        { 110.0f, 100.0f, CategoryBandScale::EdgeHit { true, 0, true } },
        { 117.9f, 129.9f, CategoryBandScale::EdgeHit { true, 0, true } },
        { 118.0f, 110.0f, std::nullopt },
        { 205.0f, 110.0f, CategoryBandScale::EdgeHit { true, 0, false } },
        { 110.0f, 130.0f, CategoryBandScale::EdgeHit { false, 0, false } }, // first custom row wins
        { 110.0f, 160.0f, CategoryBandScale::EdgeHit { false, 0, false } }, // bottom included
        { 309.0f, 150.0f, CategoryBandScale::EdgeHit { false, 1, false } },
        { 110.0f, 99.0f, std::nullopt },
        { 110.0f, 160.5f, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (scale.hitTest ({ c.x, c.y }, builtIn, custom), c.expected) << c.x << ", " << c.y;
}

// The opposite edge sets the limit: the lower one stops at 2000 - 10 = 1990, the upper one at 1000
// + 10 = 1010.
TEST (CategoryBandScale, DraggedEdgesKeepTenHertzApart)
{
    const CategoryBandScale::Band band { 1000.0f, 2000.0f };
    EXPECT_EQ (CategoryBandScale::draggedEdgeHz (true, 5000.0f, band), 1990.0f);
    EXPECT_EQ (CategoryBandScale::draggedEdgeHz (true, 500.0f, band), 500.0f);
    EXPECT_EQ (CategoryBandScale::draggedEdgeHz (false, 20.0f, band), 1010.0f);
    EXPECT_EQ (CategoryBandScale::draggedEdgeHz (false, 9000.0f, band), 9000.0f);
}

} // namespace
} // namespace tx5
