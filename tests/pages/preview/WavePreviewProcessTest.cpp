/*
 * Drives a WavePreviewPage through its processing step and checks controls, renders, presets,
 * threshold lines and export. The fixture builds a fresh page per test and walks it to that step;
 * the tests then click toggles, move sliders or call handlers, and read back page state, captured
 * log lines and the live audio source. Changes reach the live parameters at once, but renders are
 * throttled and finish later, so a test has to pump the message loop before it reads a render's
 * result. Log counts tell how many renders began, and the page's flags tell how they ended.
 */
#include "pages/preview/WavePreviewPage.h"

#include "audio/ProcessingAudioSource.h"
#include "core/DetachedJobs.h"
#include "core/InstanceServices.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
// At this rate the 4 s file holds 32000 samples and the 2 s selection 16000.
constexpr double processRate = 8000.0;
// Tests count renders by this log line, so it must match the page's wording exactly, including the
// three spaces after the tag.
const char* const renderStarted = "[Preview]   Starting async processing...";

/** A page in PROCESS on a 4 s stereo file with the selection 1..3 s locked; no user presets. */
class WavePreviewProcessTest : public ::testing::Test
{
protected:
    // The order matters: the file must exist before loadFile, the selection is set before the
    // first continue, and the tempo flag before the second. A failed ASSERT here makes gtest skip
    // the test body, while TearDown still runs.
    void SetUp() override
    {
        // Leftover user presets would add entries to the preset box and break the item counts and
        // ids that the tests expect.
        PresetManager::getPresetsFolder().deleteRecursively();
        file_ = test::makeTempFolder ("process").getChildFile ("four_seconds.wav");
        auto audio = test::makeClickTrack (120.0, processRate, 4.0, 2);
        // Mixes a quiet tone into the first channel only, so the two channels differ. The sine has
        // the same rate and duration as the click track because addFrom reads
        // audio.getNumSamples() samples from it.
        audio.addFrom (0, 0, test::makeSine (200.0, processRate, 4.0, 1, 0.05f), 0, 0, audio.getNumSamples());
        ASSERT_TRUE (test::writeAudioFile (file_, audio, processRate));
        page_ = std::make_unique<WavePreviewPage> (InstanceServices::fromLocator());
        page_->setSize (1100, 750);
        auto& page = *page_;
        page.loadFile (file_);
        // Loading goes on after loadFile returns, so the message loop has to run until the colours
        // are ready, for 5 s at most.
        ASSERT_TRUE (test::pumpUntil ([&] { return page.spectralColorsReady_; }, 5000));
        page.selectionStart_ = 1.0;
        page.selectionEnd_ = 3.0;
        page.onContinueClicked();
        page.tempoReady_ = true; // no tempo service here
        page.onContinueClicked();
        // Guards the whole fixture: if either continue was refused, the test stops here and not at
        // some misleading later check.
        ASSERT_EQ (page.currentStep_, WavePreviewPage::stepProcess);
    }

    void TearDown() override
    {
        // The page goes first, then the jobs that may outlast it are waited for, then whatever
        // they posted is delivered. Only after that is the presets folder removed, so nothing from
        // this test runs on into the next.
        page_.reset();
        waitForDetachedJobs (5000);
        test::pumpMessages (20);
        PresetManager::getPresetsFolder().deleteRecursively();
    }

    Step25Controls& controls() { return page_->getStep25Controls(); }
    // The index is one of the Step25Controls toggle constants; neither it nor the pointer is
    // checked.
    juce::ToggleButton& toggle (int which) { return *controls().toggles[(size_t) which]; }
    juce::Slider& slider (int which) { return *controls().sliders[(size_t) which]; }

    // triggerClick only posts a message, so the button's handler has not run until the loop is
    // pumped.
    void click (juce::Button& button)
    {
        button.triggerClick();
        test::pumpMessages (10);
    }

