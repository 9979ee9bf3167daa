/*
 * Tests spectral separation from the bottom up: first the detection and handle functions on small
 * hand-made buffers, then the whole dialog, then its window. Most dialog tests share a synthetic
 * loop whose kick belongs in the lowest band and whose hat belongs in the highest, so the expected
 * steps are known exactly. The dialog separates its audio when built, analysis then fills the band
 * patterns, and Apply hands them with their categories to a callback the fixture records. Audition
 * is checked by pulling blocks from the audio source by hand, so no sound device has to run.
 */
#include "../analysis/classify/CategoryFixtures.h"
#include "analysis/classify/CustomCategoryManager.h"
#include "core/AudioDeviceService.h"
#include "core/ServiceRegistry.h"
#include "patterns/SpectralAnalysisTab.h"
#include "patterns/SpectralBandAnalysis.h"
#include "patterns/SpectralSeparateDialog.h"
#include "patterns/SpectralWaveformsTab.h"
#include "support/LayoutChecks.h"
#include "support/LogCapture.h"
#include "support/SyntheticMouse.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tx5
{
namespace
{

// Half of this rate is 11025 Hz, which leaves room for the 8 kHz hat.
constexpr double rate = 22050.0;

/** Buttons deliver clicks through the message loop. */
void click (juce::Button& button)
{
    button.triggerClick();
    test::pumpMessages (5);
}

/** Two bars at 120 BPM: a 60 Hz kick on every beat and an 8 kHz hat on every off-beat eighth. */
juce::AudioBuffer<float> makeLoop (int bars = 2)
{
    // Truncated from 2756.25 to 2756 samples, so two bars of 32 steps hold 88192 samples.
    const int stepLength = (int) (rate * 0.125); // a sixteenth at 120 BPM
    const int steps = bars * 16;
    juce::AudioBuffer<float> loop (1, steps * stepLength);
    loop.clear();
    auto* d = loop.getWritePointer (0);
    for (int k = 0; k < steps; ++k)
    {
        const int start = k * stepLength;
        for (int i = 0; i < stepLength; ++i)
        {
            // Time restarts at each step, so every hit begins at phase zero with its full
            // envelope.
            const double t = i / rate;
            // After one step of 0.125 s the envelope is down to about 0.02, so a hit has nearly
            // died away before the next step begins.
            const float env = (float) std::exp (-t * 30.0);
            if (k % 4 == 0)
                d[start + i] += 0.8f * env * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * t);
            if (k % 4 == 2)
                d[start + i] += 0.5f * env * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 8000.0 * t);
        }
    }
    return loop;
}

// The sign flips on every sample, so peak and rms both equal the given value while the mean stays
// zero for an even length. Thresholds can then be worked out by hand.
juce::AudioBuffer<float> constant (int samples, float value)
{
    juce::AudioBuffer<float> b (1, samples);
    b.clear();
    for (int i = 0; i < samples; ++i)
        b.setSample (0, i, value * (i % 2 == 0 ? 1.0f : -1.0f));
    return b;
}

// Whatever the input, the pattern has one flag per requested step, even for silence or a buffer
// without samples.
TEST (SpectralBandAnalysis, EdgeCasesOfDetection)
{
    test::LogCapture logs;
    juce::AudioBuffer<float> silence (1, 3200);
    silence.clear();
    auto silent = detectBandPattern (silence, 32, 0);
    EXPECT_EQ (silent.pattern.size(), 32u);
    EXPECT_EQ (silent.hitCount, 0);
    EXPECT_FALSE (silent.hasActivity);

    auto empty = detectBandPattern (juce::AudioBuffer<float>(), 16, 2);
    EXPECT_EQ (empty.pattern.size(), 16u);
    EXPECT_EQ (empty.rms, 0.0f);

    // 20 samples over 32 steps leave 0 samples per step, so nothing can be a hit, while activity
    // is judged from the rms of the whole buffer, here 0.5.
    auto tooShort = detectBandPattern (constant (20, 0.5f), 32, 4);
    EXPECT_EQ (tooShort.hitCount, 0) << "fewer samples than steps: every segment empty";
    EXPECT_TRUE (tooShort.hasActivity);
    EXPECT_TRUE (logs.contains ("No significant energy detected"));

    // Quiet overall (rms 0.004) with one loud step: a hit, but no activity.
    auto quiet = juce::AudioBuffer<float> (1, 1600);
    quiet.clear();
    // Samples 300 to 399 are step 3 of 16, at 100 samples a step. The rms is 0.016 x sqrt (100 /
    // 1600) = 0.004, and the peak of 0.016 is four times that.
    for (int i = 0; i < 100; ++i)
        quiet.setSample (0, 300 + i, i % 2 == 0 ? 0.016f : -0.016f);
    auto q = detectBandPattern (quiet, 16, 0);
    EXPECT_NEAR (q.rms, 0.004f, 0.0001f);
    EXPECT_FALSE (q.hasActivity);
    EXPECT_EQ (q.hitCount, 1);
    EXPECT_TRUE (q.pattern[3]);
}

