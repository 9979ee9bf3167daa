/*
 * Checks the batch mode of the preview page at three levels: the functions that work on a single
 * record, the analysis of one file, and a live WavePreviewPage with several files.
 * loadMultipleFiles makes a record per file and workers fill the records in; switching files moves
 * the page's state into one record and out of another, and Continue turns the records into export
 * items. Results reach the page through the message loop, so the page tests pump it, and they wait
 * for allAnalysed before they read anything a worker delivers.
 */
#include "pages/preview/PreviewBatch.h"

#include "analysis/tempo/TempoCache.h"
#include "core/DetachedJobs.h"
#include "core/EventBus.h"
#include "core/InstanceServices.h"
#include "core/PluginUiState.h"
#include "core/WindowButtons.h"
#include "core/root/RootWorkflowTestSupport.h"
#include "pages/preview/WavePreviewPage.h"
#include "support/AudioFixtures.h"
#include "support/DesktopWindows.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
constexpr double rate = 22050.0;

// Writes a stereo 80 Hz tone with a noise burst of 50 ms every half second, which makes a loop at
// 120 BPM. The tone at 0.4 and the bursts at 0.5 lie far above -20 dB, a gain of 0.1, which the
// limiter check in the export test depends on.
juce::File writeLoop (const juce::File& folder, const juce::String& name, double seconds)
{
    auto audio = test::makeSine (80.0, rate, seconds, 2, 0.4f);
    std::vector<double> beats;
    for (double t = 0.0; t < seconds; t += 0.5)
        beats.push_back (t);
    const auto bursts = test::makeNoiseBursts (beats, 0.05, rate, seconds, 2);
    // The two buffers are made separately, so the shorter length is used to keep addFrom inside
    // both.
    for (int c = 0; c < 2; ++c)
        audio.addFrom (c, 0, bursts, c, 0, juce::jmin (audio.getNumSamples(), bursts.getNumSamples()), 0.5f);
    const auto file = folder.getChildFile (name);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns one.
    EXPECT_TRUE (test::writeAudioFile (file, audio, rate));
    return file;
}

struct ItemCase
{
    const char* what;
    std::vector<double> points;
    // Indices into points as they stand before anything is removed: { 1 } takes 2.0 out of { 1.5,
    // 2.0, 3.0 }.
    std::vector<int> erased;
    double lockedStart;
    double speed;
    std::vector<double> expected;
    // Follows the points that are left: 4 when at least one remains, 3 when there were none or all
    // are erased.
    int mode;
};
} // namespace

