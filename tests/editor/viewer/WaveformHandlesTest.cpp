/*
 * Checks which handle a point in the waveform area picks and how fractions and pixels convert into
 * each other. The hit cases are offsets from the area's corner, so the margin of 10 pixels is
 * added when the point is built. Where several handles are in reach, a fixed order decides, not
 * the distance, and the table holds cases on both sides of the limits.
 */
#include "editor/viewer/WaveformHandles.h"

#include <gtest/gtest.h>

namespace tx5::tx4juce
{
namespace
{

EditFractions moved (float fadeIn, float fadeOut, float trimStart, float trimEnd)
{
    // Filled by position, so the arguments must keep the order of EditFractions' members.
    return { fadeIn, fadeOut, trimStart, trimEnd };
}

struct HitCase
{
    const char* name;
    EditFractions edits;
    int a, b; // inside the area: x = 10 + a, y = 10 + b
    WaveformHandle expected;
};

// A 420 x 220 viewer: W 400, H 200, upper half b <= 100.
TEST (WaveformHandles, HitTestInItsOrder)
{
    const auto rest = EditFractions {};
    const auto fades = moved (0.25f, 0.75f, 0.0f, 1.0f);  // fade lines at a = 100 and 300
    const auto trims = moved (0.0f, 1.0f, 0.25f, 0.75f);  // trim lines at a = 100 and 300
    // The lines lie at a = 100 (fade-in), 120 (fade-out), 104 and 116 (trims). At 110 the trims
    // are nearer, 6 pixels against 10, yet the fade-in wins; at 120 it is 20 away, past its reach
    // of 15, so the fade-out is next.
    const auto crowd = moved (0.25f, 0.3f, 0.26f, 0.29f); // all lines within 20 pixels
    const auto closeTrims = moved (0.0f, 1.0f, 0.25f, 0.28f); // trim lines at a = 100 and 112
    const HitCase cases[] = {
        { "resting fade-in zone", rest, 0, 0, WaveformHandle::fadeIn },
        { "exactly W/2 in the upper half", rest, 200, 100, WaveformHandle::fadeIn },
        { "right of W/2", rest, 201, 100, WaveformHandle::fadeOut },
        { "resting fade-out zone", rest, 399, 0, WaveformHandle::fadeOut },
        { "trim start strip", rest, 15, 101, WaveformHandle::trimStart },
        { "past the trim start strip", rest, 16, 101, WaveformHandle::position },
        { "trim end strip", rest, 385, 199, WaveformHandle::trimEnd },
        { "before the trim end strip", rest, 384, 150, WaveformHandle::position },
        { "moved fade-in line, lower half", fades, 115, 150, WaveformHandle::fadeIn },
        { "moved fade-in line, too far", fades, 116, 150, WaveformHandle::position },
        { "inside the fade-in, upper half", fades, 20, 50, WaveformHandle::fadeIn },
        { "inside the fade-in, lower half", fades, 20, 150, WaveformHandle::position },
        { "between moved fades, upper half", fades, 200, 50, WaveformHandle::none },
        { "inside the fade-out, upper half", fades, 390, 10, WaveformHandle::fadeOut },
        { "moved fade-out line", fades, 285, 150, WaveformHandle::fadeOut },
        { "moved trim start line", trims, 90, 50, WaveformHandle::trimStart },
        { "moved trim end line", trims, 315, 150, WaveformHandle::trimEnd },
        { "left of a moved trim start, lower half", trims, 5, 150, WaveformHandle::position },
        { "upper half with moved trims", trims, 200, 20, WaveformHandle::fadeIn },
        { "fade-in wins over the others", crowd, 110, 150, WaveformHandle::fadeIn },
        { "fade-out next", crowd, 120, 150, WaveformHandle::fadeOut },
        { "trim start before trim end", closeTrims, 110, 150, WaveformHandle::trimStart },
        { "left of the area", rest, -1, 50, WaveformHandle::none },
        { "right edge is outside", rest, 400, 50, WaveformHandle::none },
        { "bottom edge is outside", rest, 50, 200, WaveformHandle::none },
    };
    const auto area = WaveformArea::ofSize (420, 220);
    // The offsets in the table hold for 400 x 200 only, so a changed margin stops the test here
    // instead of failing case by case.
    ASSERT_EQ (area.width, 400);
    ASSERT_EQ (area.height, 200);
    for (const auto& c : cases)
        EXPECT_EQ (handleAt (area, c.edits, { 10 + c.a, 10 + c.b }), c.expected) << c.name;
}

TEST (WaveformHandles, PositionsTruncateAndAnEmptyAreaFindsNothing)
{
    const auto area = WaveformArea::ofSize (420, 220);
    // 0.4999 * 400 = 199.96 truncates to 199; rounding would give 200.
    EXPECT_EQ (area.xOf (0.4999f), 10 + 199);
    EXPECT_EQ (area.xOf (1.0f), 410);
    EXPECT_EQ (area.centreY(), 110);
    EXPECT_FLOAT_EQ (area.fractionAt (110), 0.25f);
    // Points left or right of the area are limited to 0 and 1, so a drag past an edge still gives
    // a valid fraction.
    EXPECT_FLOAT_EQ (area.fractionAt (-50), 0.0f);
    EXPECT_FLOAT_EQ (area.fractionAt (900), 1.0f);

    // The margins take 20 pixels, more than the 15 there are, so the width stops at 0 rather than
    // going negative.
    const auto flat = WaveformArea::ofSize (15, 220);
    EXPECT_EQ (flat.width, 0);
    EXPECT_EQ (handleAt (flat, {}, { 10, 50 }), WaveformHandle::none);
    EXPECT_EQ (handleAt (WaveformArea::ofSize (420, 20), {}, { 10, 10 }), WaveformHandle::none);
}

} // namespace
} // namespace tx5::tx4juce