    // Casting a null pointer gives null, so no chain output, a different kind of source and a
    // switched-off ProcessingAudioSource all read as false.
    bool liveProcessing() const
    {
        auto* source = dynamic_cast<ProcessingAudioSource*> (page_->getChainOutput());
        return source != nullptr && source->isProcessingEnabled();
    }

    /** Waits until a render has come back and no trailing one is due. */
    bool settle()
    {
        // Longer than the 100 ms throttle, so a trailing render that was due has begun before the
        // flag is read. Without this wait the flag could be false merely because that render had
        // not started.
        test::pumpMessages (150);
        return test::pumpUntil ([this] { return ! page_->processingInProgress_; }, 5000);
    }

    juce::File file_;
    std::unique_ptr<WavePreviewPage> page_;
};

// Expected starting state of one slider; the index also selects its label.
struct SliderCase
{
    int slider;
    double minimum, maximum, interval, value;
    const char* text; // the value box, empty for the transient bars
    const char* label;
    // Also decides whether a label exists at all: a hidden slider must have a null label, not an
    // invisible one.
    bool shown;
};

// Hidden sliders are listed too because they still hold values that presets and dragged lines can
// change. For example, the compressor threshold has no visible slider but is moved through the
// overlay.
const SliderCase sliderCases[] {
    { Step25Controls::gateThreshold, -60.0, 0.0, 1.0, -40.0, "-40 dB", "Thresh", true },
    { Step25Controls::gateAttack, 0.1, 50.0, 0.1, 10.0, "10.0 ms", "Attack", true },
    { Step25Controls::gateRelease, 10.0, 500.0, 1.0, 50.0, "50 ms", "Rel", true },
    { Step25Controls::gateHold, 0.0, 100.0, 1.0, 10.0, "10 ms", "Hold", true },
    { Step25Controls::expanderThreshold, -60.0, 0.0, 1.0, -36.0, "-36 dB", "", false },
    { Step25Controls::expanderRatio, 1.0, 10.0, 0.1, 2.0, "2.0:1", "", false },
    { Step25Controls::expanderAttack, 0.1, 100.0, 0.1, 5.0, "5.0 ms", "", false },
    { Step25Controls::expanderRelease, 10.0, 1000.0, 1.0, 50.0, "50 ms", "", false },
    { Step25Controls::compressorAmount, 0.0, 100.0, 1.0, 50.0, "50%", "Amount", true },
    { Step25Controls::compressorThreshold, -60.0, 0.0, 1.0, -24.0, "-24 dB", "", false },
    { Step25Controls::compressorRatio, 1.0, 20.0, 0.1, 4.0, "4.0:1", "", false },
    { Step25Controls::compressorAttack, 0.1, 100.0, 0.1, 5.0, "5.0 ms", "", false },
    { Step25Controls::compressorRelease, 10.0, 1000.0, 1.0, 80.0, "80 ms", "", false },
    { Step25Controls::compressorMakeup, -12.0, 24.0, 0.5, 6.0, "6.0 dB", "", false },
    { Step25Controls::limiterCeiling, -20.0, 0.0, 0.1, -0.1, "-0.1 dB", "Ceil", true },
    { Step25Controls::limiterRelease, 1.0, 1000.0, 1.0, 10.0, "10 ms", "Rel", true },
    { Step25Controls::transientAttack, -1.0, 1.0, 0.01, 0.0, "", "", false },
    { Step25Controls::transientSustain, -1.0, 1.0, 0.01, 0.0, "", "", false },
};
} // namespace