TEST (PreviewBatchItems, PointsAreRelativeScaledAndWithoutErasedOnes)
{
    // A point becomes (point - locked start) / speed: in the last row (3.0 - 1.0) / 2 = 1.0. At
    // speed 1.005 a division would give about 1.990, which the tolerance of 1e-9 would catch.
    const ItemCase cases[] = {
        { "no points", {}, {}, 1.0, 1.0, {}, 3 },
        { "relative to the locked start", { 1.5, 2.0, 3.0 }, {}, 1.0, 1.0, { 0.5, 1.0, 2.0 }, 4 },
        { "erased left out", { 1.5, 2.0, 3.0 }, { 1 }, 1.0, 1.0, { 0.5, 2.0 }, 4 },
        { "all erased", { 1.5, 2.0 }, { 0, 1 }, 1.0, 1.0, {}, 3 },
        { "speed within 0.01 of 1 is not applied", { 2.0 }, {}, 0.0, 1.005, { 2.0 }, 4 },
        { "speed 2 halves", { 2.0, 3.0 }, {}, 1.0, 2.0, { 0.5, 1.0 }, 4 },
    };
    for (const auto& c : cases)
    {
        BatchFileState record;
        record.file = juce::File ("/tmp/songs/My Song.wav");
        record.slicePoints = c.points;
        record.erasedSliceIndices = c.erased;
        record.lockedSelectionStart = c.lockedStart;
        record.beatGrid.bpmResult.bpm = 125.0f;
        const auto item = PreviewBatch::makeItem (record, 2, juce::File ("/tmp/out.wav"), c.speed);
        ASSERT_EQ (item.slicePoints.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR (item.slicePoints[i], c.expected[i], 1e-9) << c.what;
        EXPECT_EQ (item.mode, c.mode) << c.what;
        EXPECT_EQ (item.name, "My Song");
        EXPECT_EQ (item.index, 2);
        EXPECT_EQ (item.beatGrid.selectionOffset, c.lockedStart);
        // The tempo goes over as the record has it, also in the row with speed 2, where the points
        // are scaled.
        EXPECT_EQ (item.beatGrid.bpmResult.bpm, 125.0f);
        EXPECT_EQ (item.exportedFile, juce::File ("/tmp/out.wav"));
    }
}

// Applies one analysis to two records: one whose selection still waits for the file's length, and
// one that already has a tempo and a selection end of its own.
TEST (PreviewBatchItems, AnalysisCompletesAPendingSelectAllAndKeepsASetTempo)
{
    BatchAnalysis analysis;
    analysis.ok = true;
    analysis.duration = 7.5;
    analysis.sampleRate = 48000.0;
    analysis.beatGrid.bpmResult.bpm = 100.0f;
    analysis.tempos.tempo1Bpm = 100.0f;
    analysis.tempoComplete = true;
    analysis.colours = { juce::Colours::red, juce::Colours::blue };

    BatchFileState pending;
    pending.selectionLocked = true;
    // A locked selection ending at -1 means "to the end of the file, once its length is known".
    // The analysis then puts its duration, 7.5, into both ends.
    pending.selectionEnd = pending.lockedSelectionEnd = -1.0;
    ASSERT_TRUE (pending.selectAllPending());
    PreviewBatch::applyAnalysis (pending, analysis);
    EXPECT_EQ (pending.selectionEnd, 7.5);
    EXPECT_EQ (pending.lockedSelectionEnd, 7.5);
    EXPECT_EQ (pending.processingStatus, BatchFileState::complete);
    EXPECT_TRUE (pending.hasSavedState);
    EXPECT_TRUE (pending.spectralColorsReady);
    EXPECT_EQ (pending.beatGrid.bpmResult.bpm, 100.0f);

    // The finished tempo of 93 and the selection end of 2.0 must outlast the analysis, which
    // brings 100 and 7.5. Its colours are still taken over, so the record is merged field by field
    // and not skipped as a whole.
    BatchFileState userTempo;
    userTempo.beatGrid.bpmResult.bpm = 93.0f;
    userTempo.tempoComplete = true;
    userTempo.selectionEnd = 2.0;
    PreviewBatch::applyAnalysis (userTempo, analysis);
    EXPECT_EQ (userTempo.beatGrid.bpmResult.bpm, 93.0f);
    EXPECT_EQ (userTempo.selectionEnd, 2.0);
    EXPECT_EQ (userTempo.spectralColours.size(), 2u);
}

TEST (PreviewBatchItems, GateCountsAndTexts)
{
    // currentStep counts from 0, so 2 is the Step 3 of the message. The records at 2, 3 and 2 are
    // ready; the one at 1 and the untouched fifth are not. The message names the rest, 5 - 3 = 2
    // files.
    std::vector<BatchFileState> records (5);
    records[0].currentStep = 2;
    records[1].currentStep = 3;
    records[2].currentStep = 2;
    records[3].currentStep = 1;
    EXPECT_EQ (PreviewBatch::countReady (records), 3);
    EXPECT_EQ (PreviewBatch::notReadyMessage (3, 5),
               "2 file(s) have not reached Step 3 (Gate/Comp/Limit).\n\nPlease complete the workflow for all files before "
               "processing.\n\nFiles ready: 3/5");
}

TEST (PreviewBatchAnalysis, UnreadableFileFailsAndAReadableOneGetsColoursAndATempo)
{
    const auto folder = test::makeTempFolder ("batchfile");
    const auto broken = folder.getChildFile ("broken.wav");
    ASSERT_TRUE (broken.replaceWithText ("not audio"));
    const auto failed = PreviewBatch::processBatchFile (broken, nullptr);
    EXPECT_FALSE (failed.ok);
    EXPECT_EQ (failed.error, "Failed to read audio file");

    const auto loop = writeLoop (folder, "loop.wav", 4.0);
    // Without an event bus the file still gets its duration and colours, but no tempo detection is
    // completed.
    const auto noBus = PreviewBatch::processBatchFile (loop, nullptr);
    ASSERT_TRUE (noBus.ok);
    EXPECT_NEAR (noBus.duration, 4.0, 1e-6);
    EXPECT_FALSE (noBus.tempoComplete);
    EXPECT_EQ (noBus.colours.size(), 401u); // a colour per 10 ms, plus one

    // A tempo cached by an earlier run could answer in place of the detection under test, so the
    // cache is emptied first.
    TempoCache::getCacheFolder().deleteRecursively();
    EventBus bus;
    const auto withBus = PreviewBatch::processBatchFile (loop, &bus);
    ASSERT_TRUE (withBus.ok);
    EXPECT_TRUE (withBus.tempoComplete);
    const float bpm = withBus.beatGrid.bpmResult.bpm;
    EXPECT_TRUE (std::abs (bpm - 120.0f) < 2.0f || std::abs (bpm - 60.0f) < 1.0f) << bpm; // the loop or its half
    EXPECT_EQ (withBus.beatGrid.audioLengthSec, withBus.duration);
    EXPECT_FALSE (withBus.beatGrid.beats.empty());
    EXPECT_EQ (withBus.tempos.tempo3Bpm, 0.0f);
    EXPECT_GT (withBus.tempos.tempo2Bpm, 0.0f);
}

namespace
{
// Gives the page tests a page of their own and three loops of 2, 3 and 4 s. The lengths differ on
// purpose: thumbnail length and number of colours then tell which file the page is showing.
class PreviewBatchPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Stored tooltip settings from an earlier run must not decide which tooltip the page
        // shows; one test reads its id.
        TooltipOverlay::settingsFile().deleteFile();
        folder_ = test::makeTempFolder ("batch");
        files_ = { writeLoop (folder_, "Alpha.wav", 2.0), writeLoop (folder_, "Beta.wav", 3.0), writeLoop (folder_, "Gamma.wav", 4.0) };
        page_ = std::make_unique<WavePreviewPage> (InstanceServices::fromLocator());
        page_->setSize (1100, 750);
        test::pumpMessages (20); // the controls' first notifications
    }

    // The order matters. The page goes first, then the workers it started get up to 5 s to end,
    // and the last pumping delivers what they had posted while the fixture's members still exist.
    void TearDown() override
    {
        page_.reset();
        waitForDetachedJobs (5000);
        test::pumpMessages (20);
    }

    // Pumps the message loop until no record is unfinished and no worker runs. It returns false on
    // a timeout, so callers wrap it in ASSERT_TRUE.
    bool allAnalysed()
    {
        return test::pumpUntil ([this]
        {
            // Compares by the order of the states: a failed record does not count as below
            // complete, so an unreadable file ends the wait as well.
            for (const auto& r : page_->getBatch().copyRecords())
                if (r.processingStatus < BatchFileState::complete)
                    return false;
            return page_->getBatch().runningWorkers() == 0;
        });
    }

    juce::File folder_;
    std::vector<juce::File> files_;
    EventBus bus_; // a test's own page may use it
    // Declared after bus_ so that it is destroyed before it: a page built on that bus never
    // outlives it.
    std::unique_ptr<WavePreviewPage> page_;
};
} // namespace

