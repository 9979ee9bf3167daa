/*
 * Drives the beat grid overlay with hand-made mouse events and checks the tempos and downbeats it
 * reports, the line density it picks and a pixel it paints. The fixture collects what the two
 * callbacks deliver, so an empty list means that a gesture started nothing. The last test puts the
 * overlay on a real page and follows a change from the callbacks into the page's grid and BPM box,
 * then checks when each step shows or locks it.
 */
#include "pages/preview/BeatGridOverlay.h"

#include "core/InstanceServices.h"
#include "pages/preview/WavePreviewPage.h"
#include "core/DetachedJobs.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
// The press position and time are those of the event itself, even for a drag. The distance from
// the drag's start therefore reads as 0, and a component under test has to remember the press from
// its own mouseDown.
juce::MouseEvent mouseOn (juce::Component& target, int x, int y)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { (float) x, (float) y },
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &target,
                             &target, now, { (float) x, (float) y }, now, 1, false);
}

/** An overlay of 600 x 200 showing 0 to 10 s of a grid at the given tempo. */
struct OverlayFixture
{
    explicit OverlayFixture (float bpm, double downbeat = 0.0)
    {
        BeatGridInfo grid;
        grid.bpmResult.bpm = bpm;
        grid.downbeatTime = downbeat;
        overlay.setBeatGrid (grid);
        overlay.setSize (600, 200);
        overlay.setVisibleRange (0.0, 10.0);
        // Connected after the setup calls, so the lists hold only what later calls report. Both
        // callbacks capture this, so the fixture must stay where it was built.
        overlay.onTempoChanged = [this] (double t) { tempos.push_back (t); };
        overlay.onGridPositionChanged = [this] (double d) { downbeats.push_back (d); };
    }

    // Moves in one jump at a constant height: fromY decides whether the handle or a line is hit,
    // and only the horizontal distance counts after that.
    void drag (int fromX, int fromY, int toX)
    {
        overlay.mouseDown (mouseOn (overlay, fromX, fromY));
        overlay.mouseDrag (mouseOn (overlay, toX, fromY));
        overlay.mouseUp (mouseOn (overlay, toX, fromY));
    }

    BeatGridOverlay overlay;
    std::vector<double> tempos, downbeats;
};
} // namespace

// Pixels per beat are width / seconds shown * 60 / BPM. At 120 BPM that is 600 / 10 * 0.5 = 30,
// then 5 for 60 s and 1.5 for 200 s.
TEST (BeatGridOverlay, LineDensityFollowsPixelsPerBeat)
{
    OverlayFixture f (120.0f);
    EXPECT_EQ (f.overlay.currentDensity(), BeatGridOverlay::LineDensity::allBeats); // 30 px per beat
    f.overlay.setVisibleRange (0.0, 60.0);
    EXPECT_EQ (f.overlay.currentDensity(), BeatGridOverlay::LineDensity::downbeatsOnly); // 5 px
    f.overlay.setVisibleRange (0.0, 200.0);
    EXPECT_EQ (f.overlay.currentDensity(), BeatGridOverlay::LineDensity::none); // 1.5 px
    // An empty range has no pixels per second, so the 200 s range stays in force and the density
    // with it.
    f.overlay.setVisibleRange (5.0, 5.0); // ignored
    EXPECT_EQ (f.overlay.currentDensity(), BeatGridOverlay::LineDensity::none);
    // Both limits belong to the denser side: exactly 8 px still gives all beats, exactly 2 px
    // still gives downbeats.
    EXPECT_EQ (BeatGridOverlay::densityFor (8.0), BeatGridOverlay::LineDensity::allBeats);
    EXPECT_EQ (BeatGridOverlay::densityFor (2.0), BeatGridOverlay::LineDensity::downbeatsOnly);
}

TEST (BeatGridOverlay, HandleDragChangesTheTempoOneBpmPerThirtyPixels)
{
    OverlayFixture up (120.0f);
    // Dragging left raises the tempo: 300 px / 30 = 10, so 120 becomes 130.
    up.drag (300, 10, 0);
    ASSERT_FALSE (up.tempos.empty());
    EXPECT_NEAR (up.tempos.back(), 130.0, 1.0e-9);
    EXPECT_FALSE (up.overlay.isDraggingTempo());

    OverlayFixture down (40.0f);
    // 600 px to the right would take off 20 BPM and give 20, but the tempo stops at its lower
    // limit of 30.
    down.drag (300, 10, 900);
    EXPECT_NEAR (down.tempos.back(), 30.0, 1.0e-9);
}