TEST (SpectralBandAnalysis, MidRiseHitBelowPeakThreshold)
{
    // Steady 0.1 with one step at 0.15: rise 0.05 > 0.4 x rms, yet peak 0.15 < 1.5 x rms.
    juce::AudioBuffer<float> b (1, 1600);
    // The rms comes to about 0.104, so the rise needed is about 0.042 and the peak needed about
    // 0.156. Step 5 rises by 0.05 but peaks at only 0.15, so just the rise rule can find it.
    for (int i = 0; i < 1600; ++i)
        b.setSample (0, i, (i / 100 == 5 ? 0.15f : 0.1f) * (i % 2 == 0 ? 1.0f : -1.0f));
    const auto mid = detectBandPattern (b, 16, 2);
    EXPECT_LT (0.15f, 1.5f * mid.rms);
    EXPECT_EQ (mid.hitCount, 2) << "step 0 rises from prev 0 as well";
    EXPECT_TRUE (mid.pattern[5]);
    // After step 5 the level falls from 0.15 to 0.1; a fall is no rise, so step 6 stays empty.
    EXPECT_FALSE (mid.pattern[6]) << "prev follows every step";
    EXPECT_EQ (detectBandPattern (b, 16, 0).hitCount, 0) << "LOW needs the peak";
    EXPECT_EQ (patternToString (mid.pattern), "X....X.......... | ");
}

TEST (SpectralBandAnalysis, HandleZonesEdgesAndAuditionLimit)
{
    struct Case
    {
        float h, hp, lp;
        HandleZone zone;
    };
    // Positions run from 0 to 1 across the waveform. The high-pass handle sits at hp and the
    // low-pass handle at 1 - lp, so lp 0.3 puts it at 0.7 and 0.71 grabs it. A distance of 0.02
    // still counts as a grab and 0.05 doesn't, while the far left grabs the high-pass even when hp
    // is 0.5.
    const Case cases[] = { { 0.02f, 0.5f, 0.0f, HandleZone::highPass }, { 0.52f, 0.5f, 0.0f, HandleZone::highPass },
                           { 0.55f, 0.5f, 0.0f, HandleZone::boost },    { 0.97f, 0.0f, 0.0f, HandleZone::lowPass },
                           { 0.71f, 0.0f, 0.3f, HandleZone::lowPass },  { 0.5f, 0.0f, 0.0f, HandleZone::boost } };
    for (const auto& c : cases)
        EXPECT_EQ (handleZoneAt (c.h, c.hp, c.lp), c.zone) << c.h;

    // The first two crossovers are deliberately out of order. Band 1 then gets a lower edge above
    // its upper one, as edges are handed on unsorted; the last band ends at half the sample rate.
    const std::array<float, 4> x { 450.0f, 300.0f, 2000.0f, 6000.0f };
    EXPECT_EQ (bandEdges (0, x, 44100.0), std::make_pair (0.0f, 450.0f));
    EXPECT_EQ (bandEdges (1, x, 44100.0), std::make_pair (450.0f, 300.0f));
    EXPECT_EQ (bandEdges (4, x, 44100.0), std::make_pair (6000.0f, 22050.0f));

    // Audio above full scale is brought down to a peak of 1, while audio already below it keeps
    // its level.
    auto loud = constant (100, 50.0f);
    EXPECT_FLOAT_EQ (limitedForAudition (loud).getMagnitude (0, 100), 1.0f);
    auto soft = constant (100, 0.5f);
    EXPECT_FLOAT_EQ (limitedForAudition (soft).getMagnitude (0, 100), 0.5f);
}

