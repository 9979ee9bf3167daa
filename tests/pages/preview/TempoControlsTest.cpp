/*
 * Exercises the ways a tempo is entered on the preview page: tapping, typing, the slider with its
 * half, double and round buttons, the manual override, and the clickable tempo labels. The first
 * two tests use the tap counter and the controls alone. The fixture tests put the controls inside
 * a whole WavePreviewPage and read the outcome from its beat grid, its flags and the editor text.
 * Button clicks arrive through the message queue, so the queue has to run before a result is read.
 */
#include "pages/preview/TempoControls.h"

#include "core/InstanceServices.h"
#include "pages/preview/WavePreviewPage.h"
#include "core/DetachedJobs.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{

TEST (TapTempo, SeriesOfTapsWithinThreeSeconds)
{
    TapTempo taps;
    EXPECT_EQ (taps.tap (1000.0), 0.0f);
    // 60000 ms / 500 ms between taps = 120 BPM; a lone tap has no interval and gives 0.
    EXPECT_FLOAT_EQ (taps.tap (1500.0), 120.0f);
    EXPECT_FLOAT_EQ (taps.tap (2000.0), 120.0f);
    EXPECT_EQ (taps.tap (5500.0), 0.0f); // after 3.5 s of silence a new series starts
    // 10 ms apart would be 6000 BPM, so the result is held at the upper limit of 300.
    EXPECT_FLOAT_EQ (taps.tap (5510.0), 300.0f);
    // 9000 - 5510 = 3490 ms, again more than the 3 s that end a series.
    EXPECT_EQ (taps.tap (9000.0), 0.0f);
    EXPECT_FLOAT_EQ (taps.tap (11500.0), 30.0f); // 24 BPM, clamped
}

TEST (TempoControls, TypedTempoIsClamped)
{
    EXPECT_DOUBLE_EQ (TempoControls::clampedBpm ("12"), 30.0);
    EXPECT_DOUBLE_EQ (TempoControls::clampedBpm ("999"), 300.0);
    // Text without a number ends at the lower limit, just as a 0 would.
    EXPECT_DOUBLE_EQ (TempoControls::clampedBpm ("abc"), 30.0);
    EXPECT_DOUBLE_EQ (TempoControls::clampedBpm ("97.5"), 97.5);

    TempoControls controls;
    controls.bpmEditor.setText ("", juce::dontSendNotification);
    // Inserting at the caret runs the editor's input filter, which setText bypasses. The filter
    // keeps seven characters here.
    controls.bpmEditor.insertTextAtCaret ("123.4567x9");
    EXPECT_EQ (controls.bpmEditor.getText(), "123.456");
}

namespace
{
class TempoControlsPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        page_.setSize (1100, 750);
        test::pumpMessages (20); // the tempo slider's first notification
    }

    void TearDown() override
    {
        // page_ is a member and outlives TearDown, so background jobs finish and their messages
        // are delivered while it still exists.
        waitForDetachedJobs (5000);
        test::pumpMessages (20);
    }

    void setSlider (double value)
    {
        // Sent without notification, so a later change in the grid can only come from the click
        // under test.
        tempo().tempoSlider.setValue (value, juce::dontSendNotification);
    }

    double sliderAfterClick (juce::Button& button)
    {
        // triggerClick only posts the click; without pumping, the slider would still hold its old
        // value.
        button.triggerClick();
        test::pumpMessages (30);
        return tempo().tempoSlider.getValue();
    }

    TempoControls& tempo() { return page_.getTempoControls(); }

    WavePreviewPage page_ { InstanceServices::fromLocator() };
};
} // namespace

TEST_F (TempoControlsPageTest, HalfDoubleAndRoundKeepToTheLimits)
{
    setSlider (59.999);
    // Half would be 29.9995, below 30. The button then leaves the tempo alone and doesn't clamp
    // it.
    EXPECT_DOUBLE_EQ (sliderAfterClick (tempo().halfTempoButton), 59.999);
    setSlider (60.0);
    EXPECT_DOUBLE_EQ (sliderAfterClick (tempo().halfTempoButton), 30.0);
    EXPECT_FLOAT_EQ (page_.currentBeatGrid_.bpmResult.bpm, 30.0f);
    EXPECT_EQ (tempo().bpmEditor.getText(), "30.000");

    setSlider (150.5);
    // Double would be 301, above 300, so this is refused too and 150.5 is left for the rounding
    // step.
    EXPECT_DOUBLE_EQ (sliderAfterClick (tempo().doubleTempoButton), 150.5);
    EXPECT_DOUBLE_EQ (sliderAfterClick (tempo().roundBpmButton), 151.0);
    EXPECT_FALSE (page_.tempoReady_); // only a lock or a detection opens the gate
}

