/*
 * Checks when and what the sequencer plays, on a clock that the tests move by hand. The fixture
 * gives the component this clock and a queue for its delayed calls, and runFor() steps the time,
 * runs the calls that are due and then calls the timer. Hits arrive in onTriggerSample and are
 * stored with their time, so rhythms are compared to the millisecond without waiting. Later tests
 * cover the buttons, tempo, swing, volume, and the mode in which an audio engine leads and the
 * component follows.
 */
#include "sequencer/StepSequencerComponent.h"

#include "core/ServiceLocator.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tx5
{
namespace
{

// A hit with the clock time at which the component asked for it.
struct Trigger
{
    double atMs;
    int row;
};

/** A sequencer on a fake clock whose delayed calls are recorded with their due time. */
class TransportFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = test::makeTempFolder();
        for (int r = 0; r < 4; ++r)
        {
            files.push_back (folder.getChildFile ("row" + juce::String (r) + ".wav"));
            // The samples are never decoded here; they need only exist, as rows without an
            // existing file are skipped.
            files.back().replaceWithText ("x");
        }
        // The due time is fixed when the call is requested: a delay of 31 asked for at 1000 is due
        // at 1031.
        sequencer.setClock ([this] { return now; },
                            [this] (int delay, std::function<void()> call) { delayed.push_back ({ now + delay, std::move (call) }); });
        sequencer.onTriggerSample = [this] (int row, const juce::File&, float, float pan)
        {
            triggers.push_back ({ now, row });
            // Checked on every hit: a cell whose pan was not changed plays at 0.5.
            EXPECT_FLOAT_EQ (pan, 0.5f);
        };
    }

    // The row number also picks the file, so rows must lie in 0 to 3.
    void giveRowSamples (std::initializer_list<int> rows)
    {
        for (int r : rows)
            sequencer.assignSampleToRow (r, files[(size_t) r]);
    }

    /** Advances the clock in 1 ms ticks, running the timer and every due delayed call. */
    void runFor (double ms)
    {
        const double end = now + ms;
        while (now < end)
        {
            now += 1.0;
            // The index moves on only when nothing was erased, because erasing shifts the next
            // entry into the same place.
            for (size_t i = 0; i < delayed.size();)
            {
                if (delayed[i].first <= now)
                {
                    // Taken out of the list before it runs, since the call may itself add delayed
                    // calls and so move the stored entries.
                    auto call = std::move (delayed[i].second);
                    delayed.erase (delayed.begin() + (long) i);
                    call();
                }
                else
                    ++i;
            }
            // Runs after the delayed calls, so a roll hit due in this tick comes before the hits
            // of a step that starts in it.
            sequencer.timerCallback();
        }
    }

    std::vector<double> triggerTimes (int row) const
    {
        std::vector<double> times;
        for (const auto& t : triggers)
            if (t.row == row)
                times.push_back (t.atMs);
        return times;
    }

    juce::File folder;
    std::vector<juce::File> files;
    StepSequencerComponent sequencer { ServiceLocator::getRegistry() };
    // A start other than zero, so that times measured from zero by mistake show up.
    double now = 1000.0;
    std::vector<std::pair<double, std::function<void()>>> delayed;
    std::vector<Trigger> triggers;
};

TEST_F (TransportFixture, StraightStepsLast125MsAt120Bpm)
{
    giveRowSamples ({ 0 });
    for (int s = 0; s < 16; ++s)
        sequencer.setStep (0, s, true, false);

    // Starting plays step 0 at once, at 1000. A step lasts 60000 / 120 / 4 = 125 ms, and 500 ms
    // later the tick at 1500 is still run, which gives the fifth hit.
    sequencer.togglePlayback();
    EXPECT_EQ (sequencer.getCurrentStepDurationMs(), 125);
    runFor (500);
    EXPECT_EQ (triggerTimes (0), (std::vector<double> { 1000, 1125, 1250, 1375, 1500 }));
}