// Builds a dialog without services or a window, on the two-bar loop with 32 steps at 4 per beat,
// and keeps what Apply sends.
class SpectralDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dialog_ = std::make_unique<SpectralSeparateDialog> (nullptr, makeLoop(), rate, 32, 4, [this] (const auto& p, const auto& c)
                                                            {
                                                                ++calls_;
                                                                patterns_ = p;
                                                                categories_ = c;
                                                            });
        // Lets work posted during construction finish before a test looks at the dialog.
        test::pumpMessages (10);
    }

    std::unique_ptr<SpectralSeparateDialog> dialog_;
    int calls_ = 0;
    // Runs parallel to categories_: entry i of both belongs to the same applied band.
    std::vector<std::vector<bool>> patterns_;
    std::vector<std::string> categories_;
};

TEST_F (SpectralDialog, EveryBandRowShowsItsTogglesNamesAndControlsApart)
{
    const test::ProgramLookAndFeel lookAndFeel;
    // The look-and-feel is created after SetUp built the dialog, so the layout is run once more
    // with it in place.
    dialog_->resized();
    auto& tab = dialog_->getWaveformsTab();
    std::vector<const juce::Component*> controls;
    for (int b = 0; b < SpectralSeparateDialog::numBands; ++b)
    {
        auto& row = tab.getRow (b);
        // Controls of all rows go into one list, so overlaps between neighbouring rows are caught
        // as well as those within a row.
        for (const juce::Component* c : std::initializer_list<const juce::Component*> {
                 &row.play, &row.floorToggle, &row.floorSlider, &row.ceilToggle, &row.ceilSlider, &row.solo, &row.mute })
            controls.push_back (c);
        test::expectTextsFit ({ &row.floorToggle, &row.ceilToggle, &row.play, &row.solo, &row.mute });
        EXPECT_GT (row.floorSlider.getWidth(), 60) << "the slider keeps room beside its value box";
    }
    test::expectInside (tab, tab.getLocalBounds(), controls);
    test::expectApart (tab, controls);
}

TEST_F (SpectralDialog, SeparatesAnalyzesAndApplies)
{
    EXPECT_EQ (dialog_->getWidth(), 900);
    EXPECT_EQ (dialog_->getStatusLabel().getText(), "Separation complete - Click 'Analyze' to detect patterns");
    // Apply stays disabled until an analysis has produced patterns.
    EXPECT_FALSE (dialog_->getApplyButton().isEnabled());
    // The fixture passes no service registry, so there is no audio service to connect to.
    EXPECT_FALSE (dialog_->isAudioConnected());
    EXPECT_EQ (dialog_->getBands()[4].peaks.size(), 300u);

    click (dialog_->getAnalyzeButton());
    test::pumpMessages (10);
    EXPECT_EQ (dialog_->getStatusLabel().getText(), "Patterns detected! Click 'Apply' to use them.");
    EXPECT_EQ (dialog_->getAnalysisTab().getStatusLabel().getText(),
               "Patterns detected! Click 'Apply' to transfer to PatternPreview.");
    EXPECT_TRUE (dialog_->getApplyButton().isEnabled());
    // The analysis moves the user on to tab 1, the analysis tab; tab 0 holds the waveforms.
    EXPECT_EQ (dialog_->getCurrentTab(), 1);

    const auto& bands = dialog_->getBands();
    ASSERT_EQ (bands[0].pattern.size(), 32u);
    for (int k = 0; k < 32; ++k)
    {
        EXPECT_EQ (bands[0].pattern[(size_t) k], k % 4 == 0) << "kick step " << k;
        EXPECT_EQ (bands[4].pattern[(size_t) k], k % 4 == 2) << "hat step " << k;
    }
    EXPECT_TRUE (bands[0].hasActivity);
    EXPECT_TRUE (bands[4].hasActivity);
    // Neither the 60 Hz kick nor the 8 kHz hat belongs in the middle band, so it has to count as
    // inactive.
    EXPECT_FALSE (bands[2].hasActivity);

    // A shaping change afterwards keeps the last analysis for Apply.
    click (dialog_->getWaveformsTab().getRow (0).floorToggle);
    // Id 8 turns the top band's category into "Ride", which Apply must send in place of the
    // default.
    dialog_->getAnalysisTab().getCategoryCombo (4).setSelectedId (8, juce::sendNotificationSync);
    click (dialog_->getApplyButton());
    EXPECT_EQ (calls_, 1);
    // Of the five bands only the two with activity are sent, and the first still matches the
    // analysis made before the floor gate was switched on.
    ASSERT_EQ (patterns_.size(), 2u);
    EXPECT_EQ (categories_, (std::vector<std::string> { "Kick", "Ride" }));
    EXPECT_EQ (patterns_[0], bands[0].pattern);
}

