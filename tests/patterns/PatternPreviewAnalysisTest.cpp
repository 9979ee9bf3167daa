/*
 * Checks what PatternPreviewDialog makes of a loop's sound: the fingerprint of a step, spreading
 * hits to similar steps, recording training hits, and rows rebuilt from separated bands. The audio
 * is a synthetic two-second bar with a kick on the beats and a hat between them, so step numbers,
 * times and matches are known beforehand. Selecting a step takes the fingerprint that the later
 * calls compare or store. The last group of tests paints the dialog and reads single pixels of the
 * snapshot.
 */
#include "PatternPreviewFixture.h"

#include "support/AudioFixtures.h"
#include "support/LogCapture.h"

namespace tx5
{
namespace
{

using Dialog = PatternPreviewDialog;

// Two seconds at this rate are 44100 samples, so one of 16 steps lasts 0.125 s, or about 2756
// samples.
constexpr double loopRate = 22050.0;

/** 60 Hz bursts gone within 60 ms on every beat and 20 ms noise bursts on the eighths between: 2 s at 120 BPM. */
juce::AudioBuffer<float> makeKickHatLoop()
{
    // The noise falls on steps 2, 6, 10 and 14, and the sine bursts added below fall on steps 0,
    // 4, 8 and 12.
    auto loop = test::makeNoiseBursts ({ 0.25, 0.75, 1.25, 1.75 }, 0.02, loopRate, 2.0, 1, 0.4f);
    // 1323 samples. By then the decay exp(-50 t) has reached exp(-3), about 5 percent, so the
    // burst ends almost without a click and well inside its own step.
    const int burst = (int) (0.06 * loopRate);
    for (int beat = 0; beat < 4; ++beat)
        for (int i = 0; i < burst; ++i)
        {
            const double t = i / loopRate;
            loop.addSample (0, beat * (int) (0.5 * loopRate) + i,
                            (float) (0.9 * std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * t) * std::exp (-t * 50.0)));
        }
    return loop;
}

/** The loop written as a WAV file and decoded again, as the browser hands it over. */
juce::AudioBuffer<float> decodedKickHatLoop()
{
    const auto file = test::makeTempFolder ("pattern_loop").getChildFile ("KickHat.wav");
    EXPECT_TRUE (test::writeAudioFile (file, makeKickHatLoop(), loopRate));
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    EXPECT_TRUE (test::readAudioFile (file, audio, rate));
    // An exact comparison works because a WAV file stores its sample rate as a whole number.
    EXPECT_EQ (rate, loopRate);
    return audio;
}

// Extraction that matches the loop: kicks at 0, 0.5, 1.0 and 1.5 s, each followed 0.25 s later by
// a hat. These hits only give the dialog its markers; the cells of the rows start empty, so the
// tests set the ones they need.
MultiBandExtractor::Result oneBarExtraction()
{
    auto extraction = test::makeExtraction (1, 16);
    extraction.durationSec = 2.0f;
    // Drops the hits that makeExtraction put in, so the eight below are the only ones.
    extraction.hits.clear();
    for (int i = 0; i < 4; ++i)
    {
        extraction.hits.push_back ({ 0.5f * (float) i, (int) DrumCategory::Kick, 0.9f, {} });
        extraction.hits.push_back ({ 0.5f * (float) i + 0.25f, (int) DrumCategory::HiHat, 0.5f, {} });
    }
    return extraction;
}

class PatternPreviewAnalysis : public test::PatternPreviewFixture
{
protected:
    std::unique_ptr<Dialog> makeLoopDialog()
    {
        auto dialog = std::make_unique<Dialog> (nullptr, oneBarExtraction(), "KickHat", test::shared (decodedKickHatLoop()), loopRate);
        dialog->setSize (Dialog::windowWidthForSteps (16), Dialog::windowHeight);
        return dialog;
    }