// Walks the table, then the toggles, the preset box and the layout, and finally leaves the step to
// see the controls disappear.
TEST_F (WavePreviewProcessTest, ControlsStartOnTheirDefaultsAndOnlyTheOfferedOnesShow)
{
    auto& page = *page_;
    for (const auto& c : sliderCases)
    {
        // Names the slider index in a failure message, since the same checks run for each row.
        SCOPED_TRACE (c.slider);
        auto& s = slider (c.slider);
        EXPECT_DOUBLE_EQ (s.getMinimum(), c.minimum);
        EXPECT_DOUBLE_EQ (s.getMaximum(), c.maximum);
        EXPECT_DOUBLE_EQ (s.getInterval(), c.interval);
        // Needs a tolerance because steps such as 0.1 have no exact binary form, so a snapped
        // value may be off by a rounding error.
        EXPECT_NEAR (s.getValue(), c.value, 1e-6);
        if (*c.text != 0)
        {
            EXPECT_EQ (s.getTextFromValue (s.getValue()), c.text);
        }
        EXPECT_EQ (s.isVisible(), c.shown);
        auto* label = controls().labels[(size_t) c.slider].get();
        EXPECT_EQ (label != nullptr, c.shown);
        if (label != nullptr)
        {
            EXPECT_EQ (label->getText(), c.label);
            EXPECT_TRUE (label->isVisible());
        }
    }
    // Both arrays are in toggle index order and need an entry for each index below numToggles, so
    // a new toggle means extending them.
    const char* texts[] { "GATE", "EXPAND", "COMP", "LIMIT", "TRANS" };
    const bool shown[] { true, false, true, true, false };
    for (int i = 0; i < Step25Controls::numToggles; ++i)
    {
        EXPECT_EQ (toggle (i).getButtonText(), texts[i]);
        EXPECT_EQ (toggle (i).isVisible(), shown[i]);
        EXPECT_FALSE (toggle (i).getToggleState());
    }
    // The compressor's mix has no row in the table above, so its full-wet start is checked on the
    // parameters.
    EXPECT_FLOAT_EQ (page.processingParams_.compressor.drywet, 1.0f);
    EXPECT_FALSE (page.getThresholdOverlay()->isVisible()); // no effect on

    auto& presets = controls().presetBox;
    // Item ids start at 1 while item indexes start at 0: "Default" is id 1, and "Gate Only" at
    // index 5 is id 6.
    EXPECT_EQ (presets.getNumItems(), 6);
    EXPECT_EQ (presets.getSelectedId(), 1);
    EXPECT_EQ (presets.getText(), "Default");
    EXPECT_EQ (presets.getItemText (5), "Gate Only");
    EXPECT_EQ (presets.getTextWhenNothingSelected(), "Select Preset...");

    // Controls band from y = 85 on a page 1100 wide: L = 35, column width (1030 - 30) / 4 = 250.
    EXPECT_EQ (presets.getBounds(), juce::Rectangle<int> (35, 104, 150, 22));
    EXPECT_EQ (controls().resetButton.getBounds(), juce::Rectangle<int> (245, 104, 50, 22));
    EXPECT_EQ (toggle (Step25Controls::gateToggle).getBounds(), juce::Rectangle<int> (35, 130, 240, 20));
    // Slider rows start at y = 153 and are 21 apart, so Hold, the fourth, sits at 153 + 3 * 21 =
    // 216. Its right edge, 72 + 203 = 275, lines up with that of the gate toggle, 35 + 240.
    EXPECT_EQ (slider (Step25Controls::gateHold).getBounds(), juce::Rectangle<int> (72, 216, 203, 18));
    EXPECT_EQ (slider (Step25Controls::compressorAmount).getBounds(), juce::Rectangle<int> (328, 153, 203, 18));
    EXPECT_EQ (slider (Step25Controls::limiterRelease).getBounds(), juce::Rectangle<int> (584, 174, 203, 18));
    // The overlay must cover the waveform exactly, since a threshold's row is worked out from the
    // overlay's height.
    EXPECT_EQ (page.getThresholdOverlay()->getBounds(), page.getWaveformArea());

    page.onBackClicked(); // TEMPO hides them all
    EXPECT_FALSE (toggle (Step25Controls::gateToggle).isVisible());
    EXPECT_FALSE (presets.isVisible());
}

