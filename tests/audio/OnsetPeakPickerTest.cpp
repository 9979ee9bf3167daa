/*
 * Checks how onset frames are picked from a flux curve, from the window sizes through the moving
 * average and maximum to the final picks. A frame is a pick when it is the maximum of its window
 * and reaches the local average plus 0.07. The pick then moves back along the rising slope, and a
 * minimum gap to the previous onset decides whether it stays. The curves are short and written by
 * hand so each result can be worked out on paper.
 */
#include "audio/OnsetPeakPicker.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tx5
{
namespace
{

struct WindowCase
{
    double sampleRate;
    int maxWin;
    int avgWin;
};

class SmoothingWindowSizes : public ::testing::TestWithParam<WindowCase>
{
};

TEST_P (SmoothingWindowSizes, AreThirtyAndHundredMillisecondsOfFrames)
{
    const auto c = GetParam();
    const auto windows = smoothingWindowsFor (c.sampleRate, 512);
    EXPECT_EQ (windows.maxWin, c.maxWin);
    EXPECT_EQ (windows.avgWin, c.avgWin);
}

// Sizes are rounded to whole frames and are at least 1. At 44100 Hz, 0.03 s is 2.58 frames and
// gives 3, and 0.1 s is 8.61 and gives 9; at 100 Hz both round to 0 and are raised to 1.
INSTANTIATE_TEST_SUITE_P (Rates, SmoothingWindowSizes,
                          ::testing::Values (WindowCase { 44100.0, 3, 9 }, WindowCase { 48000.0, 3, 9 },
                                             WindowCase { 96000.0, 6, 19 }, WindowCase { 22050.0, 1, 4 },
                                             WindowCase { 100.0, 1, 1 }),
                          [] (const auto& info) { return std::to_string ((int) info.param.sampleRate) + "Hz"; });

TEST (MovingStatistics, ClipAtTheEnds)
{
    const std::vector<float> values { 4, 0, 0, 8, 0 };
    // At the ends the sum is divided by the values that exist: the first is (4 + 0) / 2 = 2, not 4
    // / 3.
    EXPECT_EQ (movingAverage (values, 1), (std::vector<float> { 2, 4.0f / 3.0f, 8.0f / 3.0f, 8.0f / 3.0f, 4 }));
    EXPECT_EQ (movingMaximum (values, 1), (std::vector<float> { 4, 4, 8, 8, 8 }));
}

TEST (PeakPicking, NeedsThreeValuesAndNeverPicksTheFirstOrLastFrame)
{
    const SmoothingWindows windows { 1, 2 };
    EXPECT_TRUE (pickOnsetFrames ({ 0.0f, 1.0f }, windows).empty());
    EXPECT_TRUE (pickOnsetFrames ({ 1.0f, 0.0f, 0.0f, 0.0f, 1.0f }, windows).empty());
    EXPECT_EQ (pickOnsetFrames ({ 0.0f, 1.0f, 0.0f }, windows), (std::vector<int> { 1 }));
}

TEST (PeakPicking, BacktracksToTheFirstRisingFrameAfterSilence)
{
    // Silence, a three-frame rise to the peak, decay: the onset is the first frame that rose.
    const std::vector<float> flux { 0, 0, 0, 0, 0, 0, 0.2f, 0.5f, 1.0f, 0.4f, 0.1f, 0, 0, 0 };
    EXPECT_EQ (pickOnsetFrames (flux, { 1, 9 }), (std::vector<int> { 6 }));
    // Never further back than avgWin frames from the peak.
    EXPECT_EQ (pickOnsetFrames (flux, { 1, 1 }), (std::vector<int> { 7 }));
}

TEST (PeakPicking, BacktrackingStopsAtALocalMinimumAboveZero)
{
    // From the peak at 5 the search passes 0.6 and stops before the dip of 0.05, giving 4. The
    // bump at frame 1 is no pick: its average is 2.05 / 6 = 0.34, so 0.3 stays below the
    // threshold.
    const std::vector<float> flux { 0, 0.3f, 0.1f, 0.05f, 0.6f, 1.0f, 0.2f, 0.1f, 0.1f, 0.1f };
    EXPECT_EQ (pickOnsetFrames (flux, { 1, 4 }), (std::vector<int> { 4 }));
}

TEST (PeakPicking, MinimumGapCountsFromTheBacktrackedFrame)
{
    // Peaks at 5 and 7 with onsets 5 and 7: a gap of 2 frames.
    const std::vector<float> flux { 0, 0, 0, 0, 0, 1.0f, 0, 1.0f, 0, 0, 0, 0 };
    EXPECT_EQ (pickOnsetFrames (flux, { 2, 2 }), (std::vector<int> { 5, 7 }));
    // The maximum window doubles as the minimum gap: 2 frames are enough for a window of 2 but not
    // for 3.
    EXPECT_EQ (pickOnsetFrames (flux, { 3, 2 }), (std::vector<int> { 5 }));
}

TEST (PeakPicking, AFluxExactlyAtTheThresholdCounts)
{
    // Frame 1 of {0, x, 0, 0, 0} averages four frames with avgWin 2; find an x exactly at avg + 0.07.
    auto x = 0.09f;
    // Solving x = x / 4 + 0.07 gives about 0.0933. The loop climbs one float at a time to the
    // first value that passes while the one below it fails.
    while (! (x >= x / 4.0f + 0.07f && std::nextafter (x, 0.0f) < std::nextafter (x, 0.0f) / 4.0f + 0.07f))
        x = std::nextafter (x, 1.0f);
    ASSERT_EQ (x, x / 4.0f + 0.07f) << "no float lands exactly on the threshold here";

    EXPECT_EQ (pickOnsetFrames ({ 0, x, 0, 0, 0 }, { 1, 2 }), (std::vector<int> { 1 }));
    const auto below = std::nextafter (x, 0.0f);
    EXPECT_TRUE (pickOnsetFrames ({ 0, below, 0, 0, 0 }, { 1, 2 }).empty());
}

TEST (PeakPicking, ReportsEachPickWithItsRunningCount)
{
    const std::vector<float> flux { 0, 1, 0, 0, 0, 0, 1, 0 };
    std::vector<std::pair<int, int>> calls;
    // The count starts at 1 and includes the pick being reported.
    pickOnsetFrames (flux, { 1, 1 }, [&] (int frame, int count) { calls.emplace_back (frame, count); });
    EXPECT_EQ (calls, (std::vector<std::pair<int, int>> { { 1, 1 }, { 6, 2 } }));
}

} // namespace
} // namespace tx5
