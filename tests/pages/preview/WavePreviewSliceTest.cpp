/*
 * Drives the preview page's SLICE step through its own controls and mouse handlers, then reads the
 * page's members to check the result. The fixture loads a click track and then writes the
 * selection, tempo and downbeat by hand, so the expected points follow from known numbers and not
 * from a detection. Toggles, boxes and right-button drags change the points: slicePoints_ holds
 * the whole grid, and getActiveSlicePoints gives what is left of it after erasing. The last two
 * tests read rendered pixels and need a display.
 */
#include "pages/preview/WavePreviewPage.h"

#include "core/DetachedJobs.h"
#include "core/InstanceServices.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
constexpr double sliceRate = 8000.0;

// The event's own position and its mouse-down position are the same point, so a release built here
// does not tell where the drag began: the page must have kept that from the press.
juce::MouseEvent rightButtonAt (WavePreviewPage& page, int x, int y)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { (float) x, (float) y },
                             juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &page, &page, now, { (float) x, (float) y }, now, 1, false);
}

/** A page in SLICE on an 8 s file at 120 BPM from a downbeat at 1.0 s, the selection 0.2..2.2 s locked. */
class WavePreviewSliceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        file_ = test::makeTempFolder ("slices").getChildFile ("eight_seconds.wav");
        ASSERT_TRUE (test::writeAudioFile (file_, test::makeClickTrack (120.0, sliceRate, 8.0, 1), sliceRate));
        page_ = std::make_unique<WavePreviewPage> (InstanceServices::fromLocator());
        page_->setSize (1100, 750);
        test::pumpMessages (20); // the boxes' first selections notify asynchronously
        page_->loadFile (file_);
        auto& page = *page_;
        // Written after the load: 120 BPM makes a beat 0.5 s, so from the downbeat at 1.0 s the
        // beats inside 0.2..2.2 s are 0.5, 1.0, 1.5 and 2.0.
        page.selectionLocked_ = true;
        page.lockedSelectionStart_ = 0.2;
        page.lockedSelectionEnd_ = 2.2;
        page.currentBeatGrid_.bpmResult.bpm = 120.0f;
        page.currentBeatGrid_.downbeatTime = 1.0;
        page.currentStep_ = WavePreviewPage::stepSlice;
        // currentStep_ is written directly, so this call is needed to bring the visible controls
        // in line with the step.
        page.updateWorkflowState();
    }

    void TearDown() override
    {
        // The page goes first, then its background jobs get up to 5 s to end, and the pump
        // delivers what they posted, so that it does not run into the next test.
        page_.reset();
        waitForDetachedJobs (5000);
        test::pumpMessages (20);
    }

    void click (juce::Button& button)
    {
        // triggerClick posts the click as a message, so the page has reacted only after the pump.
        button.triggerClick();
        test::pumpMessages (20);
    }

    void chooseGranularity (int id)
    {
        // The synchronous notification rebuilds the points before this returns. Id 3 is "1 beat",
        // for which granularityIndex_ is 2.
        page_->getSliceControls().granularityBox.setSelectedId (id, juce::sendNotificationSync);
    }

    // Sends a press and a release with no drag event between them; from may be the later time.
    // Both ends become whole pixels, so a range should end well between two points.
    void rightDrag (double from, double to)
    {
        auto& page = *page_;
        const int y = page.getWaveformArea().getCentreY();
        page.mouseDown (rightButtonAt (page, page.timeToX (from), y));
        page.mouseUp (rightButtonAt (page, page.timeToX (to), y));
    }

    juce::File file_;
    std::unique_ptr<WavePreviewPage> page_;
};
} // namespace

TEST_F (WavePreviewSliceTest, ControlsStartInAutoOnOneBeatAndFourFour)
{
    auto& page = *page_;
    auto& controls = page.getSliceControls();
    // The shared radio group is what switches one toggle off when the other is clicked.
    EXPECT_EQ (controls.autoToggle.getRadioGroupId(), 1001);
    EXPECT_EQ (controls.manualToggle.getRadioGroupId(), 1001);
    EXPECT_TRUE (controls.autoToggle.getToggleState());
    EXPECT_EQ (controls.granularityBox.getText(), "1 beat");
    EXPECT_EQ (controls.granularityBox.getNumItems(), 8);
    EXPECT_EQ (controls.measureBox.getSelectedId(), 4);
    EXPECT_EQ (controls.measureBox.getText(), "4/4");
    EXPECT_EQ (page.granularityIndex_, 2);

    // Controls band from y = 85 on a page 1100 wide: L = 35, R = 1065.
    EXPECT_EQ (controls.autoToggle.getBounds(), juce::Rectangle<int> (35, 130, 350, 28));
    // The granularity box follows this toggle in the same row after a gap of 10: 35 + 280 + 10 =
    // 325.
    EXPECT_EQ (controls.manualToggle.getBounds(), juce::Rectangle<int> (35, 168, 280, 28));
    EXPECT_EQ (controls.granularityBox.getBounds(), juce::Rectangle<int> (325, 168, 120, 26));
    // The measure pair is placed from the right: the box ends at 975 + 70 = 1045, 20 short of R,
    // and the label ends 5 before the box.
    EXPECT_EQ (controls.measureLabel.getBounds(), juce::Rectangle<int> (915, 130, 55, 26));
    EXPECT_EQ (controls.measureBox.getBounds(), juce::Rectangle<int> (975, 130, 70, 26));

    // The boxes hidden here have had their bounds checked above: the layout places them whether
    // they show or not. The measure pair belongs to TEMPO, the toggles to SLICE.
    EXPECT_TRUE (controls.autoToggle.isVisible());
    EXPECT_TRUE (controls.manualToggle.isVisible());
    EXPECT_FALSE (controls.granularityBox.isVisible());
    EXPECT_FALSE (controls.measureBox.isVisible());
    page.currentStep_ = WavePreviewPage::stepTempo;
    page.updateWorkflowState();
    EXPECT_TRUE (controls.measureBox.isVisible());
    EXPECT_TRUE (controls.measureLabel.isVisible());
    EXPECT_FALSE (controls.autoToggle.isVisible());
}