TEST_F (PreviewBatchPageTest, LoadMultipleFilesShowsTheSelectorAndAnalysesEveryFile)
{
    auto& page = *page_;
    {
        test::LogCapture logs;
        // An empty list is refused with a log line and leaves the page out of batch mode.
        page.loadMultipleFiles ({});
        EXPECT_TRUE (logs.contains ("[Preview] Error: Empty file list provided to loadMultipleFiles"));
        EXPECT_FALSE (page.isBatchMode());
        EXPECT_FALSE (page.getBatchFileSelector().isVisible());
    }

    const auto broken = folder_.getChildFile ("Broken.wav");
    ASSERT_TRUE (broken.replaceWithText ("nope"));
    page.loadMultipleFiles ({ files_[0], files_[1], broken });
    EXPECT_TRUE (page.isBatchMode());
    auto& selector = page.getBatchFileSelector();
    ASSERT_EQ (selector.getNumItems(), 3);
    EXPECT_EQ (selector.getItemText (0), "Alpha");
    EXPECT_EQ (selector.getItemText (2), "Broken");
    // Item ids are the file index plus one, because a JUCE ComboBox keeps id 0 for "nothing
    // selected".
    EXPECT_EQ (selector.getItemId (2), 3);
    EXPECT_EQ (selector.getSelectedId(), 1);
    EXPECT_TRUE (selector.isVisible());
    EXPECT_TRUE (page.getSelectAllOnAllButton().isVisible());
    EXPECT_EQ (selector.getBounds(), juce::Rectangle<int> (110, 8, 180, 28));
    EXPECT_EQ (page.getBatchInfoLabel().getBounds(), juce::Rectangle<int> (300, 10, 120, 24));
    // The two buttons are centred as a pair: 160 + 10 + 170 = 340 px, and (1100 - 340) / 2 = 380.
    EXPECT_EQ (page.getSelectAllButton().getBounds(), juce::Rectangle<int> (380, 140, 160, 32));
    EXPECT_EQ (page.getSelectAllOnAllButton().getBounds(), juce::Rectangle<int> (550, 140, 170, 32));
    // Read before any message is pumped, right after the load has started its workers.
    EXPECT_LE (page.getBatch().runningWorkers(), PreviewBatch::maxConcurrentWorkers);

    ASSERT_TRUE (allAnalysed());
    // A failed file counts as an error and not as ready, so the wait is over although the label
    // stays at 2 of 3.
    EXPECT_EQ (page.getBatchInfoLabel().getText(), "3 files (2/3 ready) [1 errors]");
    const auto records = page.getBatch().copyRecords();
    EXPECT_EQ (records[2].processingStatus, BatchFileState::failed);
    EXPECT_EQ (records[2].errorMessage, "Failed to read audio file");
    EXPECT_NEAR (records[1].duration, 3.0, 1e-6);
    // The shown file takes its colours from its worker; the page ran no analysis of its own.
    EXPECT_TRUE (page.spectralColorsReady_);
    EXPECT_EQ (page.getSpectralColours().size(), records[0].spectralColours.size());

    // A load from outside the batch ends it.
    page.loadFile (files_[2]);
    EXPECT_FALSE (page.isBatchMode());
    EXPECT_FALSE (selector.isVisible());
    EXPECT_FALSE (page.getSelectAllOnAllButton().isVisible());
    // Alone again, the button is centred by itself: (1100 - 160) / 2 = 470.
    EXPECT_EQ (page.getSelectAllButton().getBounds(), juce::Rectangle<int> (470, 140, 160, 32));
    EXPECT_EQ (page.getBatch().size(), 0);
    // No worker serves a single file, so these colours come from the page's own analysis, which
    // has to be waited for.
    EXPECT_TRUE (test::pumpUntil ([&page] { return page.spectralColorsReady_; }));
}

