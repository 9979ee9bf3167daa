/*
 * Drives the pattern preview dialog without showing it on screen and checks how its grid, markers,
 * hover, re-analysis and playback react. A test builds a dialog from a synthetic extraction and a
 * burst loop, then changes combo boxes with synchronous notification or hands made-up mouse events
 * straight to the handlers, so the state can be read on the next line. Re-analysis and the
 * spectral image finish in the background, so those tests pump messages until the dialog reports
 * that it is idle. Playback is stepped by hand against a fake clock. The fixture resets the shared
 * category, labelled-hit and training stores around each test, which lets counts be compared with
 * fixed numbers.
 */
#include "PatternPreviewFixture.h"

#include "support/LogCapture.h"
#include "support/SyntheticMouse.h"

namespace tx5
{
namespace
{

using Dialog = PatternPreviewDialog;
using Hit = MultiBandExtractor::ExtractedHit;

// Helpers for aiming at the grid in content coordinates. The mouse helpers call the content
// handlers directly, so a press never brings a release with it; a test that needs both must send
// both.
class PatternPreviewGrid : public test::PatternPreviewFixture
{
protected:
    /** A 2 s loop at 120 BPM, one bar of 16 steps, with these hits. */
    std::unique_ptr<Dialog> makeOneBarDialog (std::vector<Hit> hits = {}, const juce::String& name = "Loop")
    {
        // The extraction supplies the 2 s length, 120 BPM and 16 steps; its own kicks and snares
        // are then replaced, so with the default argument the dialog starts with no hits.
        auto extraction = test::makeExtraction (1, 16);
        extraction.hits = std::move (hits);
        auto dialog = std::make_unique<Dialog> (nullptr, extraction, name, test::shared (test::makeLoopAudio (rate, 2.0f)), rate);
        dialog->setSize (Dialog::windowWidthForSteps (16), Dialog::windowHeight);
        return dialog;
    }

    // The synchronous notification runs the change handler before this returns. A JUCE combo box
    // sends nothing when the id is already the selected one, so choosing the current item does not
    // rebuild the grid.
    static void select (juce::ComboBox& combo, int id) { combo.setSelectedId (id, juce::sendNotificationSync); }

    static void press (Dialog& d, juce::Point<int> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        d.contentMouseDown (test::makeMouseEvent (d.getContent(), at, at, mods));
    }

    static void release (Dialog& d, juce::Point<int> at, juce::ModifierKeys mods)
    {
        d.contentMouseUp (test::makeMouseEvent (d.getContent(), at, at, mods));
    }