// Erasures are kept as indices into slicePoints_ and so hold only for the grid they were made on.
// Carried over, index 1 would hide 0.5 s among the half beats but 1.0 s among the beats, which is
// why a rebuilt grid starts with nothing erased.
TEST_F (WavePreviewSliceTest, ManualGridErasedEitherWayAndRebuiltByEveryControl)
{
    auto& page = *page_;
    auto& controls = page.getSliceControls();
    click (controls.manualToggle);
    ASSERT_FALSE (page.sliceModeAuto_);
    EXPECT_TRUE (controls.granularityBox.isVisible());
    EXPECT_FALSE (controls.autoToggle.getToggleState());
    EXPECT_EQ (page.getActiveSlicePoints(), (std::vector<double> { 0.5, 1.0, 1.5, 2.0 })); // "1 beat"

    chooseGranularity (4); // "1/2 beat": extended backwards from the downbeat
    const std::vector<double> halfBeats { 0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0 };
    ASSERT_EQ (page.slicePoints_, halfBeats);

    // 0.7..1.1 s holds 0.75 and 1.0, and both go although the drag starts at the later end.
    rightDrag (1.1, 0.7); // right to left
    EXPECT_EQ (page.getActiveSlicePoints(), (std::vector<double> { 0.25, 0.5, 1.25, 1.5, 1.75, 2.0 }));
    rightDrag (0.7, 1.1); // the same range again: nothing more
    // Only 1.75 lies in this range; the points erased before stay erased, so drags add up.
    rightDrag (1.6, 1.9);
    EXPECT_EQ (page.getActiveSlicePoints(), (std::vector<double> { 0.25, 0.5, 1.25, 1.5, 2.0 }));

    chooseGranularity (3); // a granularity change makes every point active again
    EXPECT_EQ (page.getActiveSlicePoints(), (std::vector<double> { 0.5, 1.0, 1.5, 2.0 }));
    chooseGranularity (4);
    EXPECT_EQ (page.getActiveSlicePoints(), halfBeats);
    // Erases 0.25 and 0.5 just before AUTO, so that the last check shows them active again.
    rightDrag (0.2, 0.6);
    click (controls.autoToggle);
    EXPECT_TRUE (page.sliceModeAuto_);
    EXPECT_TRUE (page.slicePoints_.empty());
    EXPECT_TRUE (page.getActiveSlicePoints().empty());
    EXPECT_FALSE (controls.granularityBox.isVisible());
    rightDrag (0.2, 2.2); // no points: nothing to erase
    EXPECT_TRUE (page.erasedSliceIndices_.empty());
    // The chosen granularity outlives the visit to AUTO: half beats return, not the "1 beat" of a
    // new page.
    click (controls.manualToggle);
    EXPECT_EQ (page.getActiveSlicePoints(), halfBeats);
}

TEST_F (WavePreviewSliceTest, MeasureBoxSetsTheBarOfTheGridAndTheBarGranularity)
{
    auto& page = *page_;
    auto& controls = page.getSliceControls();
    page.lockedSelectionStart_ = 0.0;
    page.lockedSelectionEnd_ = 8.0;
    page.currentBeatGrid_.downbeatTime = 0.0;
    page.currentBeatGrid_.audioLengthSec = 8.0;
    // The id is the number of beats in a bar: 8 is 8/4, as 4 is "4/4".
    controls.measureBox.setSelectedId (8, juce::sendNotificationSync);
    EXPECT_EQ (page.currentBeatGrid_.beatsPerBar, 8);
    // beats[8] is read next without a bounds check, so an empty grid has to end the test here.
    ASSERT_FALSE (page.currentBeatGrid_.beats.empty());
    EXPECT_EQ (page.currentBeatGrid_.beats[8].beatInBar, 1); // beat 8 opens the second bar

    click (controls.manualToggle);
    chooseGranularity (1); // "1 bar" at 8/4 and 120 BPM: 4 s
    // Eight beats of 0.5 s make a bar of 4 s from the downbeat at 0.0. The point at 8.0 shows that
    // the selection's end counts as inside.
    EXPECT_EQ (page.slicePoints_, (std::vector<double> { 0.0, 4.0, 8.0 }));
}