// The root's window buttons lie over the middle of the top bar: where those that show (all five in the
// program, settings and mentor in the plug-in) would cover the batch label, it sits right of them; elsewhere
// it keeps its place beside the file box.
TEST_F (PreviewBatchPageTest, TheBatchLabelMovesOnlyFromUnderTheWindowButtonsThatShow)
{
    PluginUiState record;
    const juce::Rectangle<int> besideTheBox (300, 10, 120, 24);
    const struct
    {
        int width;
        bool plugIn;
        bool moves;
    } cases[] = { { 800, false, true }, { 950, false, true }, { 1100, false, false },
                  { 800, true, true },   { 950, true, false }, { 1100, true, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + (c.plugIn ? " plug-in" : " program"));
        auto services = InstanceServices::fromLocator();
        // The page takes a uiState that is set as the sign that it runs in the plug-in; null means
        // the program.
        services.uiState = c.plugIn ? &record : nullptr;
        page_ = std::make_unique<WavePreviewPage> (services);
        page_->setSize (c.width, 500);
        page_->loadMultipleFiles (files_);
        const auto label = page_->getBatchInfoLabel().getBounds();
        const auto shown = WindowButtonPlaces::shownGroup (page_->getLocalBounds(), c.plugIn);
        // When the label has to move, only its x changes: 10 px right of the last button shown.
        // Height, width and y stay as they are.
        EXPECT_EQ (label, c.moves ? besideTheBox.withX (shown.getRight() + 10) : besideTheBox);
        EXPECT_FALSE (label.intersects (shown));
        EXPECT_EQ (page_->getBatchFileSelector().getBounds(), juce::Rectangle<int> (110, 8, 180, 28));
        // Lets this page's workers finish before the next round replaces the page.
        ASSERT_TRUE (allAnalysed());
    }
}

