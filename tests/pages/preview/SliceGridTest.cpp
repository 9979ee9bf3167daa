#include "pages/preview/SliceGrid.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
struct SliceGridCase
{
    const char* name;
    float bpm;
    double downbeat;
    int beatsPerBar;
    double start, end;
    int granularity;
    double firstPoint, interval;
    int count;
};

const SliceGridCase sliceGridCases[] = {
    { "grid extended back from the downbeat", 120.0f, 1.0, 4, 0.2, 2.2, 3, 0.25, 0.25, 8 },
    { "both ends included", 120.0f, 1.0, 4, 0.5, 2.0, 2, 0.5, 0.5, 4 },
    { "1 bar in 8/4", 120.0f, 0.0, 8, 0.0, 8.0, 0, 0.0, 4.0, 3 },
    { "1/2 bar in 4/4", 120.0f, 0.0, 4, 0.0, 4.0, 1, 0.0, 1.0, 5 },
    { "1/32nd", 120.0f, 0.0, 4, 0.0, 0.5, 7, 0.0, 0.015625, 33 },
    { "out-of-range index is one beat", 120.0f, 0.0, 4, 0.0, 2.0, 9, 0.0, 0.5, 5 },
    { "negative downbeat counts from 0", 120.0f, -3.0, 4, 0.1, 1.0, 2, 0.5, 0.5, 2 },
    { "no tempo, 4 s selection: 200 BPM", 0.0f, 0.0, 4, 0.0, 4.0, 2, 0.0, 0.3, 14 },
    { "no tempo, 20 s selection: 60 BPM", 0.0f, 0.0, 4, 0.0, 20.0, 2, 0.0, 1.0, 21 },
};
} // namespace

TEST (SliceGrid, PointsForEachGranularityAndTempo)
{
    for (const auto& c : sliceGridCases)
    {
        BeatGridInfo grid;
        grid.bpmResult.bpm = c.bpm;
        grid.downbeatTime = c.downbeat;
        grid.beatsPerBar = c.beatsPerBar;
        const auto points = sliceGrid::points (grid, c.start, c.end, c.granularity);
        ASSERT_EQ ((int) points.size(), c.count) << c.name;
        for (size_t i = 0; i < points.size(); ++i)
        {
            EXPECT_NEAR (points[i], c.firstPoint + (double) i * c.interval, 1.0e-9) << c.name << ", point " << i;
            EXPECT_GE (points[i], c.start) << c.name;
            EXPECT_LE (points[i], c.end) << c.name;
        }
    }
}

TEST (SliceGrid, NoTempoAndNoSelectionGivesNoPoints)
{
    BeatGridInfo grid;
    grid.bpmResult.bpm = 0.0f;
    EXPECT_TRUE (sliceGrid::points (grid, 2.0, 2.0, 2).empty());
    EXPECT_TRUE (sliceGrid::points (grid, 3.0, 2.0, 2).empty());
}

TEST (SliceGrid, EndsOnRoundingBoundariesAreKept)
{
    // 0.1 s steps do not sum exactly in binary; the end point must still be there.
    BeatGridInfo grid;
    grid.bpmResult.bpm = 150.0f; // beat 0.4 s, 1/4 beat 0.1 s
    grid.downbeatTime = 0.0;
    const auto points = sliceGrid::points (grid, 0.3, 1.7, 4);
    ASSERT_EQ (points.size(), 15u);
    EXPECT_DOUBLE_EQ (points.front(), 0.3);
    EXPECT_DOUBLE_EQ (points.back(), 1.7);
}

TEST (SliceGrid, EraseTakesEitherDirectionAndKeepsEachIndexOnce)
{
    const std::vector<double> points { 0.5, 1.0, 1.5, 2.0, 2.5 };
    std::vector<int> forward, backward;
    EXPECT_EQ (sliceGrid::eraseInRange (points, 1.0, 2.0, forward), (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ (sliceGrid::eraseInRange (points, 2.0, 1.0, backward), (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ (forward, backward);

    EXPECT_EQ (sliceGrid::eraseInRange (points, 0.0, 1.2, forward), (std::vector<int> { 0 }));
    EXPECT_EQ (forward, (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_TRUE (sliceGrid::eraseInRange (points, 2.6, 3.0, forward).empty());
    EXPECT_TRUE (sliceGrid::eraseInRange ({}, 0.0, 3.0, forward).empty());
}

} // namespace tx5
