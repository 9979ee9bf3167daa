/*
 * Checks how the browser page's state goes into a ValueTree and comes back, and how the page's
 * tempo toggle follows the host over the message bus. The first tests call writeBrowserState,
 * readBrowserState and indicesOfPaths without a page. The binding tests let a page register with
 * an AppState, or hand it a tree directly, and run its delayed restore calls by hand, so that the
 * test decides whether a call comes before or after the folder has loaded. The last test switches
 * the toggle and publishes tempos on the bus.
 */
#include "LoggedBrowserPageFixture.h"

#include "core/AppState.h"
#include "core/InstanceServices.h"
#include "core/ServiceLocator.h"
#include "pages/browser/BrowserStateTree.h"

#include <utility>

namespace tx5
{
namespace
{

using test::pumpUntil;

// The binding's tree ----------------------------------------------------------------------------------------

TEST (BrowserStateTree, WritesTheSelectionInOrderAndReadsItBack)
{
    // The version property and the stale child are there before the write, to show that a save
    // keeps what is not its own property but replaces the children.
    juce::ValueTree tree ("sampleBrowser");
    tree.setProperty ("version", 1, nullptr);
    tree.appendChild (juce::ValueTree ("stale"), nullptr);

    BrowserStateRecord record;
    record.batchIndex = 3;
    record.showSelectedOnly = true;
    record.expandedSamplePath = "/s/b.wav";
    record.selectedPaths = { "/s/a.wav", "/s/c.wav" };
    writeBrowserState (tree, record);

    EXPECT_EQ ((int) tree["version"], 1) << "the state's own property stays";
    ASSERT_EQ (tree.getNumChildren(), 1) << "older children go";
    const auto selected = tree.getChildWithName ("selected");
    ASSERT_EQ (selected.getNumChildren(), 2);
    EXPECT_EQ (selected.getChild (0).getType().toString(), "item");
    EXPECT_EQ (selected.getChild (1)["path"].toString(), "/s/c.wav");

    const auto back = readBrowserState (tree);
    EXPECT_EQ (back.batchIndex, 3);
    EXPECT_TRUE (back.showSelectedOnly);
    EXPECT_EQ (back.expandedSamplePath, "/s/b.wav");
    EXPECT_EQ (back.selectedPaths, record.selectedPaths);

    // A default record written over a filled tree must clear the values of the save before it, or
    // an old selection would come back with the project.
    writeBrowserState (tree, {});
    EXPECT_EQ (tree.getNumChildren(), 0) << "no selection, no \"selected\" child";
    EXPECT_EQ (tree["expandedSamplePath"].toString(), "");

    // A tree with no properties and no children reads as the defaults and is no error.
    const auto empty = readBrowserState (juce::ValueTree ("sampleBrowser"));
    EXPECT_EQ (empty.batchIndex, 0);
    EXPECT_FALSE (empty.showSelectedOnly);
    EXPECT_TRUE (empty.selectedPaths.isEmpty());
}

TEST (BrowserStateTree, PathsMatchFilesExactly)
{
    const juce::Array<juce::File> files { juce::File ("/s/a.wav"), juce::File ("/s/B.wav"), juce::File ("/s/c.wav") };
    // Only indices 0 and 2 match: "/s/b.wav" differs from "/s/B.wav" in case, and "/gone.wav" has
    // no file. The result is a set, so the order of the paths asked for plays no part.
    EXPECT_EQ (indicesOfPaths (files, { "/s/c.wav", "/s/b.wav", "/gone.wav", "/s/a.wav" }), (std::set<int> { 0, 2 }));
}

// The page in the plug-in ---------------------------------------------------------------------------------

/** Pages over the plug-in's state, with delayed calls the test runs by hand. */
class BrowserStateBinding : public test::LoggedBrowserPageFixture
{
protected:
    // The locator gets the registry and the bus here, before makePage builds a page from it. The
    // base SetUp is not called: each test makes its own page, with or without an AppState.
    void SetUp() override
    {
        ServiceLocator::initialise (&registry_, &bus_);
        pageChangedId_ = bus_.subscribe ("browser.page.changed", [this] (const juce::var& payload) { pageChanges_.push_back (payload); });
    }

    // The tests' AppState objects are locals of the test body and are gone by now, so the
    // locator's pointer is cleared, or it would dangle into the next test.
    void TearDown() override
    {
        test::LoggedBrowserPageFixture::TearDown();
        ServiceLocator::setAppState (nullptr);
    }