// Follows one effect on and off again: live processing, the overlay line and the rendered waveform
// must all appear and then all go.
TEST_F (WavePreviewProcessTest, AnEffectRendersTheSelectionAndAllOffClearsIt)
{
    auto& page = *page_;
    test::LogCapture log;
    EXPECT_FALSE (liveProcessing());
    click (toggle (Step25Controls::gateToggle));
    EXPECT_TRUE (page.processingParams_.gate.enabled);
    EXPECT_TRUE (liveProcessing());
    EXPECT_TRUE (log.contains ("[Preview] Step 2.5: Toggle changed - GATE = ON"));
    EXPECT_EQ (log.count (renderStarted), 1);
    auto* overlay = page.getThresholdOverlay();
    EXPECT_TRUE (overlay->isVisible());
    EXPECT_FLOAT_EQ (overlay->getGateThreshold(), -40.0f);
    EXPECT_EQ (overlay->hitTest ((float) ThresholdLineOverlay::upperYFor (-40.0f, overlay->getHeight())), ThresholdLineOverlay::gate);
    // The limiter is off, so the place where its line would be at -0.1 dB must not be grabbable.
    EXPECT_EQ (overlay->hitTest ((float) ThresholdLineOverlay::upperYFor (-0.1f, overlay->getHeight())), ThresholdLineOverlay::none);

    ASSERT_TRUE (test::pumpUntil ([&] { return page.processedReady_; }, 5000));
    EXPECT_FALSE (page.processingInProgress_);
    EXPECT_NEAR (page.getProcessedThumbnailLength(), 2.0, 0.01); // the selection only

    click (toggle (Step25Controls::gateToggle)); // done at once or, within 100 ms of the last, by the trailing call
    // Live processing going off marks the moment of clearing. The checks below do not wait again,
    // so the processed waveform and the overlay must be dealt with by then.
    ASSERT_TRUE (test::pumpUntil ([&] { return ! liveProcessing(); }, 2000));
    EXPECT_FALSE (page.processedReady_);
    EXPECT_FALSE (overlay->isVisible());
    EXPECT_TRUE (log.contains ("[Preview]   No processing enabled, clearing processed waveform"));
}

// Makes three changes with no message loop between them: the first starts a render, the other two
// fall inside the throttle, and one later render must cover both.
TEST_F (WavePreviewProcessTest, ChangesTurnedAwayByTheThrottleOrARenderGetOneTrailingRender)
{
    auto& page = *page_;
    test::LogCapture log;
    auto& limiter = toggle (Step25Controls::limiterToggle);
    // The state is set silently first because onClick is called by hand and has to find the toggle
    // already on.
    limiter.setToggleState (true, juce::dontSendNotification);
    limiter.onClick(); // a click, without the message loop in between
    // Synchronous notification runs the slider's handler before setValue returns, which keeps
    // these changes within the throttle time.
    slider (Step25Controls::limiterCeiling).setValue (-3.0, juce::sendNotificationSync); // at once: throttled
    slider (Step25Controls::limiterCeiling).setValue (-6.0, juce::sendNotificationSync);
    EXPECT_EQ (log.count (renderStarted), 1);
    EXPECT_FLOAT_EQ (page.getProcessing().preview().getParams().limiter.ceiling, -6.0f); // heard at once

    ASSERT_TRUE (test::pumpUntil ([&] { return log.count (renderStarted) == 2; }, 3000));
    // Gives a wrongly scheduled third render time to start, so that the count of two below means
    // something.
    ASSERT_TRUE (settle());
    EXPECT_EQ (log.count (renderStarted), 2); // one trailing render for both turned-away changes
    EXPECT_TRUE (page.processedReady_);
    EXPECT_FALSE (log.contains ("skipping processing"));
}

