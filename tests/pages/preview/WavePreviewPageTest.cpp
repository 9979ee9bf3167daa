/*
 * Drives whole preview pages through their steps LENGTH, TEMPO, PROCESS and the hand-off to
 * slicing, and checks layout, mouse and keys, playback, the split view with a bass stem, drawing
 * and the timer. Tests call handlers and set the page's members directly, then pump the message
 * loop for whatever background jobs post back. No audio device runs: a test pulls the playback
 * chain itself or starts a thread that does, which a stopping transport needs. Tests on
 * WavePreviewTempoTest use the fixture of the included header, whose registry holds a beat
 * analysis service, so there the tempo is really detected; elsewhere it is handed in by
 * applyDetectedTempo().
 */
#include "WavePreviewTempoFixture.h"

#include "pages/preview/WavePreviewPage.h"

#include "analysis/tempo/BeatAnalysisService.h"
#include "analysis/tempo/EightOhEightDetector.h"
#include "audio/EightOhEightSliceExport.h"
#include "core/DetachedJobs.h"
#include "core/InstanceServices.h"
#include "core/PluginPreviewService.h"
#include "core/ServiceLocator.h"
#include "core/ServiceRegistry.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

namespace tx5
{

namespace
{
constexpr double rate = 44100.0;

/** A 4 s loop: a low tone under bright noise bursts on every beat at 120 BPM. */
juce::File writeLoop (const juce::File& folder, const juce::String& name, double seconds = 4.0, int channels = 2)
{
    // The tone gives the loop its low content all the way through, while the bursts of 50 ms mark
    // the beats: a 4 s file has eight of them, at 0, 0.5 and so on to 3.5 s.
    auto audio = test::makeSine (80.0, rate, seconds, channels, 0.4f);
    std::vector<double> beats;
    for (double t = 0.0; t < seconds; t += 0.5)
        beats.push_back (t);
    const auto bursts = test::makeNoiseBursts (beats, 0.05, rate, seconds, channels);
    // The shorter of the two lengths is added, since the buffers are made separately and addFrom
    // must not run past the end of either.
    for (int c = 0; c < channels; ++c)
        audio.addFrom (c, 0, bursts, c, 0, juce::jmin (audio.getNumSamples(), bursts.getNumSamples()), 0.5f);
    const auto file = folder.getChildFile (name);
    // An EXPECT, because an ASSERT returns without a value and so cannot be used in a function
    // that returns one.
    EXPECT_TRUE (test::writeAudioFile (file, audio, rate));
    return file;
}

// The press position equals the current one and the dragged flag is false, so an event carries no
// drag distance of its own. A drag is made by calling mouseDown, mouseDrag and mouseUp in that
// order, and the page must remember where it began.
juce::MouseEvent mouseAt (WavePreviewPage& page, int x, int y, juce::ModifierKeys mods, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { (float) x, (float) y }, mods, 1.0f, 0.0f,
                             0.0f, 0.0f, 0.0f, &page, &page, now, { (float) x, (float) y }, now, clicks, false);
}

const juce::ModifierKeys left { juce::ModifierKeys::leftButtonModifier };
const juce::ModifierKeys middle { juce::ModifierKeys::middleButtonModifier };

class WavePreviewPageTest : public ::testing::Test
{
protected:
    // The page starts without a file; each test loads what it needs, and until then there is no
    // chain to pull.
    void SetUp() override
    {
        folder_ = test::makeTempFolder ("preview");
        loop_ = writeLoop (folder_, "loop.wav");
        page_ = std::make_unique<WavePreviewPage> (InstanceServices::fromLocator());
        page_->setSize (1100, 750);
    }

    // A playing transport is stopped while a thread pulls the chain, as stopping waits for the
    // audio side. A test may already have destroyed the page, hence the null check. The jobs are
    // waited for after the page has gone, and the pump then delivers their late messages within
    // this test.
    void TearDown() override
    {
        if (page_ != nullptr && page_->getTransport().isPlaying())
            whilePulled ([this] { page_->getTransport().stop(); });
        page_.reset();
        waitForDetachedJobs (5000);
        test::pumpMessages (20);
    }

    void loadAndWaitForColours (const juce::File& file)
    {
        page_->loadFile (file);
        // A failed ASSERT leaves only this helper; the calling test goes on and fails at its own
        // checks.
        ASSERT_TRUE (test::pumpUntil ([this] { return page_->spectralColorsReady_; }, 5000));
    }

    int xOf (double seconds) const { return page_->timeToX (seconds); }
    int waveY() const { return page_->getWaveformArea().getCentreY(); }

    /** The transport waits for the audio thread to see a stop: run the action while a thread pulls the chain.
        The action must not rebuild the chain, which this pulls directly rather than through an outlet. */
    void whilePulled (const std::function<void()>& action)
    {
        // The pointer is fetched once and used by the thread until the join, which is why a load
        // inside the action would leave it pointing at a freed chain.
        auto* output = page_->getChainOutput();
        ASSERT_NE (output, nullptr);
        // Prepares on the first use only. A load builds a new chain but does not clear the flag,
        // so a test that wants to pull a rebuilt chain must prepare that one itself.
        if (! prepared_)
            output->prepareToPlay (512, rate);
        prepared_ = true;
        std::atomic<bool> done { false };
        std::thread audio ([&]
        {
            // Blocks of 256 samples stay below the 512 the chain was prepared for. They are pulled
            // without pause, so a stop is seen quickly.
            juce::AudioBuffer<float> block (2, 256);
            while (! done.load())
                output->getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, 256));
        });
        action();
        // The thread refers to locals of this function, so it must be told to end and be joined
        // before the function returns.
        done.store (true);
        audio.join();
    }

    // Pulls on the test's own thread, so one second of audio takes only as long as its processing
    // and the transport moves by a known amount. The chain must exist and be prepared for 512
    // samples. One second at 44.1 kHz is 86 full blocks and a last one of 68.
    juce::AudioBuffer<float> pullChain (int samples, int channels = 2)
    {
        juce::AudioBuffer<float> out (channels, samples);
        for (int start = 0; start < samples; start += 512)
            page_->getChainOutput()->getNextAudioBlock (juce::AudioSourceChannelInfo (&out, start, juce::jmin (512, samples - start)));
        return out;
    }

    juce::File folder_, loop_;
    std::unique_ptr<WavePreviewPage> page_;
    // Set by whilePulled(), or by a test that prepares the chain itself, so that whilePulled()
    // does not prepare it a second time.
    bool prepared_ = false;
};
} // namespace