// Every band starts included, so one click on each toggle excludes them all. Close alone must not
// call back, while Apply calls back even with nothing to send and passes two empty lists.
TEST_F (SpectralDialog, ExcludedBandsAndCloseSendNothing)
{
    click (dialog_->getAnalyzeButton());
    for (int b = 0; b < 5; ++b)
        click (dialog_->getAnalysisTab().getIncludeToggle (b));
    test::LogCapture logs;
    click (dialog_->getCloseButton());
    EXPECT_EQ (calls_, 0);
    click (dialog_->getApplyButton());
    EXPECT_EQ (calls_, 1);
    EXPECT_TRUE (patterns_.empty());
    EXPECT_TRUE (categories_.empty());
    EXPECT_TRUE (logs.contains ("Excluded by user, skipping"));
}

TEST_F (SpectralDialog, CrossoversStayUnsortedAndKeepSettings)
{
    // Set before the crossovers move, to show that separating again keeps a band's own settings.
    dialog_->getBands()[1].settings.transientBoostDb = 6.0f;
    dialog_->getCrossoverSlider (0).setValue (450.0, juce::sendNotificationSync);
    // Moves the second crossover below the first, 300 under 450; both values must stay where they
    // were put.
    dialog_->getCrossoverSlider (1).setValue (300.0, juce::sendNotificationSync);
    EXPECT_EQ (dialog_->getCrossovers(), (std::array<float, 4> { 450.0f, 300.0f, 2000.0f, 6000.0f }));
    EXPECT_EQ (dialog_->getBands()[1].settings.transientBoostDb, 6.0f);
    EXPECT_EQ (dialog_->getStatusLabel().getText(), "Separation complete - Click 'Analyze' to detect patterns");
}