// A swing amount with the waits it gives after an even and after an odd step. At 120 BPM a swing
// of 50 shortens 125 by a quarter to 93.75 and lengthens it to 156.25; the fractions are cut off,
// giving 93 and 156.
struct SwingCase
{
    double swing;
    int evenWait;
    int oddWait;
};

// GoogleTest finds this overload by argument lookup and uses it to print the parameter.
void PrintTo (const SwingCase& c, std::ostream* os)
{
    *os << "swing " << c.swing;
}

class SwingTest : public TransportFixture, public ::testing::WithParamInterface<SwingCase>
{
};

TEST_P (SwingTest, OddStepsSoundEarly)
{
    giveRowSamples ({ 0 });
    for (int s = 0; s < 16; ++s)
        sequencer.setStep (0, s, true, false);
    // Sent synchronously, so the swing is in force before playback starts.
    sequencer.getSwingSlider().setValue (GetParam().swing, juce::sendNotificationSync);

    sequencer.togglePlayback();
    // Two pairs of steps. For swing 50 this is 498 ms, with hits expected at 1000, 1093, 1249,
    // 1342 and 1498.
    runFor (2 * (GetParam().evenWait + GetParam().oddWait));
    const double e = GetParam().evenWait, o = GetParam().oddWait;
    EXPECT_EQ (triggerTimes (0), (std::vector<double> { 1000, 1000 + e, 1000 + e + o, 1000 + 2 * e + o, 1000 + 2 * e + 2 * o }));
}

INSTANTIATE_TEST_SUITE_P (Amounts, SwingTest,
                          ::testing::Values (SwingCase { 0.0, 125, 125 }, SwingCase { 50.0, 93, 156 },
                                             SwingCase { 75.0, 78, 171 }));

TEST_F (TransportFixture, TwelveStepsPerBarGiveThreeStepsPerBeat)
{
    giveRowSamples ({ 0 });
    // A beat of 500 ms divided by three steps is 166.67, cut to 166.
    sequencer.setSteps (12);
    sequencer.setStep (0, 0, true, false);
    sequencer.setStep (0, 1, true, false);
    sequencer.togglePlayback();
    EXPECT_EQ (sequencer.getCurrentStepDurationMs(), 166);

    StepSequencerComponent twoBars { ServiceLocator::getRegistry() };
    // Two bars have 32 steps, but the length follows the steps per bar, so it stays at 125 ms
    // instead of halving.
    twoBars.setBars (2);
    // Shares the fake time and drops delayed calls, which this check does not need.
    twoBars.setClock ([this] { return now; }, [] (int, std::function<void()>) {});
    twoBars.togglePlayback();
    EXPECT_EQ (twoBars.getCurrentStepDurationMs(), 125);
}

TEST_F (TransportFixture, AFourHitRollSoundsAcrossTheStep)
{
    giveRowSamples ({ 1 });
    StepData roll;
    roll.rollStyle = 1;
    // Four hits in 125 ms are 31.25 ms apart; the offsets are cut to 31, 62 and 93. The first
    // sounds with the step, the others come through the delayed calls.
    roll.rollCount = 4;
    sequencer.applyRollToCell (1, 0, roll);

    sequencer.togglePlayback();
    // Ends at 1100, before step 1 begins at 1125.
    runFor (100);
    EXPECT_EQ (triggerTimes (1), (std::vector<double> { 1000, 1031, 1062, 1093 }));
}

TEST_F (TransportFixture, ARollSetOnSixteenStepsSpansTwoStepsAfterDoubling)
{
    giveRowSamples ({ 1 });
    StepData roll;
    roll.rollStyle = 1;
    roll.rollCount = 2;
    sequencer.applyRollToCell (1, 0, roll);
    sequencer.setSteps (32); // the cell moves to 0 and keeps its source count of 16

    sequencer.togglePlayback();
    // Half of 125 ms, cut to 62.
    EXPECT_EQ (sequencer.getCurrentStepDurationMs(), 62);
    runFor (100);
    // The roll still spreads over the 125 ms of a step of sixteen, so its second hit comes after
    // 62 ms. Spread over the new step it would come after 31.
    EXPECT_EQ (triggerTimes (1), (std::vector<double> { 1000, 1062 }));
}