// Restores parameters in which only the transient flag is set. The toggle must show it, yet
// neither live processing nor a render may follow.
TEST_F (WavePreviewProcessTest, TheTransientFlagAloneCountsAsNoEffect)
{
    auto& page = *page_;
    test::LogCapture log;
    PreSliceParams restored;
    restored.transient.enabled = true;
    page.syncUIFromParams (restored);
    EXPECT_TRUE (toggle (Step25Controls::transientToggle).getToggleState());
    page.triggerProcessingUpdate();
    // Outlasts the 100 ms throttle, so a delayed trailing render would show up in the count too.
    test::pumpMessages (150);
    EXPECT_FALSE (liveProcessing());
    EXPECT_EQ (log.count (renderStarted), 0);
    EXPECT_FALSE (page.processedReady_);
}

// A failed render must clear the in-progress flag, or later changes would keep being turned away.
TEST_F (WavePreviewProcessTest, AFailedRenderEndsTheProcessingStateAndTheNextChangeRendersAgain)
{
    auto& page = *page_;
    test::LogCapture log;
    // Swapped only after the page has loaded the file, so it is the render's own attempt to open
    // it that fails.
    ASSERT_TRUE (file_.replaceWithText ("no longer audio"));
    click (toggle (Step25Controls::compressorToggle));
    ASSERT_TRUE (settle());
    EXPECT_TRUE (log.contains ("[Preview] [BG] ERROR: Could not create reader for file"));
    EXPECT_FALSE (page.processedReady_);

    // Passes the throttle, so the next change must start its render at once; the count is read
    // with no wait in between. That render fails as well, as the file is still not audio, and only
    // its start is checked.
    test::pumpMessages (120);
    slider (Step25Controls::compressorAmount).setValue (80.0, juce::sendNotificationSync);
    EXPECT_EQ (log.count (renderStarted), 2);
    ASSERT_TRUE (settle());
}

// A dragged line passes through its slider, which snaps it to the step, and the snapped value goes
// to the parameters and back to the overlay. With a step of 1, -23.4 becomes -23 and -30.6 becomes
// -31; with a step of 0.1, -5.04 becomes -5.0.
TEST_F (WavePreviewProcessTest, DraggedLinesSettleOnTheSlidersStep)
{
    auto& page = *page_;
    click (toggle (Step25Controls::gateToggle));
    click (toggle (Step25Controls::compressorToggle));
    auto* overlay = page.getThresholdOverlay();
    overlay->onGateThresholdChanged (-23.4f);
    EXPECT_DOUBLE_EQ (slider (Step25Controls::gateThreshold).getValue(), -23.0);
    EXPECT_FLOAT_EQ (page.processingParams_.gate.threshold, -23.0f);
    EXPECT_FLOAT_EQ (overlay->getGateThreshold(), -23.0f);
    overlay->onCompressorThresholdChanged (-30.6f); // the hidden compressor threshold
    EXPECT_FLOAT_EQ (page.processingParams_.compressor.threshold, -31.0f);
    // The limiter is not switched on here, yet its ceiling still has to take the dragged value.
    overlay->onLimiterThresholdChanged (-5.04f);
    EXPECT_FLOAT_EQ (page.processingParams_.limiter.ceiling, -5.0f);
    EXPECT_FLOAT_EQ (overlay->getLimiterThreshold(), -5.0f);
    ASSERT_TRUE (settle());
}