TEST_F (SpectralDialog, FloorGateSilencesQuietSamples)
{
    auto& tab = dialog_->getWaveformsTab();
    click (tab.getRow (0).floorToggle);
    const auto& display = dialog_->getBands()[0].display;
    for (int i = 0; i < display.getNumSamples(); ++i)
    {
        // A gate passes a sample unchanged or replaces it with zero, so nothing may remain between
        // 0 and the floor of 0.1: a sample of 0.05, for example, has to become 0.
        const float v = std::abs (display.getSample (0, i));
        ASSERT_TRUE (v == 0.0f || v >= 0.1f) << i;
    }
    tab.getRow (0).ceilSlider.setValue (0.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (dialog_->getBands()[0].settings.ceil, 0.5f);
}

TEST_F (SpectralDialog, MouseGesturesOnWaveforms)
{
    auto& tab = dialog_->getWaveformsTab();
    const auto box = tab.waveformBox (2);
    EXPECT_EQ (box.getX(), 88);
    // The 153 pixels are the 88 to the left of the box plus 65 to its right.
    EXPECT_EQ (box.getWidth(), tab.getWidth() - 153);
    // Turns a position from 0 to 1 into a pixel in band 2's box; dy moves it up or down from the
    // centre line, negative being up.
    auto at = [&] (float h, int dy = 0) { return juce::Point<int> (box.getX() + juce::roundToInt (h * box.getWidth()), box.getCentreY() + dy); };
    // A live reference, so each check sees what the gesture before it has changed.
    auto& s = dialog_->getBands()[2].settings;

    auto press = [&] (juce::Point<int> p) { tab.mouseDown (test::makeMouseEvent (tab, p, p)); };
    auto drag = [&] (juce::Point<int> from, juce::Point<int> to)
    {
        press (from);
        tab.mouseDrag (test::makeMouseEvent (tab, to, from, juce::ModifierKeys::leftButtonModifier, true));
        tab.mouseUp (test::makeMouseEvent (tab, to, from));
    };

    // The pointer goes almost to the right edge, but the low cut stops at 0.9. Dragging back past
    // the left edge of the box stops it at 0.
    drag (at (0.02f), at (0.99f));
    EXPECT_FLOAT_EQ (s.lowCut, 0.9f);
    drag (at (0.9f), juce::Point<int> (0, box.getCentreY()));
    EXPECT_FLOAT_EQ (s.lowCut, 0.0f);

    s.lowCut = 0.5f;
    press (at (0.52f));
    // Mode 1 is the high-pass handle, grabbed from 0.02 away; from 0.05 away the press falls
    // through to mode 3, the boost.
    EXPECT_EQ (tab.getDragMode(), 1);
    tab.mouseUp (test::makeMouseEvent (tab, at (0.52f), at (0.52f)));
    press (at (0.55f));
    EXPECT_EQ (tab.getDragMode(), 3);
    tab.mouseUp (test::makeMouseEvent (tab, at (0.55f), at (0.55f)));

    // Moving up 40 pixels gives 20 dB, half a decibel per pixel. The next drag covers 320 pixels,
    // worth 160 dB, and is held at 100.
    drag (at (0.7f, 20), at (0.7f, -20));
    EXPECT_FLOAT_EQ (s.transientBoostDb, 20.0f);
    drag (at (0.7f, 20), at (0.7f, -300));
    EXPECT_FLOAT_EQ (s.transientBoostDb, 100.0f);
    // The change follows the distance dragged, not the pointer's final place: 0.97 to 0.67 gives
    // 0.3, where the place alone would give 0.33.
    drag (at (0.97f), at (0.67f));
    EXPECT_NEAR (s.highCut, 0.3f, 0.01f);

    // Empty modifiers mean that no button is held, so this is a hover and not a drag.
    tab.mouseMove (test::makeMouseEvent (tab, at (0.7f), at (0.7f), {}));
    EXPECT_EQ (tab.getHoveredBand(), 2);
    tab.mouseExit (test::makeMouseEvent (tab, { 1, 1 }, { 1, 1 }, {}));
    EXPECT_EQ (tab.getHoveredBand(), -1);
}

TEST_F (SpectralDialog, AuditionTogglesSwitchesAndLimits)
{
    auto& source = dialog_->getAuditionSource();
    // No device drives the source here, so the test prepares it and pulls the blocks itself.
    source.prepareToPlay (512, rate);
    click (dialog_->getWaveformsTab().getRow (0).play);
    EXPECT_EQ (dialog_->getPlayingBand(), 0);
    EXPECT_TRUE (source.isPlaying());
    EXPECT_FALSE (source.isLooping());

    juce::AudioBuffer<float> out (2, 512);
    out.clear();
    juce::AudioSourceChannelInfo info (&out, 0, 512);
    source.getNextAudioBlock (info);
    EXPECT_GT (out.getMagnitude (0, 0, 512), 0.1f) << "the kick starts the loop";

    // Playing the band that is already playing stops it, and -1 then stands for no band.
    dialog_->playBand (0);
    EXPECT_FALSE (source.isPlaying());
    EXPECT_EQ (dialog_->getPlayingBand(), -1);

    dialog_->getBands()[4].settings.transientBoostDb = 100.0f;
    // The boost was written straight into the settings, so the dialog has to be told before it
    // reaches the audio.
    dialog_->settingsChanged();
    dialog_->playBand (4);
    EXPECT_EQ (dialog_->getPlayingBand(), 4);
    dialog_->playBand (0);
    EXPECT_EQ (dialog_->getPlayingBand(), 0) << "another band switches";
    dialog_->playBand (4);
    float peak = 0.0f;
    // The first hat starts at step 2, sample 5512, which lies in the eleventh block. Twenty blocks
    // cover 10240 samples and so include it.
    for (int block = 0; block < 20; ++block)
    {
        out.clear();
        source.getNextAudioBlock (info);
        peak = juce::jmax (peak, out.getMagnitude (0, 0, 512));
    }
    // The margin allows for rounding. The lower bound shows that the boosted band is really heard,
    // and not merely kept below full scale by being silent.
    EXPECT_LE (peak, 1.0001f);
    EXPECT_GT (peak, 0.5f);

    test::LogCapture logs;
    // Valid bands run from 0 to 4, so this index must be logged as an error.
    dialog_->playBand (7);
    EXPECT_TRUE (logs.contains ("ERROR"));
}

/** The first samples the audition plays, channel 0, at the dialog's own rate. */
std::vector<float> heardAfter (SpectralSeparateDialog& dialog, int samples)
{
    // Playback has to be started by the caller; the samples are consumed, so a second call doesn't
    // start at the same place unless playback is restarted.
    auto& source = dialog.getAuditionSource();
    source.prepareToPlay (samples, rate);
    juce::AudioBuffer<float> out (2, samples);
    out.clear();
    source.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, samples));
    return { out.getReadPointer (0), out.getReadPointer (0) + samples };
}