// The numbers follow from a margin of 15 pixels on each side, which leaves 1070 of the 1100. Three
// pills of 110 with gaps of 8 take 346 pixels and are centred, so the first starts at (1100 - 346)
// / 2 = 377. Continue starts 150 and Back 260 pixels before the right margin at 1085, at 935 and
// 825.
TEST_F (WavePreviewPageTest, LayoutAt1100By750)
{
    auto& page = *page_;
    EXPECT_EQ (page.getHomeButton().getBounds(), juce::Rectangle<int> (15, 8, 80, 28));
    EXPECT_EQ (page.getStepPill (0).getBounds(), juce::Rectangle<int> (377, 45, 110, 32));
    EXPECT_EQ (page.getStepPill (1).getBounds(), juce::Rectangle<int> (495, 45, 110, 32));
    EXPECT_EQ (page.getStepPill (2).getBounds(), juce::Rectangle<int> (613, 45, 110, 32));
    // The fourth pill is parked off the left edge rather than laid out with the others.
    EXPECT_EQ (page.getStepPill (3).getX(), -500);
    EXPECT_EQ (page.getInstructionPanelArea(), juce::Rectangle<int> (15, 90, 1070, 145));
    EXPECT_EQ (page.getSelectAllButton().getBounds(), juce::Rectangle<int> (470, 140, 160, 32));
    EXPECT_EQ (page.getPitchSlider().getBounds(), juce::Rectangle<int> (15, 678, 60, 60));
    EXPECT_EQ (page.getSpeedSlider().getBounds(), juce::Rectangle<int> (85, 678, 60, 60));
    EXPECT_EQ (page.getBackButton().getBounds(), juce::Rectangle<int> (825, 694, 100, 32));
    EXPECT_EQ (page.getContinueButton().getBounds(), juce::Rectangle<int> (935, 692, 140, 36));
    EXPECT_EQ (page.getHintLabel().getBounds(), juce::Rectangle<int> (15, 648, 1070, 22));
    EXPECT_EQ (page.getSelectionLabel().getBounds(), juce::Rectangle<int> (15, 623, 1070, 25));
    EXPECT_EQ (page.getPlayHintLabel().getBounds(), juce::Rectangle<int> (15, 244, 1070, 24));
    EXPECT_EQ (page.getWaveformArea(), juce::Rectangle<int> (15, 276, 1070, 343));

    // Narrower than 31 pixels: Back and Continue are measured from x + 15.
    page.setSize (20, 300);
    // The two margins need 30 pixels and the page has 20, so the width left counts as 0, not as
    // -10, and the offsets are taken from the left margin alone.
    EXPECT_EQ (page.getContinueButton().getX(), 15 - 150);
    EXPECT_EQ (page.getBackButton().getX(), 15 - 260);
}

TEST_F (WavePreviewPageTest, LoadedFileStartsInLengthAndSelectAllEnablesContinue)
{
    auto& page = *page_;
    page.loadFile (loop_);
    EXPECT_EQ (page.currentStep_, WavePreviewPage::stepLength);
    EXPECT_NEAR (page.getThumbnail().getTotalLength(), 4.0, 0.01);
    EXPECT_NE (page.getChainOutput(), nullptr);
    // Loading selects nothing, so the way on stays shut until a selection exists.
    EXPECT_FALSE (page.getContinueButton().isEnabled());
    EXPECT_EQ (page.getStepPill (0).getButtonText(), "LENGTH");
    EXPECT_EQ (page.getStepPill (1).getButtonText(), "TEMPO");
    EXPECT_FALSE (page.getStepPill (1).isEnabled());
    EXPECT_FALSE (page.getBackButton().isVisible());
    EXPECT_EQ (page.getPlayHintLabel().getText(), "click and drag to play");
    EXPECT_EQ (page.getHintLabel().getText(), "TIP: Click and drag on the waveform to select a region, or use 'Select All'");

    page.getSelectAllButton().triggerClick();
    // triggerClick() only posts the click, so the loop has to run before the selection changes.
    // The result of the wait is not checked here; the label below fails if the click never
    // arrived.
    test::pumpUntil ([&] { return page.selectionEnd_ > 0.0; }, 1000);
    EXPECT_EQ (page.getSelectionLabel().getText(), "Selection: 0.00s -> 4.00s  (4.00s) OK");
    EXPECT_TRUE (page.getContinueButton().isEnabled());
}