TEST_F (WavePreviewProcessTest, PresetsLoadResetAndSaveThroughTheDialog)
{
    auto& page = *page_;
    auto& presets = controls().presetBox;
    // Loading a preset must reach four places: the controls, the page's parameters, the overlay
    // and the live preview chain.
    presets.setSelectedId (6, juce::sendNotificationSync); // "Gate Only"
    EXPECT_TRUE (toggle (Step25Controls::gateToggle).getToggleState());
    EXPECT_DOUBLE_EQ (slider (Step25Controls::gateThreshold).getValue(), -24.0);
    EXPECT_NEAR (slider (Step25Controls::gateAttack).getValue(), 0.5, 1e-6);
    EXPECT_TRUE (page.processingParams_.gate.enabled);
    EXPECT_TRUE (page.getThresholdOverlay()->isVisible());
    EXPECT_FLOAT_EQ (page.getThresholdOverlay()->getGateThreshold(), -24.0f);
    EXPECT_TRUE (page.getProcessing().preview().getParams().gate.enabled);

    click (controls().resetButton);
    EXPECT_EQ (presets.getSelectedId(), 1);
    EXPECT_FALSE (page.processingParams_.gate.enabled);
    EXPECT_FALSE (toggle (Step25Controls::gateToggle).getToggleState());

    test::LogCapture log;
    // Opens the save dialog, checks its suggested name, types another and closes it with the given
    // result, where 1 confirms and 0 cancels.
    const auto answer = [&] (const juce::String& name, int result)
    {
        click (controls().saveButton);
        auto* window = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        // A failed ASSERT inside a lambda leaves only the lambda: the test is marked as failed but
        // goes on with its next line.
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getName(), "Save Preset");
        EXPECT_EQ (window->getTextEditorContents ("presetName"), "My Preset");
        window->getTextEditor ("presetName")->setText (name);
        window->exitModalState (result);
        // The dialog's result is delivered through the message loop, so saving has not happened
        // until this pump.
        test::pumpMessages (30);
    };

    // Moves a value away from its default of 10 ms, so the reloaded preset shows that the current
    // settings were saved.
    slider (Step25Controls::limiterRelease).setValue (250.0, juce::sendNotificationSync);
    answer ("Kick Crush", 1);
    EXPECT_TRUE (log.contains ("[Preview]   Preset saved: Kick Crush"));
    EXPECT_EQ (presets.getNumItems(), 7);
    // The new preset takes the next id after the six built-in ones and is selected straight away.
    EXPECT_EQ (presets.getSelectedId(), 7);
    // Read back through a separate PresetManager, so the value does not come from the page's own
    // state.
    EXPECT_FLOAT_EQ (PresetManager().loadPreset ("Kick Crush").params.limiter.release, 250.0f);

    answer ("", 1); // an emptied name: nothing, silently
    // Cancelling must discard the typed name, and it is not an error, so no failure may be logged
    // either.
    answer ("Not Saved", 0);
    EXPECT_EQ (presets.getNumItems(), 7);
    EXPECT_FALSE (log.contains ("Failed to save preset"));

    // The name of a built-in preset is refused: the failure is logged and the list keeps its seven
    // entries.
    answer ("Default", 1);
    EXPECT_TRUE (log.contains ("[Preview] ERROR: Failed to save preset: Default"));
    EXPECT_EQ (presets.getNumItems(), 7);
    ASSERT_TRUE (settle());
}

// Leaving for SLICE must switch live processing off, and coming back must restore it from the
// toggles without a new click.
TEST_F (WavePreviewProcessTest, BackIntoProcessReappliesTheLiveProcessingAndRenders)
{
    auto& page = *page_;
    click (toggle (Step25Controls::gateToggle));
    ASSERT_TRUE (settle());
    page.onContinueClicked(); // to SLICE and the hand-off (none is set)
    ASSERT_EQ (page.currentStep_, WavePreviewPage::stepSlice);
    EXPECT_FALSE (liveProcessing());

    // Created after the first render has settled, so the count below covers only the one caused by
    // going back.
    test::LogCapture log;
    // Passes the throttle, so the render on return starts at once and can be counted without
    // waiting.
    test::pumpMessages (120);
    page.onBackClicked();
    EXPECT_EQ (page.currentStep_, WavePreviewPage::stepProcess);
    EXPECT_TRUE (liveProcessing());
    EXPECT_EQ (log.count (renderStarted), 1);
    ASSERT_TRUE (settle());

    page.onStepPillClicked (2); // TEMPO keeps the live state as it is
    EXPECT_TRUE (liveProcessing());
}