TEST_F (PreviewBatchPageTest, SwitchingSavesAndRestoresEachFilesState)
{
    auto& page = *page_;
    page.loadMultipleFiles (files_);
    ASSERT_TRUE (allAnalysed());

    // Sets the page's members directly, so that the first file holds values that differ from the
    // defaults in selection, tempo, slices and gate. What the second file shows, and what comes
    // back later, can then be told apart from a fresh state.
    page.selectionStart_ = 0.25;
    page.selectionEnd_ = 1.5;
    page.onContinueClicked(); // to TEMPO, selection locked 0.25 .. 1.5
    ASSERT_EQ (page.currentStep_, WavePreviewPage::stepTempo);
    page.currentBeatGrid_.bpmResult.bpm = 97.5f;
    page.tempoReady_ = true;
    page.slicePoints_ = { 0.5, 1.0 };
    page.erasedSliceIndices_ = { 1 };
    page.processingParams_.gate.enabled = true;
    page.processingParams_.gate.threshold = -30.0f;

    // The synchronous notification runs the page's handler inside this call, so the new index can
    // be read on the next line. Id 2 is the file at index 1.
    page.getBatchFileSelector().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (page.getCurrentBatchIndex(), 1);
    // The second file was analysed, so it restores from its record: its own grid and colours, Step 1.
    EXPECT_EQ (page.currentStep_, WavePreviewPage::stepLength);
    EXPECT_FALSE (page.selectionLocked_);
    // The gate was switched on for the first file only and must not carry over to the second.
    EXPECT_FALSE (page.processingParams_.gate.enabled);
    EXPECT_TRUE (page.spectralColorsReady_);
    // The 3 s length shows that Beta's audio was really loaded, not just its record.
    EXPECT_NEAR (page.getThumbnail().getTotalLength(), 3.0, 0.01);

    // A switch made in code has to move the file box too, and bring back the whole state saved
    // when the first file was left.
    page.switchToFile (0);
    EXPECT_EQ (page.getBatchFileSelector().getSelectedId(), 1);
    EXPECT_EQ (page.currentStep_, WavePreviewPage::stepTempo);
    EXPECT_TRUE (page.selectionLocked_);
    EXPECT_EQ (page.lockedSelectionStart_, 0.25);
    EXPECT_EQ (page.lockedSelectionEnd_, 1.5);
    EXPECT_EQ (page.slicePoints_, (std::vector<double> { 0.5, 1.0 }));
    EXPECT_EQ (page.erasedSliceIndices_, (std::vector<int> { 1 }));
    EXPECT_TRUE (page.processingParams_.gate.enabled);
    EXPECT_EQ (page.processingParams_.gate.threshold, -30.0f);
    EXPECT_EQ (page.getBpmEditor().getText(), "97.50"); // two decimals on restore
    EXPECT_TRUE (page.tempoReady_);

    // Out of range and the same index change nothing.
    page.switchToFile (7);
    EXPECT_EQ (page.getCurrentBatchIndex(), 0);
}