// Walks LENGTH, TEMPO and PROCESS and back again. Going on from LENGTH needs a selection and going
// on from TEMPO needs a tempo result for the current load.
TEST_F (WavePreviewPageTest, StepsForwardAndBackWithTheirGates)
{
    auto& page = *page_;
    loadAndWaitForColours (loop_);
    // The ends are set the wrong way round, as a drag to the left leaves them. The label and the
    // locked selection must show them in order.
    page.selectionStart_ = 3.0;
    page.selectionEnd_ = 1.0;
    page.updateSelectionState();
    EXPECT_EQ (page.getSelectionLabel().getText(), "Selection: 1.00s -> 3.00s  (2.00s) OK");

    page.onContinueClicked();
    EXPECT_EQ (page.currentStep_, WavePreviewPage::stepTempo);
    EXPECT_TRUE (page.selectionLocked_);
    EXPECT_DOUBLE_EQ (page.lockedSelectionStart_, 1.0);
    EXPECT_DOUBLE_EQ (page.lockedSelectionEnd_, 3.0);
    // The selection fills 1/1.2 of the view, centred.
    EXPECT_NEAR (page.zoomLevel_, 0.8333333 * page.getThumbnail().getTotalLength() / 2.0, 1.0e-4);
    // The 2 s selection gets a view of 2 * 1.2 = 2.4 s around its centre at 2.0 s, so 0.8..3.2 s.
    // For the 4 s file that is a zoom of 4 / 2.4 = 1.67.
    EXPECT_NEAR (page.getVisibleStartTime(), 0.8, 0.01);
    EXPECT_NEAR (page.getVisibleEndTime(), 3.2, 0.01);
    EXPECT_EQ (page.getSelectionLabel().getText(), "Selection: 1.00s -> 3.00s  (2.00s) [locked]");
    EXPECT_EQ (page.getStepPill (0).getButtonText(), "LENGTH [OK]");
    EXPECT_TRUE (page.getBackButton().isVisible());
    EXPECT_FALSE (page.getSelectAllButton().isVisible());

    // Tempo still pending: Continue waits and the transition refuses.
    EXPECT_EQ (page.getContinueButton().getButtonText(), "Continue (waiting...)");
    EXPECT_FALSE (page.getContinueButton().isEnabled());
    // The handler is called directly, which a disabled button does not prevent, so the gate must
    // also hold inside the transition itself.
    page.onContinueClicked();
    EXPECT_EQ (page.currentStep_, WavePreviewPage::stepTempo);

    // A result of an earlier load is dropped; the current one opens the gate.
    BPMResult tempo;
    tempo.bpm = 120.0f;
    // Results are matched by load id. This one carries a valid tempo and is wrong only in its id,
    // so the id alone must keep the gate shut.
    page.applyDetectedTempo (page.getLoadId() - 1, { tempo, 4.0, {} });
    EXPECT_FALSE (page.tempoReady_);
    page.applyDetectedTempo (page.getLoadId(), { tempo, 4.0, {} });
    EXPECT_EQ (page.getContinueButton().getButtonText(), "Continue");
    EXPECT_TRUE (page.getContinueButton().isEnabled());
    page.onContinueClicked();
    EXPECT_EQ (page.currentStep_, WavePreviewPage::stepProcess);

    // Pills: the active and later ones change nothing; an earlier one goes back.
    page.onStepPillClicked (25);
    // The argument is a step's number, not a pill's index: 25 above is the active PROCESS step, 3
    // a later one, and 1 further down leads back to LENGTH.
    page.onStepPillClicked (3);
    EXPECT_EQ (page.currentStep_, WavePreviewPage::stepProcess);
    page.onBackClicked();
    EXPECT_EQ (page.currentStep_, WavePreviewPage::stepTempo);
    // Points are planted so that the return to LENGTH can be seen to drop them together with the
    // lock they were made under.
    page.slicePoints_ = { 1.5, 2.0 };
    page.onBackClicked();
    EXPECT_EQ (page.currentStep_, WavePreviewPage::stepLength);
    EXPECT_FALSE (page.selectionLocked_);
    EXPECT_TRUE (page.slicePoints_.empty());
    // The live selection stays, so Continue locks it again.
    EXPECT_TRUE (page.getContinueButton().isEnabled());
    page.onContinueClicked();
    EXPECT_EQ (page.currentStep_, WavePreviewPage::stepTempo);
    page.onStepPillClicked (1);
    EXPECT_EQ (page.currentStep_, WavePreviewPage::stepLength);
    page.onStepPillClicked (7);
    EXPECT_EQ (page.currentStep_, WavePreviewPage::stepLength);
}

// Follows one selection to the hand-off. The callback collects the files in an array, so comparing
// it with a single entry also shows that the hand-off happened exactly once.
TEST_F (WavePreviewPageTest, ProcessHandsOffInAutoModeWithTheExportedFile)
{
    auto& page = *page_;
    loadAndWaitForColours (loop_);
    juce::Array<juce::File> handedOn;
    page.onExportSelection = [&] (const juce::File& file) { handedOn.add (file); };
    page.getSelectAllButton().triggerClick();
    test::pumpUntil ([&] { return page.selectionEnd_ > 0.0; }, 1000);
    page.onContinueClicked();
    // An empty result without a tempo still opens the gate, since what counts is that detection
    // for this load has ended.
    page.applyDetectedTempo (page.getLoadId(), {});
    page.onContinueClicked();
    // Manual mode, a slice point and running playback are set up here so that the step into
    // slicing has something to undo: it must return to auto mode, clear the points and stop the
    // transport.
    page.sliceModeAuto_ = false;
    page.slicePoints_ = { 0.5 };
    page.playRange (0.0, -1.0);
    // The transition stops the transport, so the chain has to be pulled meanwhile.
    whilePulled ([&] { page.onContinueClicked(); });
    EXPECT_EQ (page.currentStep_, WavePreviewPage::stepSlice);
    EXPECT_TRUE (page.sliceModeAuto_);
    EXPECT_TRUE (page.slicePoints_.empty());
    EXPECT_FALSE (page.getTransport().isPlaying());
    // The whole file, unchanged: the file itself is handed on.
    EXPECT_EQ (handedOn, juce::Array<juce::File> ({ loop_ }));

    // Transient shaping alone changes nothing; Speed does.
    page.processingParams_.transient.enabled = true;
    // With the whole file selected and nothing that alters the sound, no render is made and the
    // source file itself comes back. Changing the speed to 1.2 needs a new file, known by its
    // ending.
    EXPECT_EQ (page.exportSelection(), loop_);
    page.getSpeedSlider().setValue (1.2, juce::sendNotificationSync);
    const auto rendered = page.exportSelection();
    EXPECT_NE (rendered, loop_);
    EXPECT_TRUE (rendered.getFileName().endsWith (".tx5_selection.wav"));
}