TEST_F (WavePreviewProcessTest, TheExportRendersOnTheOfflineChainWhileThePreviewKeepsItsOwn)
{
    auto& page = *page_;
    juce::AudioBuffer<float> plain;
    double rate = 0.0;
    // Exported before any effect is on, as the reference for length and level.
    ASSERT_TRUE (test::readAudioFile (page.exportSelection(), plain, rate));
    // Shows that the unprocessed export is loud; otherwise the silence checked at the end would
    // prove nothing about the gate.
    ASSERT_GT (plain.getMagnitude (0, 0, plain.getNumSamples()), 0.5f);

    // A gate at 0 dB never opens: the export is silent.
    click (toggle (Step25Controls::gateToggle));
    slider (Step25Controls::gateThreshold).setValue (0.0, juce::sendNotificationSync);
    ASSERT_TRUE (settle());
    ASSERT_TRUE (page.getProcessing().preview().getParams().gate.enabled);
    EXPECT_FALSE (page.getProcessing().preview().isPrepared()); // nothing played: the renders never touched it

    juce::AudioBuffer<float> gated;
    ASSERT_TRUE (test::readAudioFile (page.exportSelection(), gated, rate));
    // The gate mutes but does not trim, so the length must stay the same.
    EXPECT_EQ (gated.getNumSamples(), plain.getNumSamples());
    // 0.001 is -60 dB relative to full scale, which leaves room for tiny residues in the written
    // file.
    EXPECT_LT (gated.getMagnitude (0, 0, gated.getNumSamples()), 0.001f);
}

TEST_F (WavePreviewProcessTest, ScreenshotOfProcessWithGateAndLimiterLines)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    auto& page = *page_;
    click (toggle (Step25Controls::gateToggle));
    // Puts the second click beyond the throttle time of the first.
    test::pumpMessages (120);
    click (toggle (Step25Controls::limiterToggle));
    slider (Step25Controls::limiterCeiling).setValue (-6.0, juce::sendNotificationSync);
    ASSERT_TRUE (settle());
    ASSERT_TRUE (page.processedReady_);
    page.getTooltipOverlay()->hideTooltip(); // the TEMPO step's tutorial card would dim the page
    const auto shot = test::makeTempFolder ("shots").getChildFile ("preview_process.png");
    ASSERT_TRUE (test::saveSnapshot (page, shot));

    // The gate (red) and limiter (cyan) dashes run along their rows, left of the rendered selection.
    const auto image = page.createComponentSnapshot (page.getLocalBounds());
    const auto area = page.getWaveformArea();
    const auto overlayHeight = page.getThresholdOverlay()->getHeight();
    // Counts the clearly tinted pixels in one row, over 60 columns starting 20 in from the
    // waveform's left edge. A pixel counts when red and blue differ by more than 40 in the wanted
    // direction, so greys are left out.
    const auto dashesAt = [&] (float dB, bool red)
    {
        // upperYFor gives a row within the overlay; adding the waveform's top turns it into a page
        // row, which works because both have the same bounds.
        const int y = area.getY() + ThresholdLineOverlay::upperYFor (dB, overlayHeight);
        int count = 0;
        for (int x = area.getX() + 20; x < area.getX() + 80; ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            count += (red ? pixel.getRed() > pixel.getBlue() + 40 : pixel.getBlue() > pixel.getRed() + 40) ? 1 : 0;
        }
        return count;
    };
    // The scanned columns must end before the selection start at 1 s, or the rendered waveform
    // could add coloured pixels of its own.
    ASSERT_GE (page.timeToX (1.0), area.getX() + 80);
    // The line is dashed, so only part of the 60 pixels can match; more than 25 is enough to tell
    // it from stray colour.
    EXPECT_GT (dashesAt (-6.0f, false), 25);
    EXPECT_GT (dashesAt (-40.0f, true), 25);
    EXPECT_TRUE (shot.existsAsFile());
}

} // namespace tx5