TEST_F (PreviewBatchPageTest, SelectAllOnAllLocksEveryFileWholeAndPendingOnesComplete)
{
    auto& page = *page_;
    page.loadMultipleFiles (files_);
    // The click comes before any worker's result has been delivered, so files of unknown length
    // are locked with a pending end. triggerClick only posts the click, hence the pumping after
    // it.
    page.getSelectAllOnAllButton().triggerClick();
    test::pumpMessages (5);
    EXPECT_EQ (page.currentStep_, WavePreviewPage::stepTempo);
    EXPECT_TRUE (page.selectionLocked_);
    // The shown file is already loaded, so its end is known at once and need not wait for its
    // worker.
    EXPECT_NEAR (page.lockedSelectionEnd_, 2.0, 0.01);
    EXPECT_EQ (page.getTooltipOverlay()->getCurrentTooltipId(), "step2_intro");
    EXPECT_FALSE (page.getSelectAllOnAllButton().isVisible());

    ASSERT_TRUE (allAnalysed());
    // Once the workers are done, the pending ends must have become the real length of the file
    // concerned, not that of the shown one.
    const double lengths[] = { 2.0, 3.0, 4.0 };
    const auto records = page.getBatch().copyRecords();
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE (records[(size_t) i].selectionLocked) << i;
        EXPECT_EQ (records[(size_t) i].currentStep, WavePreviewPage::stepTempo) << i;
        EXPECT_EQ (records[(size_t) i].lockedSelectionStart, 0.0) << i;
        EXPECT_NEAR (records[(size_t) i].lockedSelectionEnd, lengths[i], 0.01) << i;
        EXPECT_NEAR (records[(size_t) i].selectionEnd, lengths[i], 0.01) << i;
    }
    page.switchToFile (2);
    EXPECT_EQ (page.currentStep_, WavePreviewPage::stepTempo);
    EXPECT_NEAR (page.lockedSelectionEnd_, 4.0, 0.01);
}

TEST_F (PreviewBatchPageTest, AFileOpenedBeforeItsAnalysisGetsItOnlyWhileItShows)
{
    auto& page = *page_;
    page.loadMultipleFiles (files_);
    // The third file waits for a worker: it opens fresh, without colours.
    ASSERT_FALSE (page.getBatch().copyRecord (2).hasSavedState);
    page.switchToFile (2);
    EXPECT_EQ (page.getCurrentBatchIndex(), 2);
    EXPECT_NEAR (page.getThumbnail().getTotalLength(), 4.0, 0.01);
    EXPECT_FALSE (page.spectralColorsReady_);
    ASSERT_TRUE (allAnalysed());
    EXPECT_TRUE (page.spectralColorsReady_);
    // The sizes identify the file: with a colour per 10 ms plus one, 4 s give 401 and the 2 s of
    // the first file give 201.
    EXPECT_EQ (page.getSpectralColours().size(), page.getBatch().copyRecord (2).spectralColours.size());
    EXPECT_NE (page.getSpectralColours().size(), page.getBatch().copyRecord (0).spectralColours.size());
}