TEST_F (TempoControlsPageTest, CommittedTextIsClampedAndManualOverrideOpensTheGate)
{
    tempo().bpmEditor.setText ("999", juce::dontSendNotification);
    page_.onBpmTextCommitted();
    EXPECT_EQ (tempo().bpmEditor.getText(), "300.000");
    tempo().bpmEditor.setText ("12", juce::dontSendNotification);
    page_.onBpmTextCommitted();
    EXPECT_EQ (tempo().bpmEditor.getText(), "30.000");
    EXPECT_FALSE (page_.tempoReady_);

    tempo().bpmEditor.setText ("0", juce::dontSendNotification);
    tempo().manualOverrideButton.triggerClick();
    // Waits for the posted click; the override then commits the typed 0, which is clamped to 30.
    test::pumpUntil ([this] { return page_.tempoManualOverride_; }, 1000);
    EXPECT_TRUE (page_.tempoReady_);
    EXPECT_FLOAT_EQ (page_.currentBeatGrid_.bpmResult.bpm, 30.0f);

    // While M is on, every committed tempo is locked in.
    tempo().bpmEditor.setText ("97.5", juce::dontSendNotification);
    page_.onBpmTextCommitted();
    EXPECT_FLOAT_EQ (page_.detectedBpm_, 97.5f);
}

TEST_F (TempoControlsPageTest, TempoLabelsApplyTheirCandidateInTempoOnly)
{
    const auto file = test::makeTempFolder ("labels").getChildFile ("loop.wav");
    ASSERT_TRUE (test::writeAudioFile (file, test::makeClickTrack (120.0, 44100.0, 4.0, 2), 44100.0));
    page_.loadFile (file);
    TempoApplyRecord record;
    record.result.bpm = 120.0f;
    record.result.ioiBPM = 0.0f;
    // Differs from the 120 in the grid, so a click that applies it is visible.
    record.result.dwtBPM = 60.0f;
    record.result.dwtConfidence = 0.5f;
    record.durationSec = 4.0;
    page_.applyDetectedTempo (page_.getLoadId(), record);
    EXPECT_EQ (page_.getTempoLabel (0).getText(), "Tempo 1: 60.00 (50%)");

    auto click = [this] (int index)
    {
        auto& label = page_.getTempoLabel (index);
        const auto now = juce::Time::getCurrentTime();
        // The label is passed as the event's component, the only thing here that tells the page
        // which label was hit.
        page_.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f },
                                           juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f,
                                           0.0f, &label, &label, now, { 5.0f, 5.0f }, now, 1, false));
    };
    click (0); // in LENGTH: nothing
    EXPECT_FLOAT_EQ (page_.currentBeatGrid_.bpmResult.bpm, 120.0f);

    // Continue needs a selection to leave LENGTH; from the next step on the labels react.
    page_.selectionStart_ = 0.0;
    page_.selectionEnd_ = 2.0;
    page_.onContinueClicked();
    click (2); // no IOI candidate: nothing
    EXPECT_FLOAT_EQ (page_.currentBeatGrid_.bpmResult.bpm, 120.0f);
    click (0);
    EXPECT_FLOAT_EQ (page_.currentBeatGrid_.bpmResult.bpm, 60.0f);
    EXPECT_EQ (page_.currentBeatGrid_.bpmResult.detectorSource, "Tempo 1 (DWT)");
    EXPECT_EQ (tempo().bpmEditor.getText(), "60.000");
    EXPECT_TRUE (tempo().bpmEditor.isVisible());
    EXPECT_FALSE (tempo().tempoSlider.isVisible());
}

} // namespace tx5