/** Pixels of the band's waveform box, below its handle labels, that differ from the box's own colour. */
int drawnPixels (SpectralSeparateDialog::WaveformsTab& tab, int band)
{
    // Drawn at scale 1, so image pixels match component coordinates and waveformBox can be used
    // directly.
    const auto image = tab.createComponentSnapshot (tab.getLocalBounds(), false, 1.0f);
    const auto box = tab.waveformBox (band).reduced (6).withTrimmedTop (14);
    int drawn = 0;
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
            drawn += image.getPixelAt (x, y) != juce::Colour (0xff151525) ? 1 : 0;
    return drawn;
}

TEST_F (SpectralDialog, SoloedBandsAloneAreHeardAndShown)
{
    auto& tab = dialog_->getWaveformsTab();
    const auto& bands = dialog_->getBands();
    constexpr int n = 4096;
    // The expected signal is the plain sum of the soloed bands' display samples, without scaling,
    // which holds as long as the sum stays within the audition limit.
    const auto expectHeard = [&] (std::initializer_list<int> soloed, const char* what)
    {
        const auto heard = heardAfter (*dialog_, n);
        for (int i = 0; i < n; ++i)
        {
            float expected = 0.0f;
            for (int b : soloed)
                expected += bands[(size_t) b].display.getSample (0, i);
            ASSERT_NEAR (heard[(size_t) i], expected, 1.0e-6f) << what << " sample " << i;
        }
    };
    test::pumpMessages (10); // the overviews
    ASSERT_GT (drawnPixels (tab, 0), 50);
    ASSERT_GT (drawnPixels (tab, 4), 50);

    // Solo on the hat band: its row's and every other row's play button play it alone, and only it is drawn.
    click (tab.getRow (4).solo);
    EXPECT_TRUE (bands[4].solo);
    click (tab.getRow (0).play);
    // The playing band is the row whose button was clicked, although the sound comes from the
    // soloed band 4.
    EXPECT_EQ (dialog_->getPlayingBand(), 0);
    expectHeard ({ 4 }, "hat soloed");
    EXPECT_EQ (drawnPixels (tab, 0), 0);
    EXPECT_GT (drawnPixels (tab, 4), 50);

    // Two soloed bands play together.
    click (tab.getRow (0).play); // stops
    // Solo is changed while playback is stopped, so the next play starts from the beginning with
    // the new selection.
    click (tab.getRow (0).solo);
    click (tab.getRow (0).play);
    expectHeard ({ 0, 4 }, "kick and hat soloed");
    EXPECT_GT (drawnPixels (tab, 0), 50);

    // No solo left: each row plays its own band again and every band is drawn.
    click (tab.getRow (0).play);
    click (tab.getRow (0).solo);
    click (tab.getRow (4).solo);
    click (tab.getRow (0).play);
    expectHeard ({ 0 }, "no solo");
    EXPECT_GT (drawnPixels (tab, 0), 50);
    EXPECT_GT (drawnPixels (tab, 4), 50);
}