    // The state may be null, for a page without a binding; otherwise it must outlive the page. The
    // locator is set first because the page takes its services from it on construction.
    void makePage (AppState* state)
    {
        ServiceLocator::setAppState (state);
        page_ = std::make_unique<SampleBrowserPage> (InstanceServices::fromLocator());
        page_->setSize (1200, 900);
        // The clock stands still, and a delayed call is stored with its delay instead of being
        // run, so it runs when a test invokes it and not by elapsed time.
        page_->setClock ([] { return 0.0; }, [this] (int delayMs, std::function<void()> call)
                         { scheduled_.emplace_back (delayMs, std::move (call)); });
    }

    // An index is good for one file list only: with a file deleted, later files can move up. The
    // tests therefore keep paths and look the index up in the current list; -1 means not listed.
    int indexOfPath (const juce::String& path) const
    {
        const auto& files = page_->getAllFiles();
        for (int i = 0; i < files.size(); ++i)
            if (files[i].getFullPathName() == path)
                return i;
        return -1;
    }

    // Delay in milliseconds and call, in the order the page asked for them. Entries stay after
    // they have run, so an index keeps naming the same call.
    std::vector<std::pair<int, std::function<void()>>> scheduled_;
};

// Two pages in turn: the first saves its state, a selected file is deleted, and the second
// restores from the serialised block. The delayed calls are run before the folder is loaded, after
// it, once more, and after the page is gone.
TEST_F (BrowserStateBinding, ARestoredProjectComesBackOnItsBatchSelectionAndVariationGrid)
{
    const auto folder = test::makeOneShotFolder ("restore", 100, 0.01);
    juce::MemoryBlock block;
    juce::String selectedKept, selectedDeleted, expanded;
    {
        AppState state;
        makePage (&state);
        EXPECT_TRUE (logs_.contains ("[SampleBrowserPage] sampleBrowser AppState binding registered"));
        // The page adds two bindings, sampleBrowser being one of them. Both must go with the page,
        // which the count of 0 after page_.reset() shows.
        EXPECT_EQ (state.getNumBindings(), 2);
        loadAndWait (folder, 100, true);
        for (int i = 0; i < 3; ++i)
            page_->nextBatch();
        // At 20 tiles a batch, 100 files make batches 0 to 4, so batch 3 is a full one. Tiles are
        // built progressively; tiles 4, 7 and 11 can be relied on only when the build has ended.
        ASSERT_TRUE (pumpUntil ([&] { return ! page_->isProgressiveBuildActive() && page_->getNumTiles() == 20; }));
        ASSERT_EQ (page_->getBatchIndex(), 3);

        // A tile's index_ is its place in getAllFiles(), which need not follow the tile order. The
        // save writes in index order, hence the jmin and jmax below.
        const auto a = page_->getTile (4)->index_;
        const auto b = page_->getTile (11)->index_;
        page_->setTileSelected (a, true);
        page_->setTileSelected (b, true);
        page_->expandVariations (page_->getTile (7)->index_);
        const auto& files = page_->getAllFiles();
        selectedKept = files[juce::jmin (a, b)].getFullPathName();
        selectedDeleted = files[juce::jmax (a, b)].getFullPathName();
        expanded = files[page_->getTile (7)->index_].getFullPathName();

        state.serialize (block);
        EXPECT_TRUE (logs_.contains ("[sampleBrowser-binding] saved batchIndex=3 showSelectedOnly=NO expandedPath=" + expanded
                                    + " selectedCount=2"));
        const auto saved = state.getRoot().getChildWithName ("sampleBrowser").getChildWithName ("selected");
        ASSERT_EQ (saved.getNumChildren(), 2);
        EXPECT_EQ (saved.getChild (0)["path"].toString(), selectedKept) << "in sample-index order";
        EXPECT_EQ (saved.getChild (1)["path"].toString(), selectedDeleted);
        page_.reset();
        EXPECT_EQ (state.getNumBindings(), 0);
    }
    // Leaves one saved path without a file, and 99 files for the load below.
    ASSERT_TRUE (juce::File (selectedDeleted).deleteFile());

    AppState restored;
    restored.deserialize (block.getData(), (int) block.getSize());
    // The first page logged into the same capture, and its lines must not satisfy the checks on
    // the second.
    logs_.clear();
    makePage (&restored);
    ASSERT_TRUE (pumpUntil ([&] { return logs_.contains ("[sampleBrowser-binding] restored"); }));
    EXPECT_TRUE (logs_.contains ("[sampleBrowser-binding] restored batchIndex=3 showSelectedOnly=NO expandedPath=" + expanded
                                + " selectedPaths=2"));
    std::vector<int> delays;
    for (const auto& entry : scheduled_)
        delays.push_back (entry.first);
    // The restore queues four calls. Below, 0 runs before the files are there, 1 and 2 after, and
    // 3 once the page is destroyed.
    EXPECT_EQ (delays, (std::vector<int> { 0, 500, 2000, 4000 }));

    scheduled_[0].second(); // the folder is still loading: nothing to match
    EXPECT_TRUE (page_->getSelectedIndices().empty());
    EXPECT_FALSE (logs_.contains ("selected resolved"));

    loadAndWait (folder, 99, true);
    // 99 files still make five batches, the last with 19 files, so batch 3 exists and the restored
    // index is kept through the load.
    EXPECT_EQ (page_->getBatchIndex(), 3);
    scheduled_[1].second();
    EXPECT_EQ (page_->getSelectedIndices(), std::set<int> { indexOfPath (selectedKept) }) << "the deleted file is dropped";
    EXPECT_TRUE (logs_.contains ("[sampleBrowser-binding] selected resolved to 1 tiles"));
    EXPECT_EQ (page_->getExpandedIndex(), indexOfPath (expanded));
    EXPECT_NE (page_->getVariationGrid(), nullptr);

    scheduled_[2].second();
    // The single line comes from scheduled_[1]; a second would mean that a later call opens the
    // grid again over the user's open one.
    EXPECT_EQ (logs_.count ("re-expanding variation grid"), 1) << "an open grid is left as it is";
    page_.reset();
    scheduled_[3].second(); // the page is gone: dropped
}

// 30 files make batches of 20 and 10, so the stored 7 ends at index 1 with 10 tiles. The save
// afterwards must write that 1, not the 7. The restore comes before the load, when the number of
// batches is not yet known.
TEST_F (BrowserStateBinding, ASavedBatchBeyondAShorterFolderOpensItsLastBatch)
{
    makePage (nullptr);
    juce::ValueTree tree ("sampleBrowser");
    BrowserStateRecord record;
    record.batchIndex = 7;
    writeBrowserState (tree, record);
    page_->restoreBrowserState (tree);
    loadAndWait (test::makeOneShotFolder ("shorter", 30, 0.01), 30, true);
    EXPECT_EQ (page_->getBatchIndex(), 1);
    EXPECT_EQ (page_->getNumTiles(), 10);

    juce::ValueTree saved ("sampleBrowser");
    page_->saveBrowserState (saved);
    EXPECT_EQ ((int) saved["batchIndex"], 1);
    EXPECT_EQ (saved["expandedSamplePath"].toString(), "");
    EXPECT_FALSE (saved.getChildWithName ("selected").isValid());
}

// A batch past the folder restored while no folder load follows (the folder was loaded before): Next and Prev
// page from the last batch there is, and the grid shows its tiles.
TEST_F (BrowserStateBinding, ABatchPastTheFolderRestoredWithoutAFolderLoadPagesFromTheLastBatch)
{
    makePage (nullptr);
    loadAndWait (test::makeOneShotFolder ("nofolderload", 12, 0.01), 12, true);
    juce::StringArray batchOne;
    for (int i = 0; i < page_->getNumTiles(); ++i)
        batchOne.add (page_->getTile (i)->file_.getFileName());
    ASSERT_EQ (batchOne.size(), 12);

    // 12 files make one batch, so paging must end at index 0 from each value. 2147483647 is the
    // largest int, where adding 1 before limiting the index would overflow; 1.0e9 arrives as a
    // double.
    for (const auto& stored : { juce::var (1000000000), juce::var (2147483647), juce::var (1.0e9) })
    {
        SCOPED_TRACE (stored.toString());
        page_->restoreBrowserState (juce::ValueTree ("sampleBrowser", { { "batchIndex", stored } }));
        for (const bool next : { true, false })
        {
            next ? page_->nextBatch() : page_->prevBatch();
            ASSERT_TRUE (pumpUntil ([&] { return ! page_->isProgressiveBuildActive(); }));
            juce::StringArray shown;
            for (int i = 0; i < page_->getNumTiles(); ++i)
                shown.add (page_->getTile (i)->file_.getFileName());
            EXPECT_EQ (shown, batchOne) << (next ? "Next" : "Prev");
            EXPECT_EQ (page_->getBatchLabel().getText(), "Batch 1 of 1");
            EXPECT_EQ (page_->getBatchIndex(), 0);
        }
    }
}

// The filter takes effect at once, but the selection is resolved by a delayed call once files are
// listed. Until then "selected only" has nothing to show.
TEST_F (BrowserStateBinding, WithShowSelectedTheGridStaysEmptyUntilTheNextRebuild)
{
    makePage (nullptr);
    const auto folder = test::makeOneShotFolder ("showselected", 30, 0.01);
    juce::ValueTree tree ("sampleBrowser");
    BrowserStateRecord record;
    record.showSelectedOnly = true;
    record.selectedPaths = { folder.getChildFile ("hit_03.wav").getFullPathName() };
    writeBrowserState (tree, record);

    page_->restoreBrowserState (tree);
    EXPECT_TRUE (page_->isShowingSelectedOnly());
    EXPECT_EQ (page_->getShowSelectedButton().getButtonText(), "Show All");
    page_->loadFolder (folder, true);
    ASSERT_TRUE (pumpUntil ([&] { return page_->getAllFiles().size() == 30; }));
    EXPECT_EQ (page_->getNumTiles(), 0) << "filtered with an empty selection";

    scheduled_[1].second();
    EXPECT_EQ (page_->getSelectedIndices().size(), 1u);
    EXPECT_EQ (page_->getNumTiles(), 0) << "the resolution does not rebuild the grid";
    // The filter has to run again before the grid is rebuilt, so that the tiles come from the
    // selection resolved meanwhile.
    page_->applyFilters();
    page_->rebuildGrid();
    ASSERT_EQ (page_->getNumTiles(), 1);
    EXPECT_EQ (page_->getTile (0)->file_.getFileName(), "hit_03.wav");
}

// The "DAW" toggle -----------------------------------------------------------------------------------------

using BrowserDawSync = test::LoggedBrowserPageFixture;

TEST_F (BrowserDawSync, OneRequestThenEveryHostTempoAboveZeroSetsTheSequencer)
{
    int requests = 0;
    const auto requestId = bus_.subscribe ("host.tempo.request", [&] (const juce::var&) { ++requests; });
    auto& toggle = page_->getDawSyncToggle();
    auto& sequencer = *page_->getStepSequencer();
    // Sets the state silently and calls the handler directly, so it runs once per call without the
    // message loop. This also allows "on" twice in a row, which clicks could not give.
    auto setDaw = [&] (bool on)
    {
        toggle.setToggleState (on, juce::dontSendNotification);
        toggle.onClick();
    };

    setDaw (true);
    EXPECT_TRUE (logs_.contains ("[SampleBrowser] DAW tempo sync: ON"));
    EXPECT_EQ (requests, 1);
    EXPECT_EQ (bus_.countSubscribers ("host.tempo"), 1u);

    bus_.publish ("host.tempo", 98.5);
    EXPECT_DOUBLE_EQ (sequencer.getTempo(), 98.5);
    EXPECT_TRUE (logs_.contains ("[SampleBrowser] Setting detected BPM: 98.5 BPM"));
    // A void var converts to 0.0, so it falls under the same above-zero rule as the other two.
    for (const auto& ignored : { juce::var (0.0), juce::var (-3.0), juce::var() })
        bus_.publish ("host.tempo", ignored);
    EXPECT_DOUBLE_EQ (sequencer.getTempo(), 98.5);
    bus_.publish ("host.tempo", 20.0);
    EXPECT_DOUBLE_EQ (sequencer.getTempo(), 30.0) << "the sequencer's own range";

    setDaw (false);
    EXPECT_EQ (bus_.countSubscribers ("host.tempo"), 0u);
    bus_.publish ("host.tempo", 140.0);
    EXPECT_DOUBLE_EQ (sequencer.getTempo(), 30.0);

    setDaw (true);
    setDaw (true); // a second "on" without "off" in between subscribes nothing more
    EXPECT_EQ (bus_.countSubscribers ("host.tempo"), 1u);
    // One request for the first "on" and one for the "on" after "off"; the repeated "on" adds
    // none.
    EXPECT_EQ (requests, 2);

    page_.reset();
    EXPECT_EQ (bus_.countSubscribers ("host.tempo"), 0u) << "no handler outlives the page";
    // The handler holds a reference to the local counter, so it must leave the bus before the test
    // body ends.
    bus_.unsubscribe ("host.tempo.request", requestId);
}

} // namespace
} // namespace tx5