    // Parses the file again on each call, so the tests see what was really written to disk and not
    // a state held in memory.
    static juce::var trainingFile()
    {
        return juce::JSON::parse (getUserDataFolder().getChildFile ("ml_training_data.json"));
    }
};

// Steps 0 and 4 are set and 4 is the reference. Steps 8 and 12 carry the same burst and get
// filled, while step 0 is similar too but already set, so the log counts 2.
TEST_F (PatternPreviewAnalysis, ApplyToSimilarFillsTheOtherBeatsOfTheKickRow)
{
    auto dialog = makeLoopDialog();
    auto& rows = dialog->getCategoryRows();
    rows[0].steps[0] = 127;
    rows[0].steps[4] = 127;
    dialog->onStepSelected (4);
    const auto reference = dialog->getStepFingerprint();
    EXPECT_FLOAT_EQ (reference.bandEnergies[0], 1.0f) << "the 60 Hz burst lies in SUB";

    // Capturing starts after the selection, so the messages found below belong to applyToSimilar.
    test::LogCapture logs;
    dialog->applyToSimilar();
    std::vector<std::uint8_t> kick (16, 0);
    for (const int s : { 0, 4, 8, 12 })
        kick[(size_t) s] = 127;
    EXPECT_EQ (rows[0].steps, kick);
    for (size_t r = 1; r < rows.size(); ++r)
        EXPECT_EQ (rows[r].steps, std::vector<std::uint8_t> (16, 0)) << rows[r].name;
    EXPECT_EQ (dialog->getSelectedStep(), 4);
    EXPECT_EQ (fingerprintDistance (dialog->getStepFingerprint(), reference), 0.0f) << "the reference is put back";
    EXPECT_TRUE (logs.contains ("[ApplyToSimilar] Applied 2"));
    EXPECT_TRUE (logs.contains ("(threshold 0.35)"));

    // The two newly filled steps, 8 and 12, leave one labelled hit and one training sample each.
    EXPECT_EQ (labelledHits(), 2);
    EXPECT_EQ (trainingSamples(), 2);
    const auto file = trainingFile();
    const auto list = file.getProperty ("samples", {});
    const auto* samples = list.getArray();
    ASSERT_NE (samples, nullptr);
    ASSERT_EQ (samples->size(), 2);
    EXPECT_EQ ((int) (*samples)[0].getProperty ("tags", 0), (int) hitTag::kick);
    // The name is the source name plus the step's index counted from 0.
    EXPECT_EQ ((*samples)[0].getProperty ("filePath", {}).toString(), "KickHat_step8");
    EXPECT_EQ ((*samples)[1].getProperty ("filePath", {}).toString(), "KickHat_step12");
    const auto hits = LabeledHitDB::getInstance().getAllHits();
    EXPECT_EQ (hits[0].userTags, hitTag::kick);
    EXPECT_EQ (hits[0].sourceFile, "KickHat");
    // Step 12 times 0.125 s.
    EXPECT_FLOAT_EQ (hits[1].timeSeconds, 1.5f);
}

// Goes through the reasons for doing nothing one by one: no step selected, no hit at the step, no
// similar step, no audio. In between, a cell holding 55 must survive while its empty neighbours
// are filled.
TEST_F (PatternPreviewAnalysis, ApplyToSimilarNeverOverwritesAndSaysWhyItDoesNothing)
{
    auto dialog = makeLoopDialog();
    auto& rows = dialog->getCategoryRows();
    test::LogCapture logs;
    dialog->applyToSimilar();
    EXPECT_TRUE (logs.contains ("[ApplyToSimilar] ERROR: No step selected"));

    dialog->onStepSelected (4);
    dialog->applyToSimilar();
    EXPECT_TRUE (logs.contains ("[ApplyToSimilar] ERROR: No hits at selected step - nothing to apply"));

    rows[0].steps[4] = 127;
    rows[0].steps[8] = 55;
    rows[2].steps[4] = 127; // the hat row follows the kick's similar steps too
    dialog->applyToSimilar();
    EXPECT_EQ (rows[0].steps[8], 55) << "a set cell is skipped";
    EXPECT_EQ (rows[0].steps[12], 127);
    EXPECT_EQ (rows[2].steps[8], 127);
    EXPECT_EQ (rows[2].steps[12], 127);
    EXPECT_EQ (trainingSamples(), 3);

    // A lone burst: nothing else resembles it, the rows stay as they are.
    auto lone = test::makeSilence (1, (int) (2.0 * loopRate));
    // Copies only the first 60 ms, one kick without a hat, to sample 11025, which is the start of
    // step 4. The other steps are pure silence.
    lone.copyFrom (0, (int) (0.5 * loopRate), makeKickHatLoop(), 0, 0, (int) (0.06 * loopRate));
    auto single = std::make_unique<Dialog> (nullptr, oneBarExtraction(), "Lone", test::shared (lone), loopRate);
    single->getCategoryRows()[0].steps[4] = 127;
    single->onStepSelected (4);
    // Cleared so that messages from the calls above cannot satisfy the next check.
    logs.clear();
    single->applyToSimilar();
    EXPECT_TRUE (logs.contains ("[ApplyToSimilar] WARNING: No similar steps found! Threshold may be too strict or audio too varied."));
    std::vector<std::uint8_t> one (16, 0);
    one[4] = 127;
    EXPECT_EQ (single->getCategoryRows()[0].steps, one);

    auto silent = std::make_unique<Dialog> (nullptr, oneBarExtraction(), "Empty", nullptr, loopRate);
    silent->onStepSelected (2);
    // With a step selected and a cell set there, the first two reasons are ruled out and the
    // missing audio is what is left to report.
    silent->getCategoryRows()[1].steps[2] = 127;
    logs.clear();
    silent->applyToSimilar();
    EXPECT_TRUE (logs.contains ("[ApplyToSimilar] ERROR: No source audio loaded"));
}

TEST_F (PatternPreviewAnalysis, SelectingAStepShowsItsTimeAndPrediction)
{
    auto dialog = makeLoopDialog();
    std::vector<std::pair<float, float>> played;
    dialog->stepAudioCallback = [&] (float from, float to) { played.emplace_back (from, to); };

    // The callback gets the start and end of the step in seconds: step 1 runs from 0.125 to 0.25.
    // No hit has been trained yet, so the prediction is uncertain.
    dialog->onStepSelected (1); // a silent step
    EXPECT_EQ (dialog->getStepTimeLabel().getText(), "@ 0.125s");
    EXPECT_EQ (dialog->getStepPredictionLabel().getText(), "Prediction: uncertain (train more samples)");
    EXPECT_EQ (played, (std::vector<std::pair<float, float>> { { 0.125f, 0.25f } }));

    // Five tagged kicks just like step 4: the neighbours vote.
    dialog->onStepSelected (4);
    for (int i = 0; i < 5; ++i)
        sharedClassificationService().addLabeledHit (dialog->getStepFingerprint(), hitTag::kick, "trained", 0.0f);
    // Step 8 holds the same burst as step 4, whose fingerprint was just stored five times as a
    // kick, so the neighbours agree on K.
    dialog->onStepSelected (8);
    EXPECT_EQ (dialog->getStepTimeLabel().getText(), "@ 1.000s");
    EXPECT_EQ (dialog->getStepPredictionLabel().getText(), "Prediction: K (100% conf) (KNN)");

    // The valid steps are 0 to 15, so 16 clears the selection and both labels. The three plays
    // counted below are those of steps 1, 4 and 8.
    dialog->onStepSelected (16);
    EXPECT_EQ (dialog->getSelectedStep(), -1);
    EXPECT_TRUE (dialog->getStepTimeLabel().getText().isEmpty());
    EXPECT_TRUE (dialog->getStepPredictionLabel().getText().isEmpty());
    EXPECT_EQ (played.size(), 3u) << "nothing plays for no step";
}

TEST_F (PatternPreviewAnalysis, RecordingAStepLeavesItsFingerprintAndCutsAtMostFiftyMilliseconds)
{
    auto dialog = makeLoopDialog();
    dialog->onStepSelected (2); // a hat
    const auto hat = dialog->getStepFingerprint();
    // The arguments are the step and then the row. Taking the fingerprint of step 4 replaces the
    // hat's, although step 2 stays the selected one; a caller that still needs the old fingerprint
    // has to take a copy first, as this test does.
    dialog->saveStepToClassifier (4, 0);
    EXPECT_GT (fingerprintDistance (dialog->getStepFingerprint(), hat), 0.35f) << "not put back: the kick's stays";
    EXPECT_EQ (dialog->getSelectedStep(), 2);
    EXPECT_EQ (trainingSamples(), 1);
    EXPECT_EQ (labelledHits(), 1);
    EXPECT_FLOAT_EQ (LabeledHitDB::getInstance().getAllHits()[0].timeSeconds, 0.5f);

    dialog->saveStepToClassifier (16, 0); // out of range
    // There are nine rows, 0 to 8, so row 9 is out of range just as step 16 is. Neither call
    // records anything.
    dialog->saveStepToClassifier (0, 9);
    EXPECT_EQ (labelledHits(), 1);

    // 2 s at 10 Hz on 64 steps: each step is under one sample. No slice, no fingerprint, still a labelled hit.
    juce::AudioBuffer<float> coarse (1, 20);
    coarse.clear();
    auto tiny = std::make_unique<Dialog> (nullptr, test::makeExtraction (4, 64), "Coarse", test::shared (coarse), 10.0);
    tiny->onStepSelected (3);
    EXPECT_EQ (fingerprintDistance (tiny->getStepFingerprint(), HitFingerprint()), 0.0f) << "under 64 samples: unchanged";
    test::LogCapture logs;
    tiny->saveStepToClassifier (3, 1);
    // The message counts steps from 1, so index 3 appears as step 4.
    EXPECT_TRUE (logs.contains ("[PatternPreviewDialog] WARNING: Could not extract audio slice for step 4"));
    // Without a slice there is nothing to train on, so this count stays at 1 while the labelled
    // hits go up to 2.
    EXPECT_EQ (trainingSamples(), 1);
    EXPECT_EQ (labelledHits(), 2);
    EXPECT_EQ (LabeledHitDB::getInstance().getAllHits()[1].userTags, hitTag::snare);
}

// Old state is planted first, a set cell, a stale label and a marker of the user's, so that the
// test can tell a full rebuild from an update that leaves something behind.
TEST_F (PatternPreviewAnalysis, SeparatedBandsReplaceTheRowsAndToggles)
{
    auto dialog = makeLoopDialog();
    dialog->getCategoryRows()[0].steps[3] = 100;
    dialog->getGridInfoLabel().setText ("stale", juce::dontSendNotification);
    dialog->toggleCell (1, 5); // a marker of the user's goes with the rebuild
    const auto extractionMarkers = dialog->getAnalysis().hits.size();

    std::vector<bool> kicks (16, false), hats (16, false), later (16, false);
    kicks[0] = kicks[8] = true;
    hats[2] = true;
    later[4] = true;
    // Three bands but two categories, since "kick" and "K" both mean Kick. That makes three rows
    // and two toggles, and the toggle takes its text from the later of the two kick rows.
    dialog->applySpectralSeparationResult ({ kicks, hats, later }, { "kick", "hh", "K" });
    const auto& rows = dialog->getCategoryRows();
    ASSERT_EQ (rows.size(), 3u);
    EXPECT_EQ (rows[0].name, "KICK");
    EXPECT_EQ (rows[0].steps[0], 1) << "cells of a separation hold 1";
    EXPECT_EQ (rows[2].name, "K");
    EXPECT_EQ (rows[2].category, DrumCategory::Kick);

    const auto& toggles = dialog->getSaveButtons();
    ASSERT_EQ (toggles.size(), 2u);
    auto& kickToggle = *toggles.at (DrumCategory::Kick);
    EXPECT_EQ (kickToggle.getButtonText(), "Save K") << "the later row's name";
    EXPECT_EQ (kickToggle.getParentComponent(), dialog.get());
    EXPECT_TRUE (kickToggle.getToggleState());
    // The synchronous notification updates the rows before the next line reads them.
    kickToggle.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (rows[0].saveEnabled);
    EXPECT_FALSE (rows[2].saveEnabled) << "one toggle for both kick rows";
    EXPECT_TRUE (rows[1].saveEnabled);
    EXPECT_EQ (dialog->getHitMarkers().size(), extractionMarkers);
    EXPECT_EQ (dialog->getGridInfoLabel().getText(), "|  1 bar(s)  |  16 steps");

    // Empty input does not leave an empty grid: three default rows appear, each with its own
    // toggle, and these start unticked.
    dialog->applySpectralSeparationResult ({}, {});
    ASSERT_EQ (dialog->getCategoryRows().size(), 3u);
    EXPECT_EQ (dialog->getCategoryRows()[1].name, "MID");
    EXPECT_EQ (dialog->getSaveButtons().size(), 3u);
    for (const auto& [category, toggle] : dialog->getSaveButtons())
        EXPECT_FALSE (toggle->getToggleState()) << (int) category;
    // Three rows of 26 plus 145 make 223.
    EXPECT_EQ (dialog->getContent().getHeight(), 26 * 3 + 145);
}

/** The colour of the dialog's snapshot at a point of its scrolling content. */
juce::Colour contentPixel (Dialog& dialog, const juce::Image& shot, juce::Point<int> inContent)
{
    // Adds the viewport's place in the dialog and takes off the scroll offset. A point that is
    // scrolled out of view would read whatever is painted there instead, so the tests pick points
    // near the top left.
    const auto at = dialog.getViewport().getPosition() + inContent - dialog.getViewport().getViewPosition();
    return shot.getPixelAt (at.x, at.y);
}

// Tests that paint the dialog. They also save the picture as a PNG for a person to look at, while
// the checks read a second snapshot held in memory.
class PatternPreviewShots : public PatternPreviewAnalysis
{
protected:
    void SetUp() override
    {
        TX5_SKIP_WITHOUT_DISPLAY();
        PatternPreviewAnalysis::SetUp();
    }