TEST_F (PreviewBatchPageTest, ALateAnalysisKeepsTheTempoTheUserSet)
{
    // With a bus the workers find tempos.
    TempoCache::getCacheFolder().deleteRecursively();
    page_ = std::make_unique<WavePreviewPage> (test::locatorServicesWith (bus_));
    page_->setSize (1100, 750);
    test::pumpMessages (20);
    auto& page = *page_;
    page.loadMultipleFiles (files_);
    // Before any update runs on this thread: the user locks a tempo of their own.
    page.currentBeatGrid_.bpmResult.bpm = 88.0f;
    page.tempoReady_ = true;
    ASSERT_TRUE (allAnalysed());
    test::pumpMessages (20);
    EXPECT_EQ (page.currentBeatGrid_.bpmResult.bpm, 88.0f);
    EXPECT_TRUE (page.getBatch().copyRecord (1).tempoComplete);
    // The second file has the tempo its worker found in a loop at 120, so the 88 set for the first
    // file did not spread.
    EXPECT_NE (page.getBatch().copyRecord (1).beatGrid.bpmResult.bpm, 88.0f);
    EXPECT_TRUE (page.spectralColorsReady_);
    // Saving keeps the record's colours and takes the page's tempo.
    page.saveCurrentFileState();
    const auto record = page.getBatch().copyRecord (0);
    EXPECT_EQ (record.beatGrid.bpmResult.bpm, 88.0f);
    EXPECT_TRUE (record.spectralColorsReady);
}

