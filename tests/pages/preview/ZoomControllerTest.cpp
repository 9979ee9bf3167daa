/*
 * Checks how ZoomController maps time to pixels and keeps the view inside the file, with no page
 * or window. The visible time is the audio length divided by the zoom level, and the mappings
 * spread it over the waveform bounds, so length and bounds have to be set first.
 */
#include "pages/preview/ZoomController.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
// With the default bounds 10 s cover 1000 pixels from x = 100, so 100 pixels are a second at level
// 1.
ZoomController makeTenSecondView (juce::Rectangle<int> bounds = { 100, 50, 1000, 200 })
{
    ZoomController zoom;
    zoom.setAudioLength (10.0);
    zoom.setWaveformBounds (bounds);
    return zoom;
}
} // namespace

TEST (ZoomController, CentreNearEitherEndIsClampedIntoTheFile)
{
    auto zoom = makeTenSecondView();
    // Level 4 shows 2.5 s, so the centre can lie between 1.25 and 8.75 s.
    zoom.setZoomLevel (4.0f);
    zoom.centerOnTime (1.0);
    EXPECT_DOUBLE_EQ (zoom.getCenterTime(), 1.25);
    EXPECT_DOUBLE_EQ (zoom.getVisibleStart(), 0.0);
    EXPECT_DOUBLE_EQ (zoom.getVisibleEnd(), 2.5);

    zoom.centerOnTime (9.5);
    EXPECT_DOUBLE_EQ (zoom.getCenterTime(), 8.75);
    EXPECT_DOUBLE_EQ (zoom.getVisibleStart(), 7.5);
    EXPECT_DOUBLE_EQ (zoom.getVisibleEnd(), 10.0);
}

TEST (ZoomController, LevelIsLimitedAndTinyChangesAreIgnored)
{
    auto zoom = makeTenSecondView();
    int changes = 0;
    zoom.onZoomChanged = [&] { ++changes; };

    // Limited to 1, the level it already has, so no change is reported.
    zoom.setZoomLevel (0.5f);
    EXPECT_FLOAT_EQ (zoom.getZoomLevel(), 1.0f);
    EXPECT_EQ (changes, 0);
    zoom.setZoomLevel (1000.0f);
    EXPECT_FLOAT_EQ (zoom.getZoomLevel(), 512.0f);
    EXPECT_EQ (changes, 1);

    zoom.setZoomLevel (2.0f);
    zoom.setZoomLevel (2.001f);
    EXPECT_FLOAT_EQ (zoom.getZoomLevel(), 2.0f);
    zoom.setZoomLevel (2.01f);
    EXPECT_FLOAT_EQ (zoom.getZoomLevel(), 2.01f);
}

TEST (ZoomController, ZoomToCursorKeepsTheTimeUnderTheCursor)
{
    auto zoom = makeTenSecondView();
    // x = 100 is the left edge: 0.0 s stays there and the view opens to the right of it.
    zoom.zoomToCursor (2.0f, 100);
    EXPECT_DOUBLE_EQ (zoom.getCenterTime(), 0.0);
    EXPECT_DOUBLE_EQ (zoom.getCursorFraction(), 0.0);
    EXPECT_DOUBLE_EQ (zoom.getVisibleStart(), 0.0);
    EXPECT_DOUBLE_EQ (zoom.getVisibleEnd(), 5.0);

    // 7.5 s sits at three quarters of the view: zooming there leaves it there.
    auto centred = makeTenSecondView();
    // (850 - 100) / 1000 = 0.75, so the new view runs from 7.5 - 0.75 * 2.5 = 5.625 to 8.125 s.
    centred.zoomToCursor (4.0f, 850);
    EXPECT_NEAR (centred.screenXToTime (850), 7.5, 1.0e-9);
    EXPECT_NEAR (centred.getVisibleDuration(), 2.5, 1.0e-9);
}

TEST (ZoomController, MappingsWithoutAreaAndAtTheEdges)
{
    auto empty = makeTenSecondView ({ 40, 10, 0, 100 });
    EXPECT_EQ (empty.screenXToTime (60), 0.0);
    EXPECT_EQ (empty.xToTime (20), 0.0);
    EXPECT_EQ (empty.timeToScreenX (5.0), 0);
    // timeToX counts from the left of the bounds: 0 - 40 = -40.
    EXPECT_EQ (empty.timeToX (5.0), -40);

    auto zoom = makeTenSecondView();
    EXPECT_EQ (zoom.timeToScreenX (5.0), 600);
    EXPECT_EQ (zoom.timeToX (5.0), 500);
    EXPECT_DOUBLE_EQ (zoom.xToTime (250), 2.5);
    EXPECT_DOUBLE_EQ (zoom.screenXToTime (0), 0.0);     // left of the bounds
    EXPECT_DOUBLE_EQ (zoom.screenXToTime (5000), 10.0); // right of the bounds

    // Without an audio length the view is empty, and a time maps to 0 even with bounds set.
    ZoomController silent;
    EXPECT_EQ (silent.getVisibleEnd(), 0.0);
    silent.setWaveformBounds ({ 0, 0, 100, 100 });
    EXPECT_EQ (silent.timeToScreenX (1.0), 0);
}

TEST (ZoomController, ResetShowsEverything)
{
    auto zoom = makeTenSecondView();
    zoom.zoomToCursor (8.0f, 900);
    zoom.resetZoom();
    EXPECT_FLOAT_EQ (zoom.getZoomLevel(), 1.0f);
    EXPECT_DOUBLE_EQ (zoom.getVisibleStart(), 0.0);
    EXPECT_DOUBLE_EQ (zoom.getVisibleEnd(), 10.0);
    EXPECT_DOUBLE_EQ (zoom.getCenterTime(), 5.0);
}

} // namespace tx5
