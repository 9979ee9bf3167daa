/*
 * Drives a browser page through loading, batching, selection, filtering, controls and layout, and
 * checks its state against its labels, tiles and page-change events. A load produces the file
 * list, the filtered indices put those files in display order, and tiles show one batch of up to
 * 20 of them. A tile's position is therefore local to its batch, while its index_ refers to the
 * file list. Loading and progressive building finish through the message loop, so tests wait for
 * them before reading the grid. Other tests call click handlers or timerCallback directly to get
 * their effect at once.
 */
#include "BrowserPageTestSupport.h"

#include "core/midi/MidiMappingService.h"
#include "support/LayoutChecks.h"
#include "support/LogCapture.h"

namespace tx5
{
namespace
{

using test::BrowserPageFixture;
using test::makeOneShotFolder;
using test::pumpMessages;
using test::pumpUntil;

using SampleBrowserLoading = BrowserPageFixture;

// With 20 tiles to a batch, 45 samples split into 20, 20 and 5. The navigation buttons are
// disabled at the ends of that range, and the announced paths are compared with the model after
// each move.
TEST_F (SampleBrowserLoading, FortyFiveSamplesMakeThreeBatchesAndTheEventFollowsTheVisibleOrder)
{
    const auto folder = makeOneShotFolder ("fortyfive", 45);
    int gridReady = 0;
    page_->onGridReady = [&] { ++gridReady; };
    loadAndWait (folder, 45);

    EXPECT_EQ (page_->getNumBatches(), 3);
    EXPECT_EQ (page_->getNumTiles(), 20);
    EXPECT_EQ (pageChanges_.size(), 1u); // once, at the end of the progressive build
    EXPECT_EQ (gridReady, 1);
    EXPECT_EQ (lastPagePaths(), batchPathsFromModel());
    EXPECT_EQ (page_->getBatchLabel().getText(), "Batch 1 of 3");
    EXPECT_FALSE (page_->getPrevBatchButton().isEnabled());

    page_->nextBatch();
    EXPECT_EQ (page_->getNumTiles(), 20);
    EXPECT_EQ (lastPagePaths(), batchPathsFromModel());
    page_->nextBatch();
    EXPECT_EQ (page_->getNumTiles(), 5);
    EXPECT_EQ (page_->getBatchLabel().getText(), "Batch 3 of 3");
    EXPECT_FALSE (page_->getNextBatchButton().isEnabled());
    EXPECT_TRUE (page_->getPrevBatchButton().isEnabled());
    EXPECT_EQ (lastPagePaths().size(), 5);
    EXPECT_EQ (gridReady, 1); // full rebuilds never call it

    // Every sample appears exactly once over the three batches.
    std::set<int> seen (page_->getFilteredIndices().begin(), page_->getFilteredIndices().end());
    // A set drops repeats, so a size of 45 needs 45 different indices.
    EXPECT_EQ (seen.size(), 45u);
}

TEST_F (SampleBrowserLoading, SameFolderGivesTheSameFileOrder)
{
    const auto folder = makeOneShotFolder ("stable", 12);
    loadAndWait (folder, 12);
    const auto first = page_->getAllFiles();
    loadAndWait (folder, 12);
    // Samples are addressed by their position in this list, so a reordering on reload would make
    // an index point to another file.
    EXPECT_EQ (page_->getAllFiles(), first);
}

TEST_F (SampleBrowserLoading, TwoQuickLoadsApplyOnlyTheSecond)
{
    test::LogCapture logs;
    const auto first = makeOneShotFolder ("quickA", 3);
    const auto second = makeOneShotFolder ("quickB", 5);
    page_->loadFolder (first, false);
    // No messages are pumped between the two calls, so the first load's result arrives when the
    // current load id is already 2 and has to be dropped.
    page_->loadFolder (second, false);
    ASSERT_TRUE (pumpUntil ([&] { return logs.contains ("STALE CALLBACK IGNORED"); }));
    ASSERT_TRUE (pumpUntil ([&] { return page_->getAllFiles().size() == 5 && ! page_->isProgressiveBuildActive(); }));
    // Extra time for a late callback, which could otherwise replace the five files after the
    // checks.
    pumpMessages (50);
    EXPECT_EQ (page_->getAllFiles().size(), 5);
    EXPECT_EQ (page_->getCurrentFolder(), second);
    EXPECT_EQ (logs.count ("STALE CALLBACK IGNORED (loadId 1 != 2)"), 1);
}

TEST_F (SampleBrowserLoading, APathThatIsNotAFolderKeepsThePreviousGrid)
{
    const auto folder = makeOneShotFolder ("kept", 6);
    loadAndWait (folder, 6);
    const auto loadId = page_->getLoadId();
    page_->loadFolder (folder.getChildFile ("missing"), false);
    // The path is rejected before a new load id is taken, so the grid and file list of the earlier
    // load remain current.
    EXPECT_EQ (page_->getLoadId(), loadId);
    EXPECT_EQ (page_->getAllFiles().size(), 6);
    EXPECT_EQ (page_->getNumTiles(), 6);
}

TEST_F (SampleBrowserLoading, AnEmptyFolderShowsOneEmptyBatchAndAnnouncesAnEmptyArray)
{
    const auto folder = test::makeTempFolder ("empty");
    page_->loadFolder (folder, false);
    // The grid has no tiles before the load either, so the announcement is what shows that the
    // load is done.
    ASSERT_TRUE (pumpUntil ([&] { return ! pageChanges_.empty(); }));
    EXPECT_EQ (page_->getBatchLabel().getText(), "Batch 1 of 1");
    EXPECT_EQ (page_->getNumTiles(), 0);
    // A juce::var that is not an array also reports size 0, so the type is checked before the
    // size.
    ASSERT_TRUE (pageChanges_.back().isArray());
    EXPECT_EQ (pageChanges_.back().size(), 0);
    EXPECT_FALSE (page_->getPrevBatchButton().isEnabled());
    EXPECT_FALSE (page_->getNextBatchButton().isEnabled());
}

// 65 samples make four batches, and index 2 is the third. 50 samples make three, so index 2 still
// fits; 25 make two, so it is lowered to 1.
TEST_F (SampleBrowserLoading, TheBatchIndexSurvivesALoadAndIsClampedToTheNewFolder)
{
    loadAndWait (makeOneShotFolder ("bigger", 65), 65);
    page_->nextBatch();
    page_->nextBatch();
    EXPECT_EQ (page_->getBatchIndex(), 2);

    loadAndWait (makeOneShotFolder ("sameSize", 50), 50);
    EXPECT_EQ (page_->getBatchIndex(), 2);
    loadAndWait (makeOneShotFolder ("smaller", 25), 25);
    EXPECT_EQ (page_->getBatchIndex(), 1);
}

TEST_F (SampleBrowserLoading, AFullRebuildDuringAProgressiveBuildTakesOverItsAnnouncement)
{
    const auto folder = makeOneShotFolder ("takeover", 20);
    int gridReady = 0;
    page_->onGridReady = [&] { ++gridReady; };
    loadAndWait (folder, 20);
    ASSERT_EQ (gridReady, 1);
    // Drops what the first load announced, so the counts below belong to the interrupted build and
    // its replacement alone.
    pageChanges_.clear();
    gridReady = 0;

    page_->rebuildGridProgressive(); // its first step builds four tiles at once, the rest are posted
    ASSERT_TRUE (page_->isProgressiveBuildActive());
    EXPECT_EQ (page_->getNumTiles(), 4);
    // The full rebuild ends the progressive one and inherits its duty to announce. That is why
    // onGridReady is called here, although an ordinary full rebuild does not call it.
    page_->rebuildGrid();
    EXPECT_FALSE (page_->isProgressiveBuildActive());
    // Lets steps that were already posted run. They must neither add tiles to the 20 nor announce
    // a second time.
    pumpMessages (100);
    EXPECT_EQ (page_->getNumTiles(), 20);
    EXPECT_EQ (pageChanges_.size(), 1u);
    EXPECT_EQ (gridReady, 1);
}

TEST_F (SampleBrowserLoading, NavigationDuringALoadSeesNoStaleIndices)
{
    loadAndWait (makeOneShotFolder ("before", 45), 45);
    page_->nextBatch();
    // The load returns with the filtered indices already emptied, before the new files arrive, so
    // navigation and selection in between cannot act on indices of the old folder.
    page_->loadFolder (makeOneShotFolder ("after", 45), false);
    EXPECT_TRUE (page_->getFilteredIndices().isEmpty());
    page_->nextBatch();
    page_->selectAllInList();
    EXPECT_EQ (page_->getNumTiles(), 0);
    EXPECT_TRUE (page_->getSelectedIndices().empty());
    // With no indices to page through, nextBatch leaves the index alone. It stays at 1, which is
    // valid again once the 45 new samples make three batches.
    EXPECT_EQ (page_->getBatchIndex(), 1);
    ASSERT_TRUE (pumpUntil ([&] { return page_->getAllFiles().size() == 45 && ! page_->isProgressiveBuildActive(); }));
    EXPECT_EQ (page_->getBatchIndex(), 1);
}

// Tags are held by file, so a later plain load of the same folder still knows its songs. Isolating
// a song narrows the filtered list, not the file list.
TEST_F (SampleBrowserLoading, BatchResultsTagSongsAndLaterLoadsKeepThem)
{
    auto folder = test::makeTempFolder ("batch");
    const auto tone = test::makeSine (300.0, 44100.0, 0.05);
    std::map<juce::String, std::vector<juce::File>> songs;
    for (const auto* song : { "Alpha", "Beta" })
        for (int i = 0; i < 3; ++i)
        {
            const auto file = folder.getChildFile (juce::String (song) + "_slice_" + juce::String (i) + ".wav");
            test::writeAudioFile (file, tone, 44100.0);
            songs[song].push_back (file);
        }
    page_->loadBatchResults (folder, songs);
    ASSERT_TRUE (pumpUntil ([&] { return page_->getAllFiles().size() == 6 && ! page_->isProgressiveBuildActive(); }));
    EXPECT_TRUE (page_->getSelectBySongButton().isVisible());
    EXPECT_EQ (page_->getSongNames(), juce::StringArray ({ "Alpha", "Beta" }));

    page_->isolateSong ("Beta");
    EXPECT_EQ (page_->getFilteredIndices().size(), 3);
    EXPECT_EQ (page_->getSelectBySongButton().getButtonText(), "Showing: Beta");
    page_->selectAllInList();
    EXPECT_EQ (page_->getSelectedIndices().size(), 3u);
    // This menu result brings all six samples back into view, yet the three selected while Beta
    // was isolated stay selected.
    page_->handleSongMenuResult (999);
    EXPECT_EQ (page_->getFilteredIndices().size(), 6);
    EXPECT_EQ (page_->getSelectedIndices().size(), 3u);

    loadAndWait (folder, 6);
    EXPECT_TRUE (page_->getSelectBySongButton().isVisible());
    EXPECT_EQ (page_->getSongByFile().size(), 6u);
    EXPECT_TRUE (page_->getIsolatedSong().isEmpty());
}

using SampleBrowserSelection = BrowserPageFixture;

TEST_F (SampleBrowserSelection, TicksSurviveBatchChangesAndShiftClicksRangeFromAFixedAnchor)
{
    loadAndWait (makeOneShotFolder ("select", 45), 45);
    // triggerClick posts the click instead of running it, so messages have to be pumped before the
    // selection changes.
    page_->getTile (0)->getSelectBox().triggerClick();
    pumpMessages (20);
    page_->getTile (1)->getSelectBox().triggerClick();
    pumpMessages (20);
    EXPECT_EQ (page_->getSelectedLabel().getText(), "2 selected");

    // Going to another batch and back shows that ticks are restored from the page's selection.
    page_->nextBatch();
    page_->prevBatch();
    EXPECT_TRUE (page_->getTile (0)->selected_);
    EXPECT_TRUE (page_->getTile (1)->selected_);
    EXPECT_FALSE (page_->getTile (2)->selected_);

    const auto anchor = page_->getTile (3)->index_;
    // The call with false sets the anchor at position 3, and those with true select from there.
    // The range to 6 adds 3, 4, 5 and 6; the later, shorter one to 4 does not take 5 and 6 away
    // again.
    page_->handleTileShiftClick (anchor, false);
    page_->handleTileShiftClick (page_->getTile (6)->index_, true);
    page_->handleTileShiftClick (page_->getTile (4)->index_, true); // the anchor stays at position 3
    EXPECT_EQ (page_->getSelectedIndices().size(), 6u);             // 0, 1 and 3 to 6
    EXPECT_EQ (page_->getSelectedLabel().getText(), "6 selected");

    // An anchor on another batch selects only the clicked tile.
    page_->nextBatch();
    const auto clicked = page_->getTile (5)->index_;
    page_->handleTileShiftClick (clicked, true);
    // Only one is added to the six. A range across the batches would also have taken tile 4.
    EXPECT_EQ (page_->getSelectedIndices().size(), 7u);
    EXPECT_TRUE (page_->getTile (5)->selected_);
    EXPECT_FALSE (page_->getTile (4)->selected_);
}

TEST_F (SampleBrowserSelection, ShowSelectedShowsOnlyTheSelectionAndUntickingRebuildsAfterTheClick)
{
    loadAndWait (makeOneShotFolder ("showSel", 10), 10);
    // Nothing is selected yet, so the filter leaves an empty grid instead of falling back to all
    // samples.
    page_->toggleShowSelected();
    EXPECT_EQ (page_->getShowSelectedButton().getButtonText(), "Show All");
    EXPECT_EQ (page_->getNumTiles(), 0);

    page_->toggleShowSelected();
    page_->getTile (2)->getSelectBox().triggerClick();
    pumpMessages (20);
    page_->toggleShowSelected();
    // The sample ticked at position 2 is now the only one shown, so it is tile 0 from here on.
    ASSERT_EQ (page_->getNumTiles(), 1);

    // Unticking the last tile rebuilds in a posted call, after the tile's click handler returned.
    page_->getTile (0)->getSelectBox().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return page_->getNumTiles() == 0; }));
    EXPECT_TRUE (page_->getSelectedIndices().empty());
}