TEST_F (WavePreviewPageTest, LateResultsForAnotherFileOrAGonePageAreDropped)
{
    const auto shortLoop = writeLoop (folder_, "short.wav", 1.0);
    page_->loadFile (loop_);
    // The second load follows at once, so the analysis of the 4 s file may still be running when
    // the 1 s file takes its place.
    page_->loadFile (shortLoop);
    ASSERT_TRUE (test::pumpUntil ([this] { return page_->spectralColorsReady_; }, 5000));
    // The colours may be ready while the older job is still at work. Only once the jobs have ended
    // and their messages are delivered does the count prove that the late result was dropped; 4 s
    // at one colour per 10 ms would give 401.
    waitForDetachedJobs (5000);
    test::pumpMessages (50);
    EXPECT_EQ (page_->getSpectralColours().size(), 101u); // the 1 s file, not the 4 s one

    page_->loadFile (loop_);
    page_.reset(); // the editor closed while the analysis runs
    EXPECT_TRUE (waitForDetachedJobs (5000));
    // Nothing is left to compare: the test passes if delivering the late result does not touch the
    // destroyed page.
    test::pumpMessages (50);
}

// Goes through the left button's meaning in each step: in LENGTH a drag selects and plays on
// release, in TEMPO a press plays for as long as it is held. Positions are compared within 0.01 s
// because one pixel is 4 s / 1070, about 0.004 s.
TEST_F (WavePreviewPageTest, MouseSelectsPlaysAndZooms)
{
    auto& page = *page_;
    loadAndWaitForColours (loop_);
    const int y = waveY();

    // A click without a drag selects nothing and plays nothing.
    page.mouseDown (mouseAt (page, xOf (1.0), y, left));
    page.mouseUp (mouseAt (page, xOf (1.0), y, {}));
    EXPECT_FALSE (page.getTransport().isPlaying());
    EXPECT_FALSE (page.getContinueButton().isEnabled());

    // A right-to-left drag plays from the smaller to the larger end on release.
    page.mouseDown (mouseAt (page, xOf (3.0), y, left));
    page.mouseDrag (mouseAt (page, xOf (1.0), y, left));
    page.mouseUp (mouseAt (page, xOf (1.0), y, {}));
    EXPECT_TRUE (page.getTransport().isPlaying());
    EXPECT_TRUE (page.rangePlaying_);
    // No thread pulls the chain at this point, so the transport still stands where playback began.
    EXPECT_NEAR (page.getTransport().getCurrentPosition(), 1.0, 0.01);
    EXPECT_NEAR (page.playStopTime_, 3.0, 0.01);

    // Space stops; with a selection it plays the selection again.
    bool handled = false;
    // Stopping by key goes through the transport as well, hence the pulling thread; the key's
    // answer is carried out through a local because the action returns nothing.
    whilePulled ([&] { handled = page.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)); });
    EXPECT_TRUE (handled);
    EXPECT_FALSE (page.getTransport().isPlaying());
    EXPECT_FALSE (page.keyPressed (juce::KeyPress ('a')));

    // The wheel does nothing in LENGTH.
    page.mouseWheelMove (mouseAt (page, xOf (2.0), y, {}), juce::MouseWheelDetails { 0.0f, 1.0f, false, false, false });
    EXPECT_FLOAT_EQ (page.zoomLevel_, 1.0f);

    // Takes the dragged selection of about 1..3 s into TEMPO, where the wheel zooms. The zoom on
    // entry is kept, as the step itself has already zoomed in on the selection.
    page.onContinueClicked();
    const float entered = page.zoomLevel_;
    page.mouseWheelMove (mouseAt (page, xOf (2.0), y, {}), juce::MouseWheelDetails { 0.0f, 1.0f, false, false, false });
    // One wheel step of 1.0 multiplies the zoom by 1.4.
    EXPECT_NEAR (page.zoomLevel_, entered * 1.4f, 1.0e-3);

    // Press and hold plays from the pressed point to the end of the locked selection.
    page.mouseDown (mouseAt (page, xOf (2.0), y, left));
    EXPECT_TRUE (page.clickHoldPlaying_);
    // Although the press is in the middle of the selection, playback is bounded by its locked end;
    // releasing the button stops it earlier.
    EXPECT_DOUBLE_EQ (page.playStopTime_, page.lockedSelectionEnd_);
    whilePulled ([&] { page.mouseUp (mouseAt (page, xOf (2.0), y, {})); });
    EXPECT_FALSE (page.getTransport().isPlaying());
    EXPECT_FALSE (page.clickHoldPlaying_);
}