TEST_F (PreviewBatchPageTest, ContinueWaitsForEveryFileThenExportsEachOne)
{
    // The first half waits for a real alert window on the desktop, which needs a display.
    TX5_SKIP_WITHOUT_DISPLAY();
    auto& page = *page_;
    const auto broken = folder_.getChildFile ("Broken.wav");
    ASSERT_TRUE (broken.replaceWithText ("nope"));
    page.loadMultipleFiles ({ files_[0], files_[1], files_[2], broken });
    ASSERT_TRUE (allAnalysed());
    std::vector<BatchExportItem> exported;
    int calls = 0;
    page.onBatchExport = [&] (const std::vector<BatchExportItem>& items)
    {
        exported = items;
        ++calls;
    };

    // Only the shown file is brought to the processing step. The others are still behind, so
    // Continue has to refuse.
    page.currentStep_ = WavePreviewPage::stepProcess;
    page.selectionLocked_ = true;
    page.lockedSelectionStart_ = 0.5;
    page.lockedSelectionEnd_ = 1.5;
    {
        test::AlertRecorder alerts;
        // JUCE keeps just a pointer to the default look and feel, so it is reset to null before
        // the recorder goes out of scope at the end of this block.
        juce::LookAndFeel::setDefaultLookAndFeel (&alerts);
        page.onContinueClicked();
        auto* box = test::waitForDesktopWindow<juce::AlertWindow> ("Not All Files Ready");
        ASSERT_NE (box, nullptr);
        ASSERT_EQ (alerts.titles, juce::StringArray ("Not All Files Ready"));
        // One of three, not of four: the unreadable file is left out of the total, as it could
        // never become ready.
        EXPECT_EQ (alerts.messages[0], PreviewBatch::notReadyMessage (1, 3));
        EXPECT_EQ (alerts.buttons[0], "OK");
        test::saveSnapshot (*box, folder_.getChildFile ("not_ready.png"));
        box->exitModalState (0);
        EXPECT_TRUE (test::windowGoes ("Not All Files Ready"));
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
    EXPECT_EQ (calls, 0);

    // Brings the other two files past the gate in different ways: Beta with a selection, slices
    // and a limiter of its own, Gamma at a later step and with no locked selection.
    page.getBatch().editAll ([] (int i, BatchFileState& r)
    {
        if (i == 1)
        {
            r.currentStep = WavePreviewPage::stepProcess;
            r.selectionLocked = true;
            r.lockedSelectionStart = 1.0;
            r.lockedSelectionEnd = 2.0;
            r.slicePoints = { 1.25, 1.5, 1.75 };
            r.erasedSliceIndices = { 2 };
            // Its own Step 2.5: a limiter at -20 dB the page does not have on.
            r.preSliceParams.limiter.enabled = true;
            r.preSliceParams.limiter.ceiling = -20.0f;
        }
        else if (i == 2)
        {
            r.currentStep = WavePreviewPage::stepSlice;
        }
    });
    page.currentStep_ = WavePreviewPage::stepProcess;
    page.onContinueClicked();
    // The callback has run by the time onContinueClicked returns, once for the whole batch and not
    // once per file.
    ASSERT_EQ (calls, 1);
    ASSERT_EQ (exported.size(), 3u); // the unreadable file is left out
    EXPECT_EQ (exported[0].name, "Alpha");
    EXPECT_EQ (exported[0].mode, 3);
    EXPECT_EQ (exported[0].beatGrid.selectionOffset, 0.5);
    EXPECT_EQ (exported[1].mode, 4);
    ASSERT_EQ (exported[1].slicePoints.size(), 2u);
    // Points relative to the locked start: 1.25 - 1.0 = 0.25 and 1.5 - 1.0 = 0.5. The third, 1.75,
    // was erased.
    EXPECT_NEAR (exported[1].slicePoints[0], 0.25, 1e-9);
    EXPECT_NEAR (exported[1].slicePoints[1], 0.5, 1e-9);
    EXPECT_EQ (exported[2].sourceFile, files_[2]);
    // Each export is the file's own selection: 1 s of Alpha and Beta; Gamma's whole 4 s comes back as itself.
    juce::AudioBuffer<float> audio;
    double fileRate = 0.0;
    ASSERT_TRUE (test::readAudioFile (exported[1].exportedFile, audio, fileRate));
    EXPECT_NEAR (audio.getNumSamples() / fileRate, 1.0, 0.01);
    // Beta went through its own limiter, which holds its peaks at -20 dB; Alpha, the same loop, did not.
    const float betaPeak = audio.getMagnitude (0, audio.getNumSamples());
    // -20 dB is a gain of 0.1; the limit of -19.98 dB leaves room up to about 0.1002.
    EXPECT_LE (betaPeak, juce::Decibels::decibelsToGain (-19.98f)); // the tempo stage after it moves peaks a little
    ASSERT_TRUE (test::readAudioFile (exported[0].exportedFile, audio, fileRate));
    EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 2.0f * betaPeak);
    EXPECT_FALSE (page.processingParams_.limiter.enabled); // the page's own settings are back
    // With nothing to cut or process, the item points at the source file itself and no copy is
    // written.
    EXPECT_EQ (exported[2].exportedFile, files_[2]);
    // Exporting works through the other files' settings, yet the page must end on the file and
    // selection it had before.
    EXPECT_EQ (page.getCurrentBatchIndex(), 0);
    EXPECT_EQ (page.lockedSelectionStart_, 0.5);
}

TEST_F (PreviewBatchPageTest, ResultsForAGonePageOrAReplacedBatchAreDropped)
{
    page_->loadMultipleFiles (files_);
    // Replaces the batch while the first one's workers may still be running. Their late results
    // must not reach the new single record, so the label has to count one file and no errors.
    page_->loadMultipleFiles ({ files_[2] });
    EXPECT_EQ (page_->getBatch().size(), 1);
    ASSERT_TRUE (allAnalysed());
    EXPECT_EQ (page_->getBatchInfoLabel().getText(), "1 files");
    EXPECT_EQ (page_->getBatch().copyRecord (0).file, files_[2]);

    page_->loadMultipleFiles (files_);
    // Destroys the page right after the load. The workers must still end on their own within 5 s,
    // and the last pumping delivers whatever they posted for a page that no longer exists; the
    // test passes if nothing touches it.
    page_.reset();
    EXPECT_TRUE (waitForDetachedJobs (5000));
    test::pumpMessages (50);
}

} // namespace tx5