TEST_F (SampleBrowserSelection, DeselectAllFromTheMenuLeavesTilesButClearAllRebuilds)
{
    loadAndWait (makeOneShotFolder ("clear", 6), 6);
    page_->selectAllOnPage();
    page_->toggleShowSelected();
    ASSERT_EQ (page_->getNumTiles(), 6);
    // The show-selected filter stays on, but this call only removes the ticks; the six tiles
    // remain although nothing is selected any more.
    page_->deselectAll();
    EXPECT_EQ (page_->getNumTiles(), 6);
    EXPECT_FALSE (page_->getTile (0)->selected_);

    // Selected again so that clearSelection starts from the same state. It also rebuilds, and the
    // filter then finds nothing to show.
    page_->selectAllOnPage();
    page_->clearSelection();
    EXPECT_EQ (page_->getNumTiles(), 0);
}

TEST_F (SampleBrowserSelection, ColourExclusionsHideSamplesAndGoBackToTheFirstBatch)
{
    loadAndWait (makeOneShotFolder ("exclude", 25), 25);
    page_->nextBatch();
    // Five exclusions hide five of the 25 samples. The remaining 20 fill a single batch, so the
    // second batch the page was on no longer exists.
    page_->setColourExclusions ({ 0, 1, 2, 3, 4 });
    EXPECT_EQ (page_->getBatchIndex(), 0);
    EXPECT_EQ (page_->getFilteredIndices().size(), 20);
    EXPECT_EQ (page_->getNumBatches(), 1);
}