TEST_F (WavePreviewPageTest, DoubleClickAndMiddleButtonPan)
{
    auto& page = *page_;
    page.loadFile (loop_);
    const int y = waveY();
    page.mouseDoubleClick (mouseAt (page, xOf (1.0), y, left, 2));
    EXPECT_TRUE (page.getTransport().isPlaying());
    // A stop time of -1 means that no range is set and playback runs to the end of the file.
    EXPECT_DOUBLE_EQ (page.playStopTime_, -1.0);
    whilePulled ([&] { page.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)); });
    EXPECT_FALSE (page.getTransport().isPlaying());

    // At zoom 1 the middle button does nothing.
    const double startBefore = page.getVisibleStartTime();
    page.mouseDown (mouseAt (page, 600, y, middle));
    page.mouseDrag (mouseAt (page, 100, y, middle));
    page.mouseUp (mouseAt (page, 100, y, {}));
    // At zoom 1 the whole file is in view, so there is nowhere to pan to.
    EXPECT_DOUBLE_EQ (page.getVisibleStartTime(), startBefore);

    // At zoom 4, dragging left by half the width moves the view by half its duration.
    page.setHorizontalZoom (4.0f);
    page.getZoomController()->centerOnTime (1.5);
    // The page's own anchor gets the same centre as the zoom controller, so both agree on a view
    // of 1.0..2.0 s before the drag.
    page.zoomAnchorTime_ = 1.5;
    const double duration = page.getVisibleEndTime() - page.getVisibleStartTime();
    const double start = page.getVisibleStartTime();
    const int width = page.getWaveformArea().getWidth();
    page.mouseDown (mouseAt (page, 800, y, middle));
    page.mouseDrag (mouseAt (page, 800 - width / 2, y, middle));
    page.mouseUp (mouseAt (page, 800 - width / 2, y, {}));
    // The view lasts 1 s at zoom 4 and the drag covers 535 of 1070 pixels, so the start moves from
    // 1.0 to 1.5 s. The new end at 2.5 s is well inside the file, so no limit at its edge affects
    // the result.
    EXPECT_NEAR (page.getVisibleStartTime(), start + duration / 2.0, 0.01);

    // Space with no file is not handled.
    WavePreviewPage empty { InstanceServices::fromLocator() };
    EXPECT_FALSE (empty.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
}

TEST_F (WavePreviewPageTest, ChainPlaysMonoOnBothChannelsAndSpeedTwoRunsTwiceAsFast)
{
    auto& page = *page_;
    const auto mono = writeLoop (folder_, "mono.wav", 4.0, 1);
    page.loadFile (mono);
    auto* output = page.getChainOutput();
    ASSERT_NE (output, nullptr);
    output->prepareToPlay (512, rate);
    // Tells whilePulled() that this chain has been prepared already.
    prepared_ = true;

    page.playRange (0.0, -1.0);
    const auto played = pullChain ((int) rate);
    EXPECT_GT (played.getMagnitude (0, 0, played.getNumSamples()), 0.1f);
    // Every 101st sample is compared, and the ASSERT stops at the first difference instead of
    // reporting hundreds.
    for (int i = 0; i < played.getNumSamples(); i += 101)
        ASSERT_FLOAT_EQ (played.getSample (0, i), played.getSample (1, i)) << i;
    const double positionAtSpeedOne = page.getTransport().getCurrentPosition();

    page.getSpeedSlider().setValue (2.0, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (page.getStretchSource()->getTempo(), 2.0);
    EXPECT_EQ (page.getSpeedSlider().getTextFromValue (2.0), "2.00 x");
    // The transport counts file time, ahead of the stretching: one second of output at speed 2
    // uses up about two seconds of the file. The tolerance allows for the blocks the stretcher
    // reads ahead. Together with the first second this stays inside the 4 s file.
    pullChain ((int) rate);
    const double advancedAtSpeedTwo = page.getTransport().getCurrentPosition() - positionAtSpeedOne;
    EXPECT_NEAR (advancedAtSpeedTwo, 2.0, 0.15);

    // A rebuilt chain takes the knobs' values.
    whilePulled ([&] { page.getTransport().stop(); });
    // The load replaces the stretcher, so the knob's speed has to be set on the new one; otherwise
    // playback would fall back to normal speed while the knob still shows 2.
    page.loadFile (loop_);
    EXPECT_DOUBLE_EQ (page.getStretchSource()->getTempo(), 2.0);
}

// Loads file after file while another thread pulls the shared mixer, as a host would. Each load
// frees the old chain, so the page must take it out of the mixer first or the thread would read
// freed memory.
TEST_F (WavePreviewPageTest, ReloadDetachesFromTheMixerBeforeFreeingWhilePulled)
{
    ServiceRegistry registry;
    auto previewService = std::make_unique<PluginPreviewService>();
    // The reference stays good after the move below: moving the unique_ptr hands over ownership
    // but leaves the service at the same address.
    auto& mixer = previewService->getMixer();
    registry.registerService ("preview_audio", std::move (previewService));
    ServiceLocator::initialise (&registry, nullptr);
    mixer.prepareToPlay (256, rate);

    // This page is made after the locator has been given the registry, so it finds the preview
    // service; the fixture's own page was made before that.
    auto page = std::make_unique<WavePreviewPage> (InstanceServices::fromLocator());
    page->setSize (800, 600);
    page->loadFile (loop_);
    EXPECT_TRUE (page->isPluginPreviewAttached());
    EXPECT_FALSE (page->isEngineConnected());

    std::atomic<bool> running { true };
    std::atomic<float> loudest { 0.0f };
    // Until the join below the test uses EXPECT only, because leaving early would destroy a thread
    // that is still joinable, which ends the program.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 256);
        while (running.load())
        {
            mixer.getNextAudioBlock (juce::AudioSourceChannelInfo (&block, 0, 256));
            // Loading and storing separately is enough for the maximum, as this thread is the only
            // one that writes it.
            loudest.store (juce::jmax (loudest.load(), block.getMagnitude (0, 256)));
        }
    });

    for (int i = 0; i < 6; ++i)
    {
        page->loadFile (i % 2 == 0 ? loop_ : writeLoop (folder_, "other" + juce::String (i) + ".wav", 2.0));
        page->playRange (0.0, -1.0);
        // The position moves only if the mixer really pulls the new chain, so each round waits for
        // that before the next load takes the chain away.
        test::pumpUntil ([&] { return page->getTransport().getCurrentPosition() > 0.05; }, 2000);
    }
    EXPECT_TRUE (test::pumpUntil ([&] { return loudest.load() > 0.05f; }, 2000));
    // The page detaches and is destroyed while the thread still pulls, so leaving the mixer is
    // tested under load too.
    page->resetPreview();
    EXPECT_FALSE (page->isPluginPreviewAttached());
    page.reset();
    running.store (false);
    audio.join();
    // The locator points at the registry of this test, so it is shut down before that registry
    // goes out of scope. The mixer belongs to a service the registry still owns and can be
    // released last.
    ServiceLocator::shutdown();
    mixer.releaseResources();
}

