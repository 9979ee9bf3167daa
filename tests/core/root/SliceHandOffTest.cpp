/*
 * Runs planSliceHandOff over a table of inputs and checks the chosen mode, the points returned for
 * display, the points returned for the job and two fields of the job's grid. The helpers build
 * each input from defaults, so a table row spells out little more than what its case is about. A
 * points list that has entries leads to mode 4 with the points moved to the selection's start and
 * divided by the tempo scale.
 */
#include "core/root/SliceHandOff.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

// One table row. The two point lists are separate because bounds taken from detected loops reach
// the job but are not reported as converted points.
struct HandOffCase
{
    const char* name;
    SliceHandOffInput input;
    int mode;
    GridSlicePoints shownPoints;
    GridSlicePoints jobPoints;
};

// GoogleTest finds this overload through the argument's namespace, so a failing case prints its
// name instead of the raw bytes of the struct.
void PrintTo (const HandOffCase& c, std::ostream* os)
{
    *os << c.name;
}

SliceHandOffInput input (int processMode, bool fromSeparation, bool autoMode, GridSlicePoints points = {}, double s0 = 0.0,
                         double k = 1.0, std::vector<DetectedLoop> loops = {})
{
    SliceHandOffInput in;
    in.processMode = processMode;
    in.drumStemFromSeparation = fromSeparation;
    in.sliceModeAuto = autoMode;
    in.activeSlicePoints = std::move (points);
    in.selectionStartSec = s0;
    in.tempoScale = k;
    in.beatGrid.detectedLoops = std::move (loops);
    // The same length goes into every input, which lets the test body compare the job grid with a
    // constant.
    in.beatGrid.audioLengthSec = 12.0;
    return in;
}

DetectedLoop loop (double start, double end)
{
    DetectedLoop l;
    l.startSec = start;
    l.endSec = end;
    return l;
}

class SliceHandOffCases : public ::testing::TestWithParam<HandOffCase>
{
};

TEST_P (SliceHandOffCases, ChoosesTheJobAndConvertsThePoints)
{
    const auto& c = GetParam();
    const auto plan = planSliceHandOff (c.input);
    EXPECT_EQ (plan.mode, c.mode);

    // The sizes are asserted first, since the loop indexes both lists and a shorter result would
    // be read past its end.
    ASSERT_EQ (plan.convertedSlicePoints.size(), c.shownPoints.size());
    for (size_t i = 0; i < c.shownPoints.size(); ++i)
        EXPECT_NEAR (plan.convertedSlicePoints[i], c.shownPoints[i], 1e-9) << i;
    ASSERT_EQ (plan.jobSlicePoints.size(), c.jobPoints.size());
    for (size_t i = 0; i < c.jobPoints.size(); ++i)
        EXPECT_NEAR (plan.jobSlicePoints[i], c.jobPoints[i], 1e-9) << i;

    // The grid keeps the selection start as given, even in the cases where the points are divided
    // by the tempo scale.
    EXPECT_DOUBLE_EQ (plan.jobGrid.selectionOffset, c.input.selectionStartSec);
    EXPECT_DOUBLE_EQ (plan.jobGrid.audioLengthSec, 12.0);
}

INSTANTIATE_TEST_SUITE_P (
    Exports, SliceHandOffCases,
    ::testing::Values (
        HandOffCase { "DrumStemAutoNoPointsIsTempoFirst", input (1, false, true), 3, {}, {} },
        HandOffCase { "FullSongFileNotFromASeparationIsSeparated", input (2, false, true), 2, {}, {} },
        HandOffCase { "SModeFileNotFromASeparationIsSeparated", input (3, false, true), 2, {}, {} },
        HandOffCase { "DrumStemFromASeparationIsTempoFirstInFullSongMode", input (2, true, true), 3, {}, {} },
        HandOffCase { "ManualWithoutPointsOrLoopsIsGridSliceWithoutPoints", input (1, false, false), 4, {}, {} },
        HandOffCase { "ManualLoopsGiveTheirBoundsUnscaled",
                      input (1, false, false, {}, 2.0, 0.5, { loop (4.0, 6.0), loop (6.0, 8.0) }), 4, {}, { 2.0, 4.0, 6.0 } },
        HandOffCase { "AutoIgnoresTheLoopsWithoutPoints", input (1, false, true, {}, 2.0, 1.0, { loop (4.0, 6.0) }), 3, {}, {} },
        HandOffCase { "PointsAreShiftedAndScaled", input (1, false, true, { 3.0, 5.0 }, 1.0, 2.0), 4, { 1.0, 2.0 }, { 1.0, 2.0 } },
        HandOffCase { "ScaleWithinOnePercentIsIgnored", input (1, false, true, { 3.0, 5.0 }, 1.0, 1.005), 4, { 2.0, 4.0 },
                      { 2.0, 4.0 } },
        HandOffCase { "SelectionFromZeroOnlyScales", input (2, false, true, { 3.0, 5.0 }, 0.0, 2.0), 4, { 1.5, 2.5 }, { 1.5, 2.5 } },
        HandOffCase { "UserPointsWinOverLoops", input (1, false, false, { 5.0 }, 2.0, 1.0, { loop (4.0, 6.0) }), 4, { 3.0 },
                      { 3.0 } }),
    [] (const auto& info) { return std::string (info.param.name); });

} // namespace
} // namespace tx5