using SampleBrowserControls = BrowserPageFixture;

TEST_F (SampleBrowserControls, TriggerButtonsFlipTheServiceModesAndComeBack)
{
    // The page was built before this service was registered, so its buttons have to find the
    // service later than construction.
    registry_.registerService ("midi.mapping", std::make_unique<MidiMappingService> (&bus_));
    auto* midi = registry_.getAs<MidiMappingService> ("midi.mapping");

    auto& button = page_->getSampleTriggerButton();
    // Calling onClick directly runs the handler at once, so no messages need pumping before the
    // checks.
    button.onClick();
    EXPECT_EQ (button.getButtonText(), "S:GAT");
    EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId), juce::Colour (0xffffaa44));
    EXPECT_TRUE (midi->sampleGate.load());
    button.onClick();
    EXPECT_EQ (button.getButtonText(), "S:1SH");
    EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId), juce::Colour (0xffaaddff));
    EXPECT_FALSE (midi->sampleGate.load());

    page_->getLoopTriggerButton().onClick();
    EXPECT_EQ (page_->getLoopTriggerButton().getButtonText(), "L:GAT");
    EXPECT_TRUE (midi->loopGate.load());
    page_.reset(); // the page unlinks its cache from the service before the service goes
}

TEST_F (SampleBrowserControls, TriggerButtonsDoNothingWithoutTheService)
{
    page_->getSampleTriggerButton().onClick();
    // The caption follows the service's mode, so without a service it must not claim a change.
    EXPECT_EQ (page_->getSampleTriggerButton().getButtonText(), "S:1SH");
}