// Manual points are made first, so that the empty list at the end shows they were dropped on the
// way out of PROCESS and were not just missing from the start.
TEST_F (WavePreviewSliceTest, ContinueFromProcessHandsOffInAutoWithoutPoints)
{
    auto& page = *page_;
    click (page.getSliceControls().manualToggle);
    ASSERT_FALSE (page.slicePoints_.empty());
    bool handedOff = false;
    page.onExportSelection = [&] (const juce::File&) { handedOff = true; };
    page.currentStep_ = WavePreviewPage::stepProcess;
    page.onContinueClicked();
    EXPECT_TRUE (handedOff);
    EXPECT_TRUE (page.sliceModeAuto_);
    EXPECT_TRUE (page.getSliceControls().autoToggle.getToggleState());
    EXPECT_TRUE (page.slicePoints_.empty());
}

TEST_F (WavePreviewSliceTest, ScreenshotOfSliceInManualWithAnErasedRange)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    auto& page = *page_;
    // Colours and thumbnail arrive in the background, so both are waited for before a picture is
    // taken.
    ASSERT_TRUE (test::pumpUntil ([&] { return page.spectralColorsReady_ && page.getThumbnail().isFullyLoaded(); }, 5000));
    click (page.getSliceControls().manualToggle);
    chooseGranularity (4);
    rightDrag (0.6, 1.1);
    ASSERT_EQ (page.getActiveSlicePoints(), (std::vector<double> { 0.25, 0.5, 1.25, 1.5, 1.75, 2.0 }));
    // At 3.5 the view holds 8 / 3.5, about 2.29 s; centred on 1.2 s it runs from about 0.06 to
    // 2.34 s, which takes in the whole selection.
    page.setHorizontalZoom (3.5f);
    page.getZoomController()->centerOnTime (1.2);
    const auto shot = test::makeTempFolder ("shots").getChildFile ("preview_slice_manual.png");
    ASSERT_TRUE (test::saveSnapshot (page, shot));
    EXPECT_TRUE (shot.existsAsFile());

    // Half-beat points off the beat grid's lines: 1.25 s is drawn, the erased 0.75 s is not.
    const auto image = page.createComponentSnapshot (page.getLocalBounds());
    const auto area = page.getWaveformArea();
    // Counts the rows of the waveform in which the column at this time is cyan, meaning that blue
    // and green both exceed red by more than 100. White and grey do not count, their channels
    // being equal.
    const auto cyanRowsAt = [&] (double seconds)
    {
        int rows = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            const auto pixel = image.getPixelAt (page.timeToX (seconds), y);
            rows += pixel.getBlue() > pixel.getRed() + 100 && pixel.getGreen() > pixel.getRed() + 100 ? 1 : 0;
        }
        return rows;
    };
    // The wide space between the two limits allows for breaks in a drawn line and for a few cyan
    // pixels of other origin in the erased column.
    EXPECT_GT (cyanRowsAt (1.25), area.getHeight() / 2);
    EXPECT_LT (cyanRowsAt (0.75), area.getHeight() / 10);
    EXPECT_TRUE (page.getSliceControls().granularityBox.isVisible());
}

TEST_F (WavePreviewSliceTest, SliceLinesRunAcrossTheWaveformOnly)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    auto& page = *page_;
    ASSERT_TRUE (test::pumpUntil ([&] { return page.spectralColorsReady_ && page.getThumbnail().isFullyLoaded(); }, 5000));
    click (page.getSliceControls().manualToggle);
    chooseGranularity (4);
    const auto points = page.getActiveSlicePoints();
    ASSERT_FALSE (points.empty());

    // What the slice lines add to the picture: the page with every point erased against the page with them.
    const auto withLines = page.createComponentSnapshot (page.getLocalBounds());
    // Erasing through the index list leaves slicePoints_, the zoom and the controls as they are,
    // so the two pictures differ by the lines.
    for (int i = 0; i < (int) page.slicePoints_.size(); ++i)
        page.erasedSliceIndices_.push_back (i);
    const auto without = page.createComponentSnapshot (page.getLocalBounds());

    const auto waveform = page.getWaveformArea(); // no 808 lane: the whole waveform
    int changedInside = 0, changedOutside = 0;
    // Compares just the points' own columns, but over the full height of the page, so a line
    // running above or below the waveform is counted as outside.
    for (int y = 0; y < page.getHeight(); ++y)
        for (const double t : points)
        {
            const int x = page.timeToX (t);
            if (withLines.getPixelAt (x, y) == without.getPixelAt (x, y))
                continue;
            (waveform.contains (x, y) ? changedInside : changedOutside) += 1;
        }
    // Added up over the eight half-beat points, so the limit asks for an eighth of the height per
    // line on average.
    EXPECT_GT (changedInside, waveform.getHeight()) << "the lines are drawn";
    EXPECT_EQ (changedOutside, 0) << "no line crosses the step tabs, the panels or the texts";
}

} // namespace tx5