    // Cells start at x 75, y 140 and lie cell size + 2 pixels apart. With 24-pixel cells, row 1
    // step 7 gives x = 75 + 7 * 26 + 12 = 269 and y = 140 + 26 + 12 = 178. The size is read from
    // the dialog because it changes with the step count.
    static juce::Point<int> cellCentre (const Dialog& d, int row, int step)
    {
        const auto pitch = d.getCellSize() + 2;
        return { 75 + step * pitch + d.getCellSize() / 2, 140 + row * pitch + d.getCellSize() / 2 };
    }
};

// Repeats the phases, given as fractions of a beat, over the four beats of a 2 s bar. A beat lasts
// 0.5 s, so phase 2/3 in beat 1 lands at (1 + 0.667) * 0.5 = 0.833 s. Ascending phases below 1
// give hits in time order.
std::vector<Hit> hitsAtPhases (std::initializer_list<float> phases)
{
    std::vector<Hit> hits;
    for (int beat = 0; beat < 4; ++beat)
        for (const float phase : phases)
            hits.push_back ({ ((float) beat + phase) * 0.5f, (int) DrumCategory::HiHat, 0.6f, {} });
    return hits;
}

// A tempo in the name replaces the extraction's 120 BPM but leaves its 32 steps and 2 bars alone,
// as nothing is analysed again. The 8 markers are the extraction's hits, four for each of the two
// bars.
TEST_F (PatternPreviewGrid, TempoFromTheNameKeepsTheExtractedGrid)
{
    auto dialog = makeDialog ("Break 95bpm");
    EXPECT_FLOAT_EQ (dialog->getBpm(), 95.0f);
    EXPECT_EQ (dialog->getBpmEditor().getText(), "95.0");
    EXPECT_EQ (dialog->getGridSize(), 32);
    EXPECT_EQ (dialog->getBars(), 2);
    EXPECT_FLOAT_EQ (makeDialog ("loop 45bpm")->getBpm(), 120.0f) << "out of range: the extraction's tempo";
    EXPECT_EQ (dialog->getSwingValueLabel().getText(), "50%") << "no grid info at construction";
    EXPECT_EQ (dialog->getHitMarkers().size(), 8u);
    EXPECT_EQ (dialog->getWaveformPeaks().size(), 1600u);
}

// Picking a step count fills the rows again from the extraction's hits, and the bar count follows
// at 16 steps to a bar. Added rows survive this, but cells switched by hand do not.
TEST_F (PatternPreviewGrid, StepsRequantiseTheExtraction)
{
    auto dialog = makeDialog();
    auto& d = *dialog;
    d.getCategoryRows()[3].steps[5] = 100; // a click on TOM goes with the requantisation
    // A second row of the same category shows which one receives the kicks when the grid is filled
    // again.
    d.addCategoryRow (DrumCategory::Kick, "KICK 2", {}, false);

    select (d.getStepsCombo(), 16);
    EXPECT_EQ (d.getGridSize(), 16);
    EXPECT_EQ (d.getBars(), 1);
    EXPECT_EQ (d.getGridInfoLabel().getText(), "|  1 bar(s)  |  16 steps");
    // 16 steps of 26 pixels plus 135 would be 551, so 600 is the lower limit at work. At 64 steps
    // the same sum gives 1799 and the width stops at 1400.
    EXPECT_EQ (d.getWidth(), 600);
    EXPECT_EQ (d.getCellSize(), 24) << "the cell size stays";

    select (d.getStepsCombo(), 32);
    EXPECT_EQ (d.getBars(), 2);
    EXPECT_EQ (d.getWidth(), 26 * 32 + 135);
    const auto& rows = d.getCategoryRows();
    // The extraction: kicks at 0, 1, 2, 3 s and snares between, strength 0.8 -> 101, on a 4 s loop.
    std::vector<std::uint8_t> kick (32, 0), snare (32, 0);
    // A step lasts 4 s / 32 = 0.125 s, so the kicks at 0, 1, 2 and 3 s fall on steps 0, 8, 16 and
    // 24, and the snares half a second later fall four steps further on. Strength 0.8 * 127 =
    // 101.6 is cut to 101.
    for (int i : { 0, 8, 16, 24 })
        kick[(size_t) i] = 101;
    for (int i : { 4, 12, 20, 28 })
        snare[(size_t) i] = 101;
    EXPECT_EQ (rows[0].steps, kick);
    EXPECT_EQ (rows[1].steps, snare);
    for (size_t r = 2; r < rows.size(); ++r)
        EXPECT_EQ (rows[r].steps, std::vector<std::uint8_t> (32, 0)) << rows[r].name;
    EXPECT_EQ (rows[9].category, DrumCategory::Kick) << "only the first kick row is filled";

    select (d.getStepsCombo(), 64);
    EXPECT_EQ (d.getWidth(), 1400);
}

// A subdivision counts steps per bar, so the total is the id times the bars: 24 on two bars gives
// 48. The bar count stays fixed here, whereas the steps box derives it from the total.
TEST_F (PatternPreviewGrid, SubdivisionsSetStepsAndCells)
{
    struct SubdivisionCase
    {
        int bars, id;
        int steps, cell, stepsCombo; // 0: a count the box has no item for, shown as its text
    };
    // The cell size follows the total step count, not the subdivision: 32 steps get 24 pixels, 48
    // and 64 get 18, and 4 and 16 get 32.
    const SubdivisionCase cases[] = { { 2, 24, 48, 18, 0 }, { 1, 4, 4, 32, 0 }, { 2, 32, 64, 18, 64 },
                                      { 1, 32, 32, 24, 32 }, { 2, 8, 16, 32, 16 } };
    for (const auto& c : cases)
    {
        auto dialog = makeDialog ("Loop", c.bars, 16 * c.bars);
        select (dialog->getSubdivisionCombo(), c.id);
        EXPECT_EQ (dialog->getSubdivision(), c.id);
        EXPECT_EQ (dialog->getGridSize(), c.steps) << c.id;
        EXPECT_EQ (dialog->getCellSize(), c.cell) << c.id;
        EXPECT_EQ (dialog->getStepsCombo().getSelectedId(), c.stepsCombo) << c.id;
        EXPECT_EQ (dialog->getStepsCombo().getText(), juce::String (c.steps)) << "the box agrees with the grid";
        EXPECT_EQ (dialog->getBars(), c.bars);
        EXPECT_EQ (dialog->getCategoryRows()[0].steps.size(), (size_t) c.steps);
        // The content width is the cells with their 2-pixel gaps plus 95. For 48 steps that is 20
        // * 48 + 95 = 1055.
        EXPECT_EQ (dialog->getContentWidth(), (c.cell + 2) * c.steps + 95);
    }
}

// Choosing the triplet type moves the subdivision to 12, which gives 2 * 12 = 24 steps, and
// choosing binary moves it back to 16. The label colour tells the types apart, and the swing log
// line shows whether the hits were quantised again.
TEST_F (PatternPreviewGrid, TripletSelectsTwelvePerBarAndBinaryOnlyRecolours)
{
    auto dialog = makeDialog();
    auto& d = *dialog;
    test::LogCapture logs;
    select (d.getGridTypeCombo(), 2);
    EXPECT_EQ (d.getGridType(), 1);
    EXPECT_EQ (d.getSubdivisionCombo().getSelectedId(), 12);
    EXPECT_EQ (d.getGridSize(), 24);
    EXPECT_EQ (d.getCellSize(), 24);
    EXPECT_EQ (d.getSwingValueLabel().findColour (juce::Label::textColourId).getARGB(), 0xff00ff88u);
    EXPECT_TRUE (logs.contains ("Swing analysis"));

    select (d.getGridTypeCombo(), 1);
    EXPECT_EQ (d.getSubdivisionCombo().getSelectedId(), 16);
    EXPECT_EQ (d.getGridSize(), 32);
    EXPECT_EQ (d.getSwingValueLabel().findColour (juce::Label::textColourId).getARGB(), 0xff00ffffu);

    logs.clear();
    select (d.getGridTypeCombo(), 2);
    select (d.getSubdivisionCombo(), 16); // back on 1/16 while triplet
    // Cleared again so that the log holds just what the return to binary writes; the two
    // selections before it may log an analysis of their own.
    logs.clear();
    select (d.getGridTypeCombo(), 1);
    EXPECT_FALSE (logs.contains ("Swing analysis")) << "1/16 already selected: no requantisation";
    EXPECT_EQ (d.getSwingValueLabel().findColour (juce::Label::textColourId).getARGB(), 0xff00ffffu);
}

// Checks the swing estimate against hits at known positions within the beat. Loops with nothing
// between the beats show 55% in the neutral colour, straight eighths show 50%, and hits two thirds
// of the way through the beat come out near 66%.
TEST_F (PatternPreviewGrid, SwingOfHandMadeExtractionsOfATwoSecondLoop)
{
    struct SwingCase
    {
        const char* label;
        std::vector<Hit> hits;
        // Any one of these texts passes, which leaves a percent of room for the swung eighths.
        juce::StringArray texts;
        juce::uint32 argb;
    };
    const SwingCase cases[] = {
        { "no hits", {}, { "55%" }, 0xcce0e0e0 },
        { "quarter notes", hitsAtPhases ({ 0.0f }), { "55%" }, 0xcce0e0e0 },
        { "eighth-note hats", hitsAtPhases ({ 0.0f, 0.5f }), { "50%" }, 0xff00ffff },
        { "triplet eighths", hitsAtPhases ({ 0.0f, 1.0f / 3.0f, 2.0f / 3.0f }), { "66%" }, 0xff00ffff },
        { "swung eighths", hitsAtPhases ({ 0.0f, 2.0f / 3.0f }), { "65%", "66%" }, 0xff00ffff },
    };
    for (const auto& c : cases)
    {
        auto dialog = makeOneBarDialog (c.hits);
        // The label still shows its starting 50% because construction does not analyse swing.
        // Going to 32 and back to 16 makes a real change each time, so the swing is worked out and
        // the check still runs on the one-bar grid.
        select (dialog->getStepsCombo(), 32);
        select (dialog->getStepsCombo(), 16);
        EXPECT_TRUE (c.texts.contains (dialog->getSwingValueLabel().getText())) << c.label << ": "
                                                                                << dialog->getSwingValueLabel().getText();
        // On the binary grid a triplet feel keeps the label's colour (the accent it started with).
        EXPECT_EQ (dialog->getSwingValueLabel().findColour (juce::Label::textColourId).getARGB(), c.argb) << c.label;
    }

    // The same hits as the triplet case above, now on the triplet grid: the percentage is
    // unchanged but the colour becomes the triplet one.
    auto triplet = makeOneBarDialog (hitsAtPhases ({ 0.0f, 1.0f / 3.0f, 2.0f / 3.0f }));
    select (triplet->getGridTypeCombo(), 2);
    EXPECT_EQ (triplet->getSwingValueLabel().getText(), "66%");
    EXPECT_EQ (triplet->getSwingValueLabel().findColour (juce::Label::textColourId).getARGB(), 0xff00ff88u);
}

// These tempos must be turned down before any background work starts. Values outside 50 to 300 put
// the old tempo back in the editor, while a difference as small as 0.005 counts as no change.
TEST_F (PatternPreviewGrid, TypedTemposThatDoNotReanalyse)
{
    auto dialog = makeDialog();
    auto& d = *dialog;
    struct TempoCase
    {
        float bpm;
        const char* log;
    };
    const TempoCase cases[] = { { 49.9f, "BPM out of range (50-300), reverting" },
                                { 300.5f, "BPM out of range (50-300), reverting" },
                                { std::numeric_limits<float>::quiet_NaN(), "BPM out of range (50-300), reverting" },
                                { 120.005f, "BPM unchanged" } };
    for (const auto& c : cases)
    {
        test::LogCapture logs;
        // Written afresh for each case, so the check after the loop speaks for the last one, the
        // unchanged tempo.
        d.getBpmEditor().setText ("999");
        d.reanalyzeWithBpm (c.bpm);
        EXPECT_TRUE (logs.contains (c.log)) << c.bpm;
        EXPECT_FALSE (d.isAnalysing());
        EXPECT_FLOAT_EQ (d.getBpm(), 120.0f);
    }
    EXPECT_EQ (d.getBpmEditor().getText(), "999") << "an unchanged tempo leaves the editor";

    // With no audio there is nothing to analyse, so a tempo that is within range ends in a log
    // line and no job.
    auto empty = std::make_unique<Dialog> (nullptr, test::makeExtraction(), "Empty", nullptr, rate);
    test::LogCapture logs;
    empty->reanalyzeWithBpm (100.0f);
    EXPECT_TRUE (logs.contains ("[PatternPreviewDialog] ERROR: No audio data for re-analysis"));
    EXPECT_FALSE (empty->isAnalysing());
}

// A new tempo replaces the whole grid once its result arrives: the extra row is dropped, the nine
// standard rows come back with empty cells and the markers follow the new hits. The selected step
// is kept.
TEST_F (PatternPreviewGrid, AReanalysisRebuildsTheNineRowsEmptyOffTheMessageThread)
{
    auto dialog = makeDialog();
    auto& d = *dialog;
    d.addCategoryRow (DrumCategory::Snare, "SNARE 2", {}, false);
    d.getCategoryRows()[0].steps[3] = 100;
    select (d.getSubdivisionCombo(), 8);
    d.onStepSelected (2);
    ASSERT_EQ (d.getGridSize(), 16);

    test::LogCapture logs;
    d.reanalyzeWithBpm (180.0f);
    EXPECT_TRUE (d.isAnalysing());
    EXPECT_EQ (d.getCategoryRows().size(), 10u) << "nothing changes before the result comes back";
    // The result is delivered through the message queue, so nothing changes until the test pumps
    // messages. Reading the new grid before this line would still show the old one.
    ASSERT_TRUE (test::pumpUntil ([&] { return ! d.isAnalysing(); }));

    EXPECT_FLOAT_EQ (d.getBpm(), 180.0f);
    EXPECT_EQ (d.getBars(), 3) << "4 s at 180 BPM";
    // 4 s at 180 BPM is 12 beats, or 3 bars of four; at 16 steps each that makes 48.
    EXPECT_EQ (d.getGridSize(), 48);
    EXPECT_EQ (d.getStepsCombo().getSelectedId(), 32);
    EXPECT_EQ (d.getGridInfoLabel().getText(), "|  3 bar(s)  |  48 steps");
    EXPECT_EQ (d.getBpmEditor().getText(), "180.0");
    ASSERT_EQ (d.getCategoryRows().size(), 9u);
    for (const auto& row : d.getCategoryRows())
        EXPECT_EQ (row.steps, std::vector<std::uint8_t> (48, 0)) << row.name;
    EXPECT_TRUE (d.getSaveButtons().empty()) << "the toggles go and none are made";
    EXPECT_EQ (d.getHitMarkers().size(), d.getAnalysis().hits.size());
    EXPECT_EQ (d.getSubdivision(), 8);
    EXPECT_EQ (d.getSelectedStep(), 2);
    EXPECT_TRUE (logs.contains ("Swing analysis"));
    EXPECT_EQ (d.getContent().getHeight(), (d.getCellSize() + 2) * 9 + 145);
}

// Covers the time between asking for a new tempo and getting the result. The grid controls and
// cell presses are blocked, and if the rows change all the same, the edit wins and the late result
// is dropped.
TEST_F (PatternPreviewGrid, WhileAReanalysisRunsTheGridWaitsAndAnEditMadeMeanwhileIsNeverWiped)
{
    auto dialog = makeDialog();
    auto& d = *dialog;
    // Refers to the dialog's own list, so it also shows the rows after a rebuild. A reference to
    // one row or cell could be left dangling by that rebuild.
    auto& rows = d.getCategoryRows();
    const std::vector<juce::Component*> gridControls = { &d.getStepsCombo(), &d.getSubdivisionCombo(),
                                                         &d.getGridTypeCombo(), &d.getAddCategoryButton(),
                                                         &d.getSpectralButton(), &d.getClearAllButton(),
                                                         &d.getApplySimilarButton(), &d.getSaveButton() };
    test::LogCapture logs;

    d.reanalyzeWithBpm (180.0f);
    ASSERT_TRUE (d.isReanalysing());
    EXPECT_EQ (d.getGridInfoLabel().getText(), "Analysing...");
    for (auto* control : gridControls)
        EXPECT_FALSE (control->isEnabled()) << control->getName();
    press (d, cellCentre (d, 0, 3));
    EXPECT_EQ (rows[0].steps[3], 0) << "a click on a cell waits for the result";

    // Calls the dialog directly and so skips the press handler, which is what holds clicks back
    // during the analysis.
    d.toggleCell (1, 5); // an edit that reaches the rows all the same
    d.saveAndClose();
    EXPECT_FLOAT_EQ (d.getResult().bpm, 120.0f) << "Save takes the tempo the grid was built with";

    ASSERT_TRUE (test::pumpUntil ([&] { return ! d.isAnalysing(); }));
    EXPECT_EQ (rows[1].steps[5], 100) << "the cell stays";
    EXPECT_EQ (rows.size(), 9u);
    // With the result dropped, the tempo, its editor and the info label must all describe the grid
    // that is still there, and the controls must open again.
    EXPECT_FLOAT_EQ (d.getBpm(), 120.0f);
    EXPECT_EQ (d.getBpmEditor().getText(), "120.0");
    EXPECT_EQ (d.getGridInfoLabel().getText(), "|  2 bar(s)  |  32 steps");
    EXPECT_TRUE (logs.contains ("Re-analysis not applied: the grid was edited after it was asked for"));
    for (auto* control : gridControls)
        EXPECT_TRUE (control->isEnabled()) << control->getName();

    d.reanalyzeWithBpm (180.0f); // nothing edited this time: the result is taken
    ASSERT_TRUE (test::pumpUntil ([&] { return ! d.isAnalysing(); }));
    EXPECT_FLOAT_EQ (d.getBpm(), 180.0f);
    // The cell at step 5 was switched on before this second request, so it does not hold the
    // result back and is replaced with the rest.
    EXPECT_EQ (rows[1].steps, std::vector<std::uint8_t> (48, 0));
}

// A 0.3 s loop is too short for the extractor, so the job runs and comes back as a failure. The
// typed 140 gives way to the tempo in force, and the rows, the hand-made cell and the nine save
// toggles stay.
TEST_F (PatternPreviewGrid, AFailedReanalysisKeepsEverything)
{
    auto extraction = test::makeExtraction (1, 16);
    auto dialog = std::make_unique<Dialog> (nullptr, extraction, "Short", test::shared (test::makeLoopAudio (rate, 0.3f)), rate);
    dialog->getCategoryRows()[1].steps[2] = 100;
    dialog->getBpmEditor().setText ("140");
    test::LogCapture logs;
    dialog->reanalyzeWithBpm (140.0f);
    ASSERT_TRUE (test::pumpUntil ([&] { return ! dialog->isAnalysing(); }));
    EXPECT_TRUE (logs.contains ("[PatternPreviewDialog] Re-analysis failed: Sample too short for pattern extraction."));
    EXPECT_EQ (dialog->getBpmEditor().getText(), "120.0");
    EXPECT_FLOAT_EQ (dialog->getBpm(), 120.0f);
    EXPECT_EQ (dialog->getCategoryRows()[1].steps[2], 100);
    EXPECT_EQ (dialog->getSaveButtons().size(), 9u);
}

TEST_F (PatternPreviewGrid, OnlyTheLatestTempoIsTakenAndAGoneWindowDropsItsResult)
{
    auto dialog = makeDialog();
    test::LogCapture logs;
    dialog->reanalyzeWithBpm (180.0f);
    // Asked for while the first request is still pending. The 180 BPM result must not be applied,
    // and the single swing analysis counted below shows that it never reached the rows.
    dialog->reanalyzeWithBpm (100.0f);
    ASSERT_TRUE (test::pumpUntil ([&] { return ! dialog->isAnalysing(); }));
    EXPECT_FLOAT_EQ (dialog->getBpm(), 100.0f);
    EXPECT_EQ (logs.count ("Swing analysis"), 1) << "the rows were rebuilt once";

    // Closes the dialog while either kind of background job is under way.
    for (const bool spectral : { false, true })
    {
        auto gone = makeDialog();
        if (spectral)
            gone->computeSpectralData();
        else
            gone->reanalyzeWithBpm (150.0f);
        gone.reset(); // joins the worker; the posted result finds no window
        // Gives a result that was already posted the chance to be delivered. Without this, a
        // callback that reaches for the destroyed dialog would go unnoticed.
        test::pumpMessages (50);
    }
}

// The image is computed when the view is first opened and reused when it is opened again. After a
// re-analysis with the view open it must be ready once more.
TEST_F (PatternPreviewGrid, SpectralViewComputesTheImageOnceAndAgainAfterAReanalysis)
{
    auto dialog = makeDialog();
    auto& d = *dialog;
    d.getSpectralViewButton().onClick();
    EXPECT_TRUE (d.isAnalysing());
    EXPECT_FALSE (d.isSpectralDataReady());
    ASSERT_TRUE (test::pumpUntil ([&] { return d.isSpectralDataReady(); }));
    ASSERT_EQ (d.getSpectralSlices().size(), 256u);
    EXPECT_GT (d.getSpectralSlices()[0].bands[0], 10.0f * d.getSpectralSlices()[16].bands[0])
        << "a 60 Hz burst at the start, silence a quarter beat later";

    d.getWaveformButton().onClick();
    d.getSpectralViewButton().onClick();
    EXPECT_FALSE (d.isAnalysing()) << "kept while the audio is the same";

    d.reanalyzeWithBpm (100.0f);
    // The first click above showed that isAnalysing is also true while the image is computed, so
    // waiting for it to end covers the re-analysis and any new image.
    ASSERT_TRUE (test::pumpUntil ([&] { return ! d.isAnalysing(); }));
    EXPECT_TRUE (d.isSpectralDataReady());
    EXPECT_EQ (d.getSpectralSlices().size(), 256u);

    auto empty = std::make_unique<Dialog> (nullptr, test::makeExtraction(), "Empty", nullptr, rate);
    test::LogCapture logs;
    empty->getSpectralViewButton().onClick();
    EXPECT_TRUE (logs.contains ("[PatternPreviewDialog]   No audio data!"));
    EXPECT_FALSE (empty->isAnalysing());
    EXPECT_FALSE (empty->isSpectralDataReady());
}

// Switching a cell on writes 100 and adds a marker in the row's colour at the middle of the step.
// Switching it off removes the markers within that step's time span, whatever their category.
TEST_F (PatternPreviewGrid, CellsAndMarkers)
{
    auto dialog = makeDialog();
    auto& d = *dialog;
    auto& rows = d.getCategoryRows();
    const auto markersBefore = d.getHitMarkers().size();

    d.toggleCell (5, 6);
    EXPECT_EQ (rows[5].steps[6], 100);
    ASSERT_EQ (d.getHitMarkers().size(), markersBefore + 1);
    // A reference into the marker list, so it must be read before the next toggle changes that
    // list.
    const auto& added = d.getHitMarkers().back();
    // The middle of step 6 is 6.5 * 0.125 = 0.8125 s.
    EXPECT_FLOAT_EQ (added.timeSeconds, 6.5f * 4.0f / 32.0f);
    EXPECT_EQ (added.category, DrumCategory::Perc);
    EXPECT_EQ (added.colour, rows[5].colour);

    d.toggleCell (5, 6);
    EXPECT_EQ (rows[5].steps[6], 0);
    EXPECT_EQ (d.getHitMarkers().size(), markersBefore);

    d.toggleCell (2, 4); // step 4 spans [0.5, 0.625): the extraction's snare at 0.5 s lies there
    // The first toggle raises the count by one; this one removes both the new marker and the
    // snare's, which leaves one fewer than before.
    d.toggleCell (2, 4);
    EXPECT_EQ (d.getHitMarkers().size(), markersBefore - 1) << "an extraction marker of another category goes too";

    // One past each end of the 9 rows and 32 steps. These must change neither cells nor markers.
    for (const auto& [row, step] : { std::pair (-1, 0), std::pair (9, 0), std::pair (0, 32), std::pair (0, -1) })
        d.toggleCell (row, step); // ignored
    EXPECT_EQ (d.getHitMarkers().size(), markersBefore - 1);
}

// Walks through the press areas of the content: the strip selects a step, a cell selects and
// switches, and a label marks the selected step and records it for training. Selecting a different
// step also plays its slice of the loop.
TEST_F (PatternPreviewGrid, PressesSelectStepsAndSwitchCells)
{
    auto dialog = makeDialog();
    auto& d = *dialog;
    auto& rows = d.getCategoryRows();
    std::vector<std::pair<float, float>> played;
    d.stepAudioCallback = [&] (float from, float to) { played.emplace_back (from, to); };

    // x is 208, and (208 - 75) / 26 gives step 5, which spans 0.625 to 0.75 s.
    press (d, { 75 + 5 * 26 + 3, 50 }); // the strip
    EXPECT_EQ (d.getSelectedStep(), 5);
    ASSERT_EQ (played.size(), 1u);
    EXPECT_FLOAT_EQ (played[0].first, 0.625f);
    EXPECT_FLOAT_EQ (played[0].second, 0.75f);
    EXPECT_EQ (d.getStepTimeLabel().getText(), "@ 0.625s");

    press (d, cellCentre (d, 1, 7)); // another step's cell: select and switch at once
    EXPECT_EQ (d.getSelectedStep(), 7);
    EXPECT_EQ (rows[1].steps[7], 100);
    press (d, cellCentre (d, 1, 7)); // the selected step's cell: switch only
    EXPECT_EQ (rows[1].steps[7], 0);
    // Two slices so far, for steps 5 and 7. The second press on step 7 found it already selected
    // and played nothing.
    EXPECT_EQ (played.size(), 2u);

    const auto right = juce::ModifierKeys::rightButtonModifier;
    press (d, cellCentre (d, 2, 9), right);
    EXPECT_EQ (d.getSelectedStep(), 9);
    EXPECT_EQ (rows[2].steps[9], 0) << "a right press only selects";
    // The right button switches on release. If the press switched as well, the two would cancel
    // out and the cell would end up unchanged.
    release (d, cellCentre (d, 2, 9), right);
    EXPECT_EQ (rows[2].steps[9], 100) << "switched once, on release";
    release (d, cellCentre (d, 2, 9), juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ (rows[2].steps[9], 100) << "a left release does nothing";

    // A label with a step selected: 127, recorded; again: off.
    const int hitsBefore = labelledHits();
    // x 30 lies in the label column, left of the cells, and y 223 falls in row 3. A label writes
    // 127, which sets it apart from the 100 of a cell click.
    press (d, { 30, 140 + 3 * 26 + 5 });
    EXPECT_EQ (rows[3].steps[9], 127);
    EXPECT_TRUE (rows[3].saveEnabled);
    EXPECT_EQ (labelledHits(), hitsBefore + 1);
    EXPECT_EQ (trainingSamples(), 1);
    press (d, { 30, 140 + 3 * 26 + 5 });
    EXPECT_EQ (rows[3].steps[9], 0);
    EXPECT_FALSE (rows[3].saveEnabled);
    // Switching the label off clears the cell and its save flag but does not take back the hit
    // already recorded.
    EXPECT_EQ (labelledHits(), hitsBefore + 1);

    press (d, { 75 + 26 * 32 + 10, 150 }); // beyond the grid
    press (d, { 75, 110 });                 // between the strip and the cells
    EXPECT_EQ (d.getSelectedStep(), 9);
    EXPECT_EQ (trainingSamples(), 1) << "cell clicks record nothing";

    auto fresh = makeDialog();
    press (*fresh, { 30, 145 }); // a label with no step selected falls through to the cells: nothing
    EXPECT_EQ (fresh->getSelectedStep(), -1);
    EXPECT_EQ (fresh->getCategoryRows()[0].steps, std::vector<std::uint8_t> (32, 0));
}

// Moves over the content set or clear the hovered cell. Moves that reach the dialog itself clear
// it when the pointer is outside the viewport.
TEST_F (PatternPreviewGrid, HoverFollowsThePointer)
{
    auto dialog = makeDialog();
    auto& d = *dialog;
    d.resized();
    const auto at = cellCentre (d, 4, 2);
    d.contentMouseMove (test::makeMouseEvent (d.getContent(), at, at, {}));
    EXPECT_EQ (d.getHoveredCell(), std::pair (4, 2));
    d.contentMouseMove (test::makeMouseEvent (d.getContent(), { 5, 5 }, { 5, 5 }, {}));
    EXPECT_EQ (d.getHoveredCell(), std::pair (-1, -1));

    // Hovers the cell again so that the next two moves have something to keep or clear.
    d.contentMouseMove (test::makeMouseEvent (d.getContent(), at, at, {}));
    const juce::Point<int> inside = d.getViewport().getBounds().getCentre();
    d.mouseMove (test::makeMouseEvent (d, inside, inside, {}));
    EXPECT_EQ (d.getHoveredCell(), std::pair (4, 2)) << "inside the viewport it stays";
    const juce::Point<int> outside (d.getWidth() / 2, d.getHeight() - 5);
    d.mouseMove (test::makeMouseEvent (d, outside, outside, {}));
    EXPECT_EQ (d.getHoveredCell(), std::pair (-1, -1));
}

// Playback splits the loop's length evenly over the steps: 2 s / 16 = 125 ms. At the 90 BPM in the
// name a sixteenth would last about 167 ms, so the step change expected at 125 ms shows that the
// tempo is not used.
TEST_F (PatternPreviewGrid, AuditionStepsComeFromTheLoopLengthAlone)
{
    auto dialog = makeOneBarDialog ({}, "Loop 90bpm"); // the tempo plays no part
    auto& d = *dialog;
    auto& rows = d.getCategoryRows();
    rows[0].steps[0] = 100;
    rows[2].steps[0] = 100;
    rows[1].steps[1] = 100;
    double now = 1000.0;
    // Reads the local variable at each call, so setting it moves time and each tick lands on an
    // exact millisecond.
    d.getAudition().millisecondClock = [&] { return now; };
    std::vector<std::pair<float, float>> loops;
    std::vector<std::pair<DrumCategory, int>> hits;
    int stops = 0;
    d.stepAudioCallback = [&] (float from, float to) { loops.emplace_back (from, to); };
    d.hitTriggerCallback = [&] (DrumCategory c, int step) { hits.emplace_back (c, step); };
    d.stopAudioCallback = [&] { ++stops; };

    d.getPlayButton().onClick();
    EXPECT_TRUE (d.isPlaying());
    EXPECT_EQ (d.getPlayButton().getButtonText(), "Stop");
    // Starting plays the whole loop at once, but no step is current until the first tick.
    EXPECT_EQ (d.getPlayStep(), -1);
    EXPECT_EQ (loops, (std::vector<std::pair<float, float>> { { 0.0f, 2.0f } }));

    // One tick at an absolute clock time. The hits are those of this tick alone, while the loop
    // count runs on from the start.
    struct Tick
    {
        double atMs;
        int step;
        std::vector<std::pair<DrumCategory, int>> hits;
        size_t loops;
    };
    const Tick ticks[] = {
        { 1000.0, 0, { { DrumCategory::Kick, 0 }, { DrumCategory::HiHat, 0 } }, 1 }, // step 0 sounds at once
        { 1124.0, 0, {}, 1 },
        { 1125.0, 1, { { DrumCategory::Snare, 1 } }, 1 },
        { 1250.0, 2, {}, 1 },
        { 3000.0, 0, { { DrumCategory::Kick, 0 }, { DrumCategory::HiHat, 0 } }, 2 }, // the second pass
        { 3020.0, 0, {}, 2 },
    };
    for (const auto& t : ticks)
    {
        hits.clear();
        now = t.atMs;
        d.getAudition().tick();
        EXPECT_EQ (d.getPlayStep(), t.step) << t.atMs;
        EXPECT_EQ (hits, t.hits) << t.atMs;
        EXPECT_EQ (loops.size(), t.loops) << t.atMs;
    }

    rows[4].steps[1] = 100; // heard at the next step change
    hits.clear();
    // 2125 ms after the start is 125 ms into the second pass, which is step 1. Its snare sounds
    // together with the cell just added, so playback reads the rows live and not from a copy taken
    // at the start.
    now = 3125.0;
    d.getAudition().tick();
    EXPECT_EQ (hits.size(), 2u);

    // The same button stops playback: the stop callback runs once, the current step goes back to
    // -1 and later ticks trigger nothing.
    d.getPlayButton().onClick();
    EXPECT_FALSE (d.isPlaying());
    EXPECT_EQ (d.getPlayStep(), -1);
    EXPECT_EQ (stops, 1);
    EXPECT_EQ (d.getPlayButton().getButtonText(), "Play Both");
    hits.clear();
    now = 3300.0;
    d.getAudition().tick();
    EXPECT_TRUE (hits.empty()) << "stopped";
}

} // namespace
} // namespace tx5