TEST_F (SampleBrowserControls, ConstructionShowsTheStartControls)
{
    EXPECT_FALSE (page_->getSelectBySongButton().isVisible());
    EXPECT_FALSE (page_->getAddFolderButton().isVisible());
    EXPECT_FALSE (page_->getFolderPanelToggle().isVisible());
    EXPECT_TRUE (page_->getHomeButton().isVisible());
    EXPECT_EQ (page_->getBatchLabel().getText(), "Batch 1 of 1");
    EXPECT_EQ (page_->getSelectedLabel().getText(), "0 selected");
    EXPECT_EQ (page_->getSequencerHeight(), 120);

    int home = 0;
    page_->onHome = [&] { ++home; };
    page_->getHomeButton().onClick();
    EXPECT_EQ (home, 1);
}

// The page supplies the sequencer's callbacks. Heights pass two limits: the callback raises small
// values to 80, and the layout caps large ones by the space available.
TEST_F (SampleBrowserControls, SequencerCallbacksAnswerFromThePage)
{
    auto& sequencer = *page_->getStepSequencer();
    sequencer.onHeightChanged (40);
    EXPECT_EQ (page_->getSequencerHeight(), 80);
    sequencer.onHeightChanged (900);
    page_->setSize (1200, 900); // unchanged size: lay out explicitly below
    page_->resized();
    EXPECT_EQ (page_->getSequencerHeight(), 120); // the layout limits and stores it
    // 100 lies within both limits, so it is kept and laid out at once. The sequencer itself is 8
    // pixels lower than the height stored for its area.
    sequencer.onHeightChanged (100);
    EXPECT_EQ (page_->getSequencerHeight(), 100);
    EXPECT_EQ (sequencer.getHeight(), 100 - 8);

    EXPECT_EQ (sequencer.getBufferSize(), 512);
    EXPECT_EQ (sequencer.getAvailableBufferSizes(), juce::Array<int> ({ 128, 256, 512, 1024, 2048 }));
    // A file that is not in the list gets a fallback colour; its index, checked further down, is
    // -1.
    EXPECT_EQ (sequencer.getColourForFile (juce::File ("/nowhere/x.wav")), juce::Colour (0xff00ffff));

    const auto folder = makeOneShotFolder ("seqIndex", 3);
    loadAndWait (folder, 3);
    EXPECT_EQ (sequencer.getSampleIndexForFile (page_->getAllFiles()[2]), 2);
    EXPECT_EQ (sequencer.getSampleIndexForFile (juce::File ("/nowhere/x.wav")), -1);
}