    static void save (Dialog& dialog, const char* name)
    {
        EXPECT_TRUE (test::saveSnapshot (dialog, test::makeTempFolder ("shots").getChildFile (name)));
    }
};

TEST_F (PatternPreviewShots, WaveformWithASelectedStepAndItsFeatureBars)
{
    auto dialog = makeLoopDialog();
    dialog->getCategoryRows()[0].steps[4] = 127;
    dialog->onStepSelected (4);
    save (*dialog, "pattern_preview_waveform_step.png");
    const auto shot = dialog->createComponentSnapshot (dialog->getLocalBounds());

    // The grid starts at x 75 and a column is 26 wide, so column 4 begins at 179 and its middle is
    // at 192. The y of 20 lies in the waveform strip above the rows.
    const auto overlay = contentPixel (*dialog, shot, { 75 + 4 * 26 + 13, 20 });
    EXPECT_GT (overlay.getBlue(), overlay.getRed() + 20) << "the accent over the selected column";
    // The first row starts at y 140; two pixels in is inside the cell. The kick row's colour,
    // 0xffff0066, has full red.
    const auto cell = contentPixel (*dialog, shot, { 75 + 4 * 26 + 2, 140 + 2 });
    EXPECT_EQ (cell.getRed(), 0xff) << "the kick cell in its row colour";

    // The SUB bar of the panel, full length for a kick: the panel's left column, first row.
    const auto panel = dialog->getAnalysisPanelArea();
    // The panel is painted as a 500 by 120 block centred in its area. For an area of 720 by 130 at
    // (15, 492) it starts at (125, 497), and the pixel read below is (273, 546).
    const int panelX = panel.getX() + (panel.getWidth() - 500) / 2;
    const int panelY = panel.getY() + (panel.getHeight() - 120) / 2;
    const auto bar = shot.getPixelAt (panelX + 10 + 38 + 100, panelY + 8 + 18 + 5 + 12 + 6);
    EXPECT_EQ (bar.getARGB(), 0xffff4444u);
}

TEST_F (PatternPreviewShots, SpectralViewWithMarkers)
{
    auto extraction = oneBarExtraction();
    extraction.hits.push_back ({ 1.995f, (int) DrumCategory::Snare, 0.5f, {} }); // past the end less 15 ms
    auto dialog = std::make_unique<Dialog> (nullptr, extraction, "KickHat", test::shared (decodedKickHatLoop()), loopRate);
    dialog->setSize (Dialog::windowWidthForSteps (16), Dialog::windowHeight);
    // Calling onClick directly switches the view at once. The spectral data arrives later, so the
    // test pumps messages until it is ready before it takes a picture.
    dialog->getSpectralViewButton().onClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return dialog->isSpectralDataReady(); }));
    save (*dialog, "pattern_preview_spectral.png");
    const auto shot = dialog->createComponentSnapshot (dialog->getLocalBounds());

    const int stripWidth = 26 * 16;
    // Markers are drawn 15 ms after their hit. For the kick at 0.5 s that is 416 * 0.515 / 2 = 107
    // pixels into the strip, so x is 182; the hat at 0.75 s comes out at 234.
    const int kickX = 75 + (int) (stripWidth * (0.5f + 0.015f) / 2.0f);
    const auto marker = contentPixel (*dialog, shot, { kickX, 100 - 7 });
    EXPECT_GT (marker.getRed(), 0xc0) << "the kick marker's dot";
    EXPECT_LT (marker.getGreen(), 0x80);
    const auto hatX = 75 + (int) (stripWidth * (0.75f + 0.015f) / 2.0f);
    const auto hat = contentPixel (*dialog, shot, { hatX, 100 - 7 });
    EXPECT_GT (hat.getGreen(), 0xc0) << "the hat marker's dot";
    // 1.995 s plus 15 ms would be 2.01 s, past the end of the loop, so the marker is held at the
    // strip's last column, x 490.
    const auto edge = contentPixel (*dialog, shot, { 75 + stripWidth - 1, 50 });
    EXPECT_GT (edge.getBlue(), edge.getRed() + 60) << "the late snare marker sits at the right edge";
}