TEST_F (WavePreviewPageTest, EightOhEightAnalysisSplitsTheViewAndPointsTheCoordinatorAtTheBassStem)
{
    const auto stems = test::makeTempFolder ("stems");
    const auto drums = writeLoop (stems, "Song_Drums.wav");
    const auto bass = writeLoop (stems, "Song_Bass.wav");
    // A decoy: its name contains the word bass as well, but the page must pick the stem that
    // belongs to the loaded song.
    writeLoop (stems, "bassline notes.wav");
    EightOhEightDetector::Result analysis;
    analysis.valid = true;
    // The analysis is stored next to the stems, and the split view needs both its presence and a
    // choice of 1; the end of the test stores 0 and expects the view to stay hidden.
    analysis.userChoice = 1;
    ASSERT_TRUE (analysis.saveToCacheDir (stems));

    auto& page = *page_;
    page.loadFile (drums);
    EXPECT_EQ (page.eightOhEightMode_, WavePreviewPage::eightOhEightShown);
    EXPECT_EQ (page.getBassStemFile(), bass);
    EXPECT_EQ (eightOhEightSlices::getStemHint(), stems);
    // The two lanes share the former waveform height. The odd pixel goes to the bass: 343 = 171 +
    // 172.
    EXPECT_EQ (page.getWaveformArea().getHeight(), 343 / 2);
    EXPECT_EQ (page.getBassLaneArea().getHeight(), 343 - 343 / 2);

    // The drum and bass play summed.
    page.getChainOutput()->prepareToPlay (512, rate);
    prepared_ = true;
    page.playRange (0.0, -1.0);
    const auto both = pullChain ((int) rate);
    EXPECT_GT (both.getMagnitude (0, 0, both.getNumSamples()), 0.5f);

    // A loop without an opted-in analysis hides the view and clears the coordinator's hint.
    whilePulled ([&] { page.getTransport().stop(); });
    page.loadFile (loop_);
    EXPECT_EQ (page.eightOhEightMode_, WavePreviewPage::eightOhEightHidden);
    // The hint is shared state outside the page, so a stale one would outlive the load and point
    // later slicing at the wrong song's stems.
    EXPECT_EQ (eightOhEightSlices::getStemHint(), juce::File());
    EXPECT_TRUE (page.getBassLaneArea().isEmpty());

    analysis.userChoice = 0;
    ASSERT_TRUE (analysis.saveToCacheDir (stems));
    page.loadFile (drums);
    EXPECT_EQ (page.eightOhEightMode_, WavePreviewPage::eightOhEightHidden);
}

TEST_F (WavePreviewPageTest, KnobShowsItsValueThenItsNameAgain)
{
    auto& page = *page_;
    EXPECT_EQ (page.getSpeedSlider().getTextFromValue (1.0), "Speed");
    page.getSpeedSlider().setValue (1.5, juce::sendNotificationSync);
    EXPECT_EQ (page.getSpeedSlider().getTextFromValue (1.5), "1.50 x");
    page.setVisible (true);
    // Moves the last change 1.3 s into the past instead of waiting, then runs one timer tick by
    // hand, which puts the name back.
    page.lastKnobChangeMs_ -= 1300.0;
    page.timerCallback();
    EXPECT_EQ (page.getSpeedSlider().getTextFromValue (1.5), "Speed");
}

TEST_F (WavePreviewPageTest, ScreenshotOfLengthWithAColouredLoop)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    auto& page = *page_;
    loadAndWaitForColours (loop_);
    page.selectionStart_ = 0.5;
    page.selectionEnd_ = 2.5;
    page.updateSelectionState();
    // The thumbnail fills in the background; a snapshot taken earlier could find the checked
    // column still empty.
    ASSERT_TRUE (test::pumpUntil ([&] { return page.getThumbnail().isFullyLoaded(); }, 5000));

    const auto shot = test::makeTempFolder ("shots").getChildFile ("preview_length.png");
    ASSERT_TRUE (test::saveSnapshot (page, shot));
    const auto image = page.createComponentSnapshot (page.getLocalBounds());

    // Outside the selection band, the waveform column at 3.25 s is drawn in the loop's spectral colours, not grey.
    const int x = page.timeToX (3.25);
    const auto area = page.getWaveformArea();
    int coloured = 0;
    for (int y = area.getY() + 2; y < area.getBottom() - 2; ++y)
    {
        const auto pixel = image.getPixelAt (x, y);
        // In a grey pixel red and blue are equal, so a lead of more than 60 can only come from a
        // colour.
        if (pixel.getRed() > pixel.getBlue() + 60)
            ++coloured;
    }
    EXPECT_GT (coloured, 20);
    EXPECT_TRUE (shot.existsAsFile());
}

} // namespace tx5