TEST_F (SampleBrowserControls, LayoutHidesTheSequencerInSmallWindowsAndCentresTheBottomGroup)
{
    page_->setSize (1200, 900);
    EXPECT_TRUE (page_->getStepSequencer()->isVisible());
    const auto left = page_->getSelectAllButton().getX();
    const auto right = page_->getShowSelectedButton().getRight();
    // The group is centred on the 1200-pixel page: half of 692 is 346, so it runs from 600 - 346 =
    // 254 to 946.
    EXPECT_EQ (right - left, 692);
    EXPECT_EQ (left, 600 - 346);

    page_->setSize (1200, 420); // content area between 300 and 449
    EXPECT_FALSE (page_->getStepSequencer()->isVisible());
    page_->setSize (1200, 300);
    EXPECT_FALSE (page_->getStepSequencer()->isVisible());
    EXPECT_TRUE (page_->getTileViewport().isVisible());
}

TEST_F (SampleBrowserControls, TheBottomGroupStaysClearOfHomeAndInsideThePageAtEverySize)
{
    // Stays alive for the whole test, so the layouts and text checks run while it is in place.
    const test::ProgramLookAndFeel lookAndFeel;
    for (const auto songShown : { false, true })
    {
        for (const auto size : { juce::Point<int> (1092, 742), juce::Point<int> (792, 492) })
        {
            SCOPED_TRACE (juce::String (size.x) + (songShown ? " with Select by Song" : ""));
            page_->getSelectBySongButton().setVisible (songShown);
            page_->setSize (size.x, size.y);
            // setSize does not lay out again when the size is unchanged, so this call makes sure
            // the button's new visibility is taken into account.
            page_->resized();
            std::vector<const juce::Component*> group { &page_->getSelectAllButton(), &page_->getClearAllButton(),
                                                        &page_->getExportSelectedButton(),
                                                        &page_->getExportToLibraryButton(),
                                                        &page_->getSelectBySongButton(),
                                                        &page_->getShowSelectedButton() };
            // Home takes part in the overlap and bounds checks, but its text is not measured with
            // the group's.
            auto withHome = group;
            withHome.push_back (&page_->getHomeButton());
            test::expectApart (*page_, withHome);
            test::expectInside (*page_, page_->getLocalBounds(), withHome);
            test::expectTextsFit (group);
        }
    }
}

