/*
 * Checks the bar-long loops laid over a selection, from finding them to drawing them. A
 * BeatGridInfo and two selection ends go into detect or redetect, which return start and end pairs
 * in seconds; asGridLoops turns such pairs into numbered grid loops, and drawBands paints them.
 * The table test runs both searches on the same input, since they differ only in how they treat a
 * downbeat outside the selection.
 */
#include "pages/preview/LoopGrid.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
BeatGridInfo gridAt (float bpm, double downbeat, int beatsPerBar = 4)
{
    BeatGridInfo grid;
    grid.bpmResult.bpm = bpm;
    grid.downbeatTime = downbeat;
    grid.beatsPerBar = beatsPerBar;
    return grid;
}

// Reduces ranges to their starts and checks on the way that they are as long as the first one.
// front() is read only inside the loop, so an empty list gives an empty result.
std::vector<double> startsOf (const loopGrid::Ranges& ranges)
{
    std::vector<double> starts;
    for (const auto& [start, end] : ranges)
    {
        EXPECT_NEAR (end - start, ranges.front().second - ranges.front().first, 1e-9);
        starts.push_back (start);
    }
    return starts;
}

struct LoopCase
{
    const char* name;
    float bpm;
    double downbeat, lo, hi;
    std::vector<double> detected, redetected;
};

// At 120 BPM a bar of four beats lasts 2 s. In the first row the downbeat 0.5 steps to 2.5, the
// first bar line from 1.0 on, and the bar from 8.5 would end at 10.5, past 9.0. With the downbeat
// at -0.5, detect starts at 0, while redetect keeps the bar lines and finds only 1.5 to 3.5.
const LoopCase loopCases[] {
    { "anchor moves forward to the selection", 120.0f, 0.5, 1.0, 9.0, { 2.5, 4.5, 6.5 }, { 2.5, 4.5, 6.5 } },
    { "anchor after the start stays, redetect aligns back", 120.0f, 3.0, 1.0, 9.0, { 3.0, 5.0, 7.0 }, { 1.0, 3.0, 5.0, 7.0 } },
    { "selection shorter than a bar", 120.0f, 0.5, 1.0, 2.5, {}, {} },
    { "reversed selection ends", 120.0f, 0.5, 9.0, 1.0, { 2.5, 4.5, 6.5 }, { 2.5, 4.5, 6.5 } },
    { "negative downbeat anchors at 0 for detect only", 120.0f, -0.5, 0.0, 4.0, { 0.0, 2.0 }, { 1.5 } },
    { "an end within 10 ms still closes a bar", 120.0f, 0.0, 0.0, 3.995, { 0.0, 2.0 }, { 0.0, 2.0 } },
    { "no tempo", 0.0f, 0.0, 0.0, 8.0, {}, {} },
};
} // namespace

TEST (LoopGrid, DetectAndRedetectOverASelection)
{
    for (const auto& c : loopCases)
    {
        SCOPED_TRACE (c.name);
        const auto grid = gridAt (c.bpm, c.downbeat);
        const auto detected = startsOf (loopGrid::detect (grid, c.lo, c.hi));
        const auto redetected = startsOf (loopGrid::redetect (grid, c.lo, c.hi));
        ASSERT_EQ (detected.size(), c.detected.size());
        for (size_t i = 0; i < detected.size(); ++i)
            EXPECT_NEAR (detected[i], c.detected[i], 1e-9);
        ASSERT_EQ (redetected.size(), c.redetected.size());
        for (size_t i = 0; i < redetected.size(); ++i)
            EXPECT_NEAR (redetected[i], c.redetected[i], 1e-9);
    }
}

TEST (LoopGrid, BarLengthFollowsTheMeasure)
{
    // Eight beats of 0.5 s make a bar of 4 s, so 8 s hold two.
    const auto ranges = loopGrid::detect (gridAt (120.0f, 0.0, 8), 0.0, 8.0);
    ASSERT_EQ (ranges.size(), 2u);
    EXPECT_DOUBLE_EQ (ranges[1].first, 4.0);
    EXPECT_DOUBLE_EQ (ranges[1].second, 8.0);

    const auto loops = loopGrid::asGridLoops (ranges);
    ASSERT_EQ (loops.size(), 2u);
    EXPECT_EQ (loops[1].startBar, 1);
    EXPECT_EQ (loops[1].numBars, 1);
    EXPECT_FLOAT_EQ (loops[1].confidence, 1.0f);
    EXPECT_DOUBLE_EQ (loops[1].startSec, 4.0);
}

TEST (LoopGrid, BandsAlternateAndAreClippedToTheArea)
{
    juce::Image image (juce::Image::ARGB, 200, 50, true);
    {
        juce::Graphics g (image);
        // 0..10 s over 100 px from x = 50: the first loop starts before the view.
        loopGrid::drawBands (g, { 50, 0, 100, 50 }, 2.0, 12.0, { { 0.0, 4.0 }, { 4.0, 8.0 }, { 14.0, 16.0 } });
    }
    // The view shows 10 px per second from x = 50, so x = 60 is 3 s, in the first loop, and x =
    // 100 is 7 s, in the second.
    const auto green = image.getPixelAt (60, 25), blue = image.getPixelAt (100, 25);
    EXPECT_GT (green.getAlpha(), 0);
    EXPECT_GT (green.getGreen(), green.getBlue());
    EXPECT_GT (blue.getBlue(), blue.getGreen());
    EXPECT_EQ (image.getPixelAt (40, 25).getAlpha(), 0);  // left of the area
    EXPECT_EQ (image.getPixelAt (140, 25).getAlpha(), 0); // 11 s: between the loops
    EXPECT_GT (image.getPixelAt (70, 25).getAlpha(), image.getPixelAt (80, 25).getAlpha()); // the line at 4 s

    juce::Image untouched (juce::Image::ARGB, 20, 20, true);
    juce::Graphics g (untouched);
    loopGrid::drawBands (g, { 0, 0, 20, 20 }, 1.0, 1.0, { { 0.0, 4.0 } }); // no visible span
    loopGrid::drawBands (g, { 0, 0, 0, 20 }, 0.0, 4.0, { { 0.0, 4.0 } });  // no width
    EXPECT_EQ (untouched.getPixelAt (10, 10).getAlpha(), 0);
}

} // namespace tx5