namespace tx5
{


TEST_F (WavePreviewTempoTest, GeneratedLoopShows120WithTheGridOnItsHits)
{
    loadAndWaitForAnalyses();
    auto& page = *page_;
    EXPECT_NEAR (page.currentBeatGrid_.bpmResult.bpm, 120.0f, 1.0f);
    EXPECT_NEAR (page.getBpmEditor().getText().getDoubleValue(), 120.0, 1.0);
    EXPECT_NEAR (page.currentBeatGrid_.audioLengthSec, 8.0, 0.01);
    // Eight seconds at 120 BPM hold 16 beats; one may be missing at an edge.
    ASSERT_GE (page.currentBeatGrid_.beats.size(), 15u);
    for (const auto& beat : page.currentBeatGrid_.beats)
    {
        // Shifting by a quarter second before the remainder gives a signed distance: a beat at
        // 1.98 s gives 2.23 mod 0.5 = 0.23, less 0.25, so -0.02.
        const double offset = std::fmod (beat.timeSec + 0.25, 0.5) - 0.25; // distance to the nearest click
        EXPECT_LT (std::abs (offset), 0.03) << beat.timeSec;
    }
    EXPECT_TRUE (page.getTempoLabel (0).getText().startsWith ("Tempo 1: "));
}

TEST_F (WavePreviewTempoTest, UnreadableFileShowsErrAndKeepsTheGateClosed)
{
    const auto broken = folder_.getChildFile ("broken.wav");
    broken.replaceWithText ("not audio");
    page_->loadFile (broken);
    ASSERT_TRUE (test::pumpUntil ([this] { return page_->getBpmEditor().getText() == "ERR"; }, 5000));
    // The error is shown as text only. It does not count as a result, so TEMPO cannot be left with
    // a file that could not be read.
    EXPECT_FALSE (page_->tempoReady_);
}

TEST_F (WavePreviewTempoTest, AServiceThatHasShutDownDropsTheWorkersRequestAndTheGateStaysClosed)
{
    // The program quitting: its services shut down while the page still stands.
    registry_.getAs<BeatAnalysisService> ("beatAnalysis")->shutdown();
    test::LogCapture logs;
    page_->loadFile (loop_);
    // The request is made on a background job, so the job has to end and its messages be delivered
    // before an unchanged gate means anything.
    ASSERT_TRUE (waitForDetachedJobs (5000));
    test::pumpMessages (100);
    EXPECT_FALSE (page_->tempoReady_);
    EXPECT_TRUE (logs.contains ("[Preview] BPM background thread: BeatAnalysisService has shut down - no tempo"));
}

// The full path with real detection: select two bars, go on twice, and receive the exported file.
// The exported audio is 4 s long, while the grid handed on still describes the whole 8 s file.
TEST_F (WavePreviewTempoTest, TwoBarsFromLengthToTheHandOff)
{
    auto& page = *page_;
    juce::File handedOn;
    BeatGridInfo gridAtHandOff;
    page.onExportSelection = [&] (const juce::File& file)
    {
        handedOn = file;
        // Copied inside the callback, so the checks see the grid as it was at the moment of the
        // hand-off.
        gridAtHandOff = page.currentBeatGrid_;
    };
    loadAndWaitForAnalyses();

    // Drag over the first two bars.
    const int y = page.getWaveformArea().getCentreY();
    page.mouseDown (mouseAt (page, page.getWaveformArea().getX(), y, left));
    page.selectionEnd_ = 4.0; // the drag end at exactly two bars, past pixel rounding
    page.updateSelectionState();
    page.getContinueButton().triggerClick();
    // Each click is posted, so the step it leads to is awaited before the next click; otherwise
    // two clicks could meet the same step.
    ASSERT_TRUE (test::pumpUntil ([&] { return page.currentStep_ == WavePreviewPage::stepTempo; }, 2000));
    page.getContinueButton().triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return page.currentStep_ == WavePreviewPage::stepProcess; }, 2000));
    page.getContinueButton().triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return handedOn != juce::File(); }, 5000));

    juce::AudioBuffer<float> exported;
    double exportedRate = 0.0;
    ASSERT_TRUE (test::readAudioFile (handedOn, exported, exportedRate));
    EXPECT_NEAR (exported.getNumSamples() / exportedRate, 4.0, 0.05);
    EXPECT_NEAR (gridAtHandOff.bpmResult.bpm, 120.0f, 1.0f);
    EXPECT_NEAR (gridAtHandOff.audioLengthSec, 8.0, 0.01);
    EXPECT_FALSE (gridAtHandOff.beats.empty());
    EXPECT_DOUBLE_EQ (page.lockedSelectionStart_, 0.0);
    EXPECT_DOUBLE_EQ (page.lockedSelectionEnd_, 4.0);
}

TEST_F (WavePreviewTempoTest, ScreenshotOfTempoWithItsControls)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    auto& page = *page_;
    loadAndWaitForAnalyses();
    page.selectionStart_ = 0.0;
    page.selectionEnd_ = 4.0;
    page.updateSelectionState();
    // The tempo controls belong to the second step, so the page has to move on with a selection
    // before they can be seen.
    page.onContinueClicked();
    ASSERT_TRUE (page.getBpmEditor().isVisible());
    ASSERT_TRUE (page.getTempoLabel (2).isVisible());
    const auto shot = test::makeTempFolder ("shots").getChildFile ("preview_tempo.png");
    ASSERT_TRUE (test::saveSnapshot (page, shot));
    EXPECT_TRUE (shot.existsAsFile());
}

} // namespace tx5