// Five columns need six gaps of 3 pixels and four rows need five, hence 18 and 15. A viewport 1018
// wide gives tiles of 200, and 5 * 200 + 18 fills it exactly. Below the minimum of 50 the tiles
// stop shrinking.
TEST_F (SampleBrowserControls, TilesFillFiveColumnsAndFourRows)
{
    loadAndWait (makeOneShotFolder ("grid", 20), 20);
    const auto content = page_->getTileViewport().getBounds();
    const auto cw = juce::jmax (50, (content.getWidth() - 18) / 5);
    const auto th = juce::jmax (50, (content.getHeight() - 15) / 4);
    EXPECT_EQ (page_->getTile (0)->getBounds(), juce::Rectangle<int> (3, 3, cw, th));
    // Tile 7 is in column 2 of row 1, both counted from zero, as 7 = 1 * 5 + 2.
    EXPECT_EQ (page_->getTile (7)->getBounds(), juce::Rectangle<int> (3 + (cw + 3) * 2, 3 + th + 3, cw, th));
    EXPECT_EQ (page_->getTileGridContent().getWidth(), 5 * cw + 18);
}

TEST_F (SampleBrowserControls, MarkerFadesOutInThirteenTicks)
{
    loadAndWait (makeOneShotFolder ("marker", 3), 3);
    const auto index = page_->getTile (1)->index_;
    page_->startPlaybackMarker (index, 0.4f);
    EXPECT_TRUE (page_->getTile (1)->markerShown_);
    EXPECT_FLOAT_EQ (page_->getTile (1)->playProgress_, 0.4f);
    int ticks = 0;
    // The limit of 50 turns a marker that never fades into a failed count instead of an endless
    // loop. No messages are pumped here, so the page's own timer cannot add ticks.
    while (page_->markerActive_ && ticks < 50)
    {
        page_->timerCallback();
        ++ticks;
    }
    EXPECT_EQ (ticks, 13);
    EXPECT_FALSE (page_->getTile (1)->markerShown_);
}

TEST_F (SampleBrowserControls, AFinishedPadLeavesAMarkerAtItsLastProgress)
{
    loadAndWait (makeOneShotFolder ("pad", 3), 3);
    const auto index = page_->getTile (0)->index_;
    const auto now = juce::Time::getMillisecondCounterHiRes();
    // The start stamp lies a second back, past the pad's length of 0.5, so the next tick treats it
    // as finished. The marker then takes the stored progress of 0.6, not the end of the sample.
    page_->padPlayStates_[index] = { now - 1000.0, 0.5, 0.6f };
    page_->timerCallback();
    EXPECT_TRUE (page_->padPlayStates_.empty());
    EXPECT_TRUE (page_->markerActive_);
    EXPECT_EQ (page_->markerIndex_, index);
    EXPECT_FLOAT_EQ (page_->markerPosition_, 0.6f);
    EXPECT_TRUE (page_->getTile (0)->markerShown_);
}

// Covers the starting state: none of the seven categories has data, so ML stays off and the log
// reports the fallback to heuristics.
TEST_F (SampleBrowserControls, MLStatusNeedsThreeClassesWithData)
{
    test::LogCapture logs;
    page_->logMLStatus();
    EXPECT_FALSE (page_->isMLEnabled());
    EXPECT_TRUE (logs.contains ("[SampleBrowserPage] [ML] Categories with data: 0/7"));
    EXPECT_TRUE (logs.contains ("Diverse training: NO (fallback to heuristics)"));
}

} // namespace
} // namespace tx5