TEST (SpectralDialogServices, CustomCategoriesAndTheAudioService)
{
    auto& store = CustomCategoryManager::getInstance();
    // The store is a singleton shared by the whole test process, so its contents are put back at
    // the end. "Off" is disabled and must not appear in the combo.
    store.replaceCategories ({ test::makeCategory ("Bongo", 300, 700, 0xff112233, "BG"),
                               test::makeCategory ("Off", 300, 700, 0xff112233, "OF", 100, DrumCategory::Perc, false),
                               test::makeCategory ("Shaker", 5000, 15000, 0xff4fc3f7, "SH") });
    // Declared outside the inner scope so that it outlives the dialog, which holds a pointer to
    // it.
    ServiceRegistry registry;
    registry.registerService ("audio", std::make_unique<AudioDeviceService>());
    {
        SpectralSeparateDialog dialog (&registry, makeLoop (1), rate, 16, 4, {});
        EXPECT_TRUE (dialog.isAudioConnected());
        auto& combo = dialog.getAnalysisTab().getCategoryCombo (2);
        // Nine standard categories plus the two enabled custom ones make 11. Ids are the index
        // plus one, so "Shaker" at index 10 has id 11.
        EXPECT_EQ (combo.getNumItems(), 11);
        EXPECT_EQ (combo.getItemId (9), 10);
        EXPECT_EQ (combo.getItemText (10), "Shaker");
        EXPECT_EQ (combo.getText(), "Perc");
        combo.setSelectedId (11, juce::sendNotificationSync);
        EXPECT_EQ (dialog.getBands()[2].category, "Shaker");
        dialog.playBand (0);
        EXPECT_TRUE (dialog.getAuditionSource().isPlaying());
    }
    // With the file deleted, loading again drops "Bongo" and "Shaker", which would otherwise leak
    // into later tests.
    CustomCategoryManager::getConfigFile().deleteFile();
    store.loadCategories();
}

TEST (SpectralDialogEmpty, EmptySourceGivesEmptyPatterns)
{
    int calls = 0;
    // Starts at a value the callback can't report here, so a 0 afterwards must have come from the
    // call.
    size_t count = 99;
    SpectralSeparateDialog dialog (nullptr, juce::AudioBuffer<float>(), rate, 16, 4, [&] (const auto& p, const auto&) { ++calls; count = p.size(); });
    EXPECT_EQ (dialog.getStatusLabel().getText(), "Ready - Separation is instant (FFT-based)");
    dialog.analyzePatterns();
    // Without audio there is nothing to separate, yet the pattern keeps its 16 empty steps, and
    // Apply still calls back once with no bands.
    EXPECT_EQ (dialog.getBands()[0].pattern.size(), 16u);
    dialog.applyPatterns();
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (count, 0u);
}

TEST (SpectralDialogWindow, OpensApplyClosesAndScreenshots)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    int calls = 0;
    SpectralSeparateDialog::showDialogAsync (nullptr, {}, makeLoop(), rate, 32, 4, [&] (const auto&, const auto&) { ++calls; });
    juce::DialogWindow* window = nullptr;
    ASSERT_TRUE (test::pumpUntil ([&] {
        // Takes whichever dialog window is on the desktop, so no other one may be open during this
        // test.
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
                window = w;
        return window != nullptr;
    }, 2000));
    EXPECT_EQ (window->getName(), "Spectral Separate");
    EXPECT_TRUE (window->isResizable());
    EXPECT_FALSE (window->isUsingNativeTitleBar());
    EXPECT_EQ (window->getBackgroundColour().getARGB(), 0xff1a1a2eu);
    auto* dialog = dynamic_cast<SpectralSeparateDialog*> (window->getContentComponent());
    ASSERT_NE (dialog, nullptr);

    dialog->analyzePatterns();
    test::pumpMessages (20);
    const auto shots = test::makeTempFolder ("shots");
    EXPECT_TRUE (test::saveSnapshot (*dialog, shots.getChildFile ("spectral_analysis.png")));
    // The analysis has switched to tab 1, so the waveforms must be brought back for the second
    // picture.
    dialog->showTab (0);
    EXPECT_TRUE (test::saveSnapshot (*dialog, shots.getChildFile ("spectral_waveforms.png")));

    click (dialog->getApplyButton());
    EXPECT_EQ (calls, 1);
    // Apply closes the window through the message loop, so the test pumps until no dialog window
    // is left; window and dialog must not be used after that.
    EXPECT_TRUE (test::pumpUntil ([] {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)) != nullptr)
                return false;
        return true;
    }, 2000));
}

} // namespace
} // namespace tx5