namespace tx5
{

// The file is silent and the render loud, so the height of a drawn column tells which of the two
// was used.
TEST (WavePreviewPageDisplay, ProcessedRenderIsDrawnWhileAnyStageIsOnAtRenderTimes)
{
    WavePreviewPage page { InstanceServices::fromLocator() };
    page.setSize (1100, 750);
    const auto file = test::makeTempFolder ("processed").getChildFile ("silence.wav");
    ASSERT_TRUE (test::writeAudioFile (file, test::makeSilence (1, (int) (4.0 * rate)), rate));
    page.loadFile (file);
    ASSERT_TRUE (test::pumpUntil ([&] { return page.spectralColorsReady_; }, 5000));
    page.lockedSelectionStart_ = 2.0;
    page.lockedSelectionEnd_ = 3.0;
    // Hands in a finished render of 1 s, as long as the locked selection of 2..3 s it stands for,
    // without running the processing.
    page.loadProcessedAudioToThumbnail (test::makeSine (200.0, rate, 1.0, 1, 0.9f), rate);

    const juce::Rectangle<int> area (0, 0, 400, 100);
    auto tallestColumnAt = [&] (double seconds)
    {
        // The image starts out transparent, so each pixel in the column that is not transparent
        // was drawn by the waveform.
        juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
        juce::Graphics g (image);
        page.drawWaveform (g, area, 0.0, 4.0);
        // 2.5 s of the 4 s view falls on column 250 of 400. A sine of 0.9 should fill most of the
        // 100 rows there, silence only a thin line.
        const int x = (int) (seconds / 4.0 * area.getWidth());
        int drawn = 0;
        for (int y = 0; y < area.getHeight(); ++y)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                ++drawn;
        return drawn;
    };

    EXPECT_LT (tallestColumnAt (2.5), 10); // the silent file: no stage is on
    page.processingParams_.expander.enabled = true; // a preset can turn on the hidden expander alone
    EXPECT_GT (tallestColumnAt (2.5), 60);          // file time 2.5 s shows render time 0.5 s
    page.processingParams_.expander.enabled = false;
    page.processingParams_.transient.enabled = true; // the transient stage does not count
    EXPECT_LT (tallestColumnAt (2.5), 10);
    waitForDetachedJobs (5000);
    test::pumpMessages (20);
}

TEST (WavePreviewPageDisplay, TimerRunsOnlyWhileThePageShows)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    // As in the root component: the page is made visible inside a window that already shows.
    juce::Component window;
    window.setSize (800, 600);
    window.addToDesktop (0);
    window.setVisible (true);
    WavePreviewPage page { InstanceServices::fromLocator() };
    page.setBounds (window.getLocalBounds());
    // Adds the page without showing it, so the setVisible() below is the change that starts the
    // timer.
    window.addChildComponent (page);
    page.setVisible (true);
    ASSERT_TRUE (page.isShowing());
    EXPECT_TRUE (page.isTimerRunning());

    page.setVisible (false);
    EXPECT_FALSE (page.isTimerRunning());
    page.setVisible (true);
    EXPECT_TRUE (page.isTimerRunning());
    // A whole-number division, just as a timer set by frequency works out its interval in
    // milliseconds.
    EXPECT_EQ (page.getTimerInterval(), 1000 / WavePreviewPage::timerHz);
    window.removeFromDesktop();
}

} // namespace tx5

namespace tx5
{

TEST_F (WavePreviewTempoTest, AnAnalysisWithAnOnsetFunctionSuggestsOneLoopPerBar)
{
    // Five bars of kick and snare at 120 BPM: too few onsets for the detectors' early agreement, so the
    // loop tempo estimator runs and leaves its onset function in the result.
    std::vector<double> kicks, snares;
    // Kicks fall at 0.1, 2.1 and so on to 8.1 s, each with a snare one second later: ten hits in
    // ten seconds.
    for (int bar = 0; bar < 5; ++bar)
    {
        kicks.push_back (bar * 2.0 + 0.1);
        snares.push_back (bar * 2.0 + 1.1);
    }
    auto drums = test::makeClicks (kicks, rate, 10.0, 2, 0.9f, 400);
    const auto snare = test::makeNoiseBursts (snares, 0.08, rate, 10.0, 2, 0.6f);
    for (int c = 0; c < 2; ++c)
        drums.addFrom (c, 0, snare, c, 0, drums.getNumSamples());
    // Replaces the fixture's loop before the load, so the analyses run on these drums.
    loop_ = folder_.getChildFile ("kick_snare.wav");
    ASSERT_TRUE (test::writeAudioFile (loop_, drums, rate));

    test::LogCapture log;
    loadAndWaitForAnalyses();
    auto& page = *page_;
    EXPECT_TRUE (log.contains ("[ODF-AutoLoop] Analysis complete:"));
    EXPECT_TRUE (log.contains ("[Preview] ODF auto-loops: 5 loops"));
    EXPECT_FALSE (log.contains ("No ODF data available for auto-loop detection"));
    // One loop for each kick. At 120 BPM the fifth bar, from 8.1 s, would end just past the 10 s
    // file and is still counted.
    ASSERT_EQ (page.getLoopRanges().size(), 5u);
    EXPECT_EQ (page.currentBeatGrid_.detectedLoops.size(), 5u);
    // The loops start at the first hit.
    EXPECT_NEAR (page.getLoopRanges().front().first, 0.1, 0.002);
    // The ranges the page draws and the loops stored in the grid are two lists that must describe
    // the same cuts.
    EXPECT_DOUBLE_EQ (page.currentBeatGrid_.detectedLoops.front().startSec, page.getLoopRanges().front().first);
}

} // namespace tx5