TEST_F (TransportFixture, SoloRestrictsPlaybackToSoloedRows)
{
    giveRowSamples ({ 0, 1, 2, 3 });
    for (int r = 0; r < 4; ++r)
        sequencer.setStep (r, 0, true, false);

    // Step 0 sounds inside this call, so the hits can be counted without moving the clock.
    sequencer.togglePlayback();
    EXPECT_EQ (triggers.size(), 4u);

    // Stops first, so that the later toggle is a fresh start from step 0 with the solo set.
    sequencer.togglePlayback();
    triggers.clear();
    sequencer.toggleRowSolo (2);
    sequencer.togglePlayback();
    ASSERT_EQ (triggers.size(), 1u);
    EXPECT_EQ (triggers[0].row, 2);
}

TEST_F (TransportFixture, RowsWithoutAnExistingSampleAreSkipped)
{
    giveRowSamples ({ 0, 1 });
    // Deleted after it was assigned, so the row still names a file. Row 2 covers the other case, a
    // row that never had one.
    files[1].deleteFile();
    sequencer.setStep (0, 0, true, false);
    sequencer.setStep (1, 0, true, false);
    sequencer.setStep (2, 0, true, false);
    sequencer.togglePlayback();
    ASSERT_EQ (triggers.size(), 1u);
    EXPECT_EQ (triggers[0].row, 0);
}

TEST_F (TransportFixture, EveryStartBeginsAtStepZero)
{
    giveRowSamples ({ 0 });
    sequencer.setStep (0, 0, true, false);
    sequencer.togglePlayback();
    // 300 ms at 125 ms a step ends within step 2.
    runFor (300);
    EXPECT_EQ (sequencer.getCurrentStep(), 2);
    sequencer.togglePlayback();
    // Stopping leaves the position where it was; it is the next start that goes back to 0.
    EXPECT_EQ (sequencer.getCurrentStep(), 2);
    EXPECT_FALSE (sequencer.isPlaying());

    triggers.clear();
    sequencer.togglePlayback();
    EXPECT_EQ (sequencer.getCurrentStep(), 0);
    EXPECT_EQ (triggerTimes (0), (std::vector<double> { now }));
}