TEST (BeatGridOverlay, LineDragMovesTheDownbeatAndBelowTheHandleIsNoHandle)
{
    // 120 BPM from 0 s over 10 s on 600 px: a beat every 30 px, one at x 300 (5 s) under the handle.
    OverlayFixture f (120.0f);
    // The same x as in the handle test, but y 27 lies below the handle, so the line itself is
    // taken. At 60 px per second, 30 px to the right move the downbeat from 0 to 0.5 s.
    f.drag (300, 27, 330);
    EXPECT_TRUE (f.tempos.empty());
    ASSERT_EQ (f.downbeats.size(), 1u);
    EXPECT_NEAR (f.downbeats[0], 0.5, 1.0e-9);

    // Away from any line nothing starts.
    OverlayFixture g (120.0f);
    // x 15 is midway between the lines at 0 and 30, as far from a line as a point can be here.
    g.drag (15, 100, 200);
    EXPECT_TRUE (g.tempos.empty() && g.downbeats.empty());

    // With dragging off the overlay lets clicks through and does nothing.
    OverlayFixture off (120.0f);
    off.overlay.setTempoDragEnabled (false);
    // This calls the mouse handlers directly, past the component's hit test, so the handlers
    // themselves must respect the switch.
    off.drag (300, 10, 0);
    EXPECT_TRUE (off.tempos.empty());
    // Both start as true, so a false below can only come from the overlay.
    bool self = true, children = true;
    off.overlay.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
}

TEST (BeatGridOverlay, FirstDownbeatMarkerOnlyWhenKnown)
{
    auto goldPixels = [] (double firstDownbeat)
    {
        // With the downbeat at 0.1 s the nearest beats are at 1.1 and 1.6 s, x 66 and 96. No beat
        // line falls on x 90, where the marker for 1.5 s is looked for.
        OverlayFixture f (120.0f, 0.1);
        auto grid = f.overlay.getBeatGrid();
        grid.bpmResult.firstDownbeatSec = firstDownbeat;
        f.overlay.setBeatGrid (grid);
        f.overlay.setTempoDragEnabled (false);
        const auto image = f.overlay.createComponentSnapshot (f.overlay.getLocalBounds());
        const auto pixel = image.getPixelAt (f.overlay.getWidth() * 3 / 20 + 0, 150); // x of 1.5 s
        return pixel.getGreen() > 150 && pixel.getRed() > 200;
    };
    EXPECT_TRUE (goldPixels (1.5));
    // A negative time means the first downbeat is not known; the same pixel must then lack the
    // marker's colour.
    EXPECT_FALSE (goldPixels (-1.0));
}

TEST (BeatGridOverlayOnPage, ShownPerStepAndLockedByTheToggle)
{
    WavePreviewPage page { InstanceServices::fromLocator() };
    page.setSize (1100, 750);
    const auto file = test::makeTempFolder ("overlay").getChildFile ("loop.wav");
    ASSERT_TRUE (test::writeAudioFile (file, test::makeClickTrack (120.0, 44100.0, 4.0, 2), 44100.0));
    page.loadFile (file);
    auto& overlay = *page.getBeatGridOverlay();
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (overlay.getBounds(), juce::Rectangle<int> (15, 276, 1070, 343));

    TempoApplyRecord record;
    record.result.bpm = 120.0f;
    record.durationSec = 4.0;
    // The tempo is handed over directly under the current load id, so the test need not wait for a
    // detection.
    page.applyDetectedTempo (page.getLoadId(), record);
    page.spectralColorsReady_ = true;
    page.selectionEnd_ = 4.0;
    page.onContinueClicked();
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_TRUE (overlay.isTempoDragEnabled());
    EXPECT_FLOAT_EQ (overlay.getBeatGrid().bpmResult.bpm, 120.0f);

    // A handle drag reaches the page's grid, slider and BPM box.
    overlay.onTempoChanged (125.0);
    EXPECT_FLOAT_EQ (page.currentBeatGrid_.bpmResult.bpm, 125.0f);
    EXPECT_EQ (page.getBpmEditor().getText(), "125.000");
    overlay.onGridPositionChanged (0.25);
    // At 125 BPM a beat lasts 0.48 s, so the one before 0.25 s would fall at -0.23 s, ahead of the
    // file's start.
    EXPECT_DOUBLE_EQ (page.currentBeatGrid_.downbeatTime, 0.25);
    EXPECT_DOUBLE_EQ (page.currentBeatGrid_.beats.front().timeSec, 0.25); // no beat fits before 0.25 s at 125 BPM

    // Setting the state without a notification does not run the click handler, so it is called by
    // hand below.
    page.getTempoControls().lockGridToggle.setToggleState (true, juce::dontSendNotification);
    page.onLockGridClicked();
    EXPECT_FALSE (overlay.isTempoDragEnabled());

    page.onContinueClicked();
    EXPECT_EQ (page.currentStep_, WavePreviewPage::stepProcess);
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_FALSE (overlay.isTempoDragEnabled());
    page.onStepPillClicked (1);
    EXPECT_FALSE (overlay.isVisible());
    // The jobs are waited for first and the messages pumped after, so anything a job posted on
    // finishing can be delivered while the page still exists.
    waitForDetachedJobs (5000);
    test::pumpMessages (20);
}

} // namespace tx5