TEST_F (PatternPreviewShots, TripletGrid)
{
    auto dialog = makeLoopDialog();
    // Id 2 is the triplet grid: a bar has 12 steps instead of 16 and the cells grow to 32, which
    // with the gap of 2 makes a pitch of 34.
    dialog->getGridTypeCombo().setSelectedId (2, juce::sendNotificationSync);
    ASSERT_EQ (dialog->getGridSize(), 12);
    ASSERT_EQ (dialog->getCellSize(), 32);
    save (*dialog, "pattern_preview_triplet.png");
    const auto shot = dialog->createComponentSnapshot (dialog->getLocalBounds());

    // Four beats in 12 steps make three steps a beat, so the second beat starts at 75 + 3 * 34 =
    // 177.
    const int beatX = 75 + (int) (3.0f * (34.0f * 12.0f) / 12.0f);
    const auto dash = contentPixel (*dialog, shot, { beatX, 4 });
    EXPECT_GT (dash.getGreen(), dash.getRed() + 60) << "the triplet beat line";
    EXPECT_GT (dash.getGreen(), dash.getBlue());
    // Row 3 starts at y 242, as the rows use the pitch of 34 too. An empty row is chosen because a
    // filled cell would cover the outline.
    const auto outline = contentPixel (*dialog, shot, { 75 + 3 * 34, 140 + 3 * 34 + 10 }); // TOM: no hits
    EXPECT_GT (outline.getGreen(), outline.getRed() + 30) << "the beat group's cell outline";
}

} // namespace
} // namespace tx5