TEST_F (TransportFixture, SpaceTogglesAndTheButtonsOnlyActInTheirState)
{
    // True means the key was used; the letter below is left for others to handle.
    EXPECT_TRUE (sequencer.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_TRUE (sequencer.isPlaying());
    EXPECT_FALSE (sequencer.keyPressed (juce::KeyPress ('a')));

    // The Play button does not toggle: a click while playing changes nothing.
    sequencer.getPlayButton().triggerClick();
    // triggerClick() posts the click as a message, so the loop has to run before the result shows.
    test::pumpMessages (20);
    EXPECT_TRUE (sequencer.isPlaying());
    EXPECT_TRUE (sequencer.getStopButton().isEnabled());
    EXPECT_EQ (sequencer.getPlayButton().findColour (juce::TextButton::buttonColourId), juce::Colour (0xff00aaaa));

    sequencer.getStopButton().triggerClick();
    test::pumpMessages (20);
    EXPECT_FALSE (sequencer.isPlaying());
    EXPECT_FALSE (sequencer.getStopButton().isEnabled());
    EXPECT_EQ (sequencer.getPlayButton().findColour (juce::TextButton::buttonColourId), juce::Colour (0xff006666));
}

TEST_F (TransportFixture, TimerRatesFollowTheMode)
{
    // Starting and stopping each set a first interval, 16 and 33 ms, and the first callback after
    // that moves to the lasting one, 8 ms while playing and 66 ms while idle. The order of these
    // calls is therefore part of the check.
    EXPECT_EQ (sequencer.getTimerInterval(), 33);
    sequencer.timerCallback();
    EXPECT_EQ (sequencer.getTimerInterval(), 66);
    sequencer.togglePlayback();
    EXPECT_EQ (sequencer.getTimerInterval(), 16);
    sequencer.timerCallback();
    EXPECT_EQ (sequencer.getTimerInterval(), 8);
    sequencer.togglePlayback();
    EXPECT_EQ (sequencer.getTimerInterval(), 33);
}

TEST_F (TransportFixture, PreloadAsksForEachExistingRowFileOnce)
{
    giveRowSamples ({ 0, 2 });
    // Row 3 shares the file of row 0, which must still be listed once; row 1 has no file and adds
    // nothing.
    sequencer.assignSampleToRow (3, files[0]);
    juce::Array<juce::File> asked;
    sequencer.onPreloadSamples = [&asked] (const juce::Array<juce::File>& list) { asked = list; };
    sequencer.togglePlayback();
    EXPECT_EQ (asked, (juce::Array<juce::File> { files[0], files[2] }));
}

// A text typed into the tempo box and the tempo it should give. Texts without a number give 120
// instead of being clamped up to 20.
struct TempoTextCase
{
    const char* text;
    double tempo;
};

void PrintTo (const TempoTextCase& c, std::ostream* os)
{
    *os << "\"" << c.text << "\"";
}

class TempoBoxTest : public TransportFixture, public ::testing::WithParamInterface<TempoTextCase>
{
};

TEST_P (TempoBoxTest, TypedTempiAreClampedTo20Through400)
{
    // Typed first so that the tempo is not 120 beforehand; otherwise the cases expecting 120 would
    // pass even if the text were ignored.
    sequencer.getTempoBox().setText ("77", true);
    test::pumpMessages (10);
    sequencer.getTempoBox().setText (GetParam().text, true);
    test::pumpMessages (10);
    EXPECT_DOUBLE_EQ (sequencer.getTempo(), GetParam().tempo);
    // The text stays as typed even when the tempo is clamped: "500" plays at 400 and still reads
    // "500".
    EXPECT_EQ (sequencer.getTempoBox().getText(), juce::String (GetParam().text));
}

INSTANTIATE_TEST_SUITE_P (Texts, TempoBoxTest,
                          ::testing::Values (TempoTextCase { "300", 300.0 }, TempoTextCase { "500", 400.0 },
                                             TempoTextCase { "5", 20.0 }, TempoTextCase { "", 120.0 },
                                             TempoTextCase { ".", 120.0 }, TempoTextCase { "98.5", 98.5 }));

TEST_F (TransportFixture, TempoChangesWhilePlayingRestartTheTimerWithOneStep)
{
    sequencer.togglePlayback();
    sequencer.getTempoBox().setText ("60", true);
    test::pumpMessages (10);
    // At 60 BPM a step lasts 60000 / 60 / 4 = 250 ms.
    EXPECT_EQ (sequencer.getTimerInterval(), 250);
    sequencer.getSwingSlider().setValue (50.0, juce::sendNotificationSync);
    // Step 0 is even, so a swing of 50 shortens its 250 ms to 187.5, cut to 187.
    EXPECT_EQ (sequencer.getTimerInterval(), 187);
}

// The range is narrower than the 20 to 400 of the text box.
TEST_F (TransportFixture, SetTempoClampsTo30Through300AndSyncs)
{
    int syncs = 0;
    sequencer.onSyncToAudioEngine = [&syncs] { ++syncs; };
    sequencer.setTempo (20.0);
    EXPECT_DOUBLE_EQ (sequencer.getTempo(), 30.0);
    sequencer.setTempo (500.0);
    EXPECT_DOUBLE_EQ (sequencer.getTempo(), 300.0);
    // Not a number gives the lower limit, so it never reaches the step length.
    sequencer.setTempo (std::nan (""));
    EXPECT_DOUBLE_EQ (sequencer.getTempo(), 30.0);
    sequencer.setTempo (97.5);
    // A tempo set by code is written to the box with three decimals.
    EXPECT_EQ (sequencer.getTempoBox().getText(), "97.500");
    // One sync per call, including the calls whose value was clamped.
    EXPECT_EQ (syncs, 4);
}

TEST_F (TransportFixture, AudioEngineModeFollowsTheEngineAndNeverTriggersOneShots)
{
    giveRowSamples ({ 0 });
    for (int s = 0; s < 16; ++s)
        sequencer.setStep (0, s, true, false);

    // These two variables play the engine: the callbacks below set or read them, and the test
    // changes them to act as an engine that moves by itself.
    bool enginePlaying = false;
    int engineStep = 0;
    juce::StringArray calls;
    sequencer.onAudioEngineStart = [&] { calls.add ("start"); enginePlaying = true; };
    sequencer.onAudioEngineStop = [&] { calls.add ("stop"); enginePlaying = false; };
    sequencer.onSyncToAudioEngine = [&] { calls.add ("sync"); };
    sequencer.getAudioEngineStep = [&] { return engineStep; };
    sequencer.getAudioEngineStepPhase = [] { return 0.25f; };
    sequencer.isAudioEnginePlaying = [&] { return enginePlaying; };

    sequencer.togglePlayback();
    // The sync comes first, so the engine has the pattern before it starts.
    EXPECT_EQ (calls.joinIntoString (","), "sync,start");
    EXPECT_EQ (sequencer.getTimerInterval(), 33);

    // After 200 ms the component's own timing would be at step 1, so a 7 can only come from the
    // engine.
    engineStep = 7;
    runFor (200);
    EXPECT_EQ (sequencer.getCurrentStep(), 7);
    EXPECT_DOUBLE_EQ (sequencer.getStepPhase(), 0.25);
    EXPECT_TRUE (triggers.empty());

    enginePlaying = false; // the engine stopped by itself
    sequencer.timerCallback();
    EXPECT_FALSE (sequencer.isPlaying());

    // It also works the other way: an engine found running makes the component count as playing,
    // without a start call.
    enginePlaying = true;
    sequencer.timerCallback();
    EXPECT_TRUE (sequencer.isPlaying());
    sequencer.togglePlayback();
    // A single stop, from the last toggle; when the engine stopped by itself, no stop was sent
    // back to it.
    EXPECT_EQ (calls.joinIntoString (","), "sync,start,stop");
    EXPECT_TRUE (triggers.empty());
}

TEST_F (TransportFixture, RowVolumeKnobsGiveLinearGains)
{
    float reportedDb = 1.0f;
    std::pair<int, float> reported { -1, 0.0f };
    sequencer.onVolumeChanged = [&] (float dB) { reportedDb = dB; };
    sequencer.onRowVolumeChanged = [&] (int row, float gain) { reported = { row, gain }; };

    auto* knob = sequencer.getVolumeKnob (2);
    ASSERT_NE (knob, nullptr);
    knob->setValueDb (-24.0f);
    // A gain is 10 to the power dB / 20, so -24 dB gives 0.0631.
    EXPECT_NEAR (sequencer.getRowGain (2), 0.063f, 0.0005f);
    EXPECT_FLOAT_EQ (sequencer.getRowGain (0), 1.0f);
    // A row outside the grid answers with full gain.
    EXPECT_FLOAT_EQ (sequencer.getRowGain (9), 1.0f);

    TrackRowSpec spec;
    spec.name = "Tom";
    spec.category = DrumCategory::Tom;
    // An added row gets a channel button but no volume knob, so callers must expect nullptr here;
    // its gain stays at 1.
    sequencer.addTrackRow (spec);
    EXPECT_FLOAT_EQ (sequencer.getRowGain (4), 1.0f);
    EXPECT_EQ (sequencer.getVolumeKnob (4), nullptr);
    ASSERT_NE (sequencer.getChannelButton (4), nullptr);
    EXPECT_EQ (sequencer.getChannelButton (4)->getCategory(), (int) DrumCategory::Tom);

    // Calls the knob's handler directly. One change is reported twice: in dB without a row, and as
    // a linear gain for row 2, where -6 dB is 0.501.
    knob->onValueChange (-6.0f);
    EXPECT_FLOAT_EQ (reportedDb, -6.0f);
    EXPECT_EQ (reported.first, 2);
    EXPECT_NEAR (reported.second, 0.501f, 0.001f);
}

} // namespace
} // namespace tx5
