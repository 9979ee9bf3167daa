/*
 * Drives the browser page's library mode and reads the outcome from its getters, the stored
 * settings, the folder cache and captured log lines. The roots are one setting joined by "|", from
 * which setupFolderTreeView builds the tree. Entering the mode puts the browser's files aside and
 * toggling back restores them, while loadLibraryFolder fills the page from a cached scan or a new
 * one. Loads end asynchronously, so the tests pump messages until a condition holds. Folder
 * choosers and name prompts are answered from lists the tests fill beforehand.
 */
#include "DrumLibraryTestSupport.h"

#include "analysis/classify/CustomCategoryManager.h"
#include "pages/browser/DroppableTreeView.h"
#include "pages/browser/FolderTreeItem.h"
#include "support/LayoutChecks.h"
#include "support/LogCapture.h"
#include "support/SyntheticMouse.h"

namespace tx5
{
namespace
{

using test::pumpMessages;
using test::pumpUntil;
using test::makeTempFolder;

using DrumLibraryRoots = test::DrumLibraryFixture;
using DrumLibraryMode = test::DrumLibraryFixture;
using DrumLibraryLoads = test::DrumLibraryFixture;
using DrumLibraryMenu = test::DrumLibraryFixture;

// Flattens a menu into text so that one comparison checks ids, order and nesting. The iterator
// goes into sub-menus, whose entries follow directly after their "sub"; a separator gives "-".
juce::StringArray menuIds (const juce::PopupMenu& menu)
{
    juce::StringArray ids;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        ids.add (item.isSeparator ? juce::String ("-") : item.subMenu != nullptr ? juce::String ("sub") : juce::String (item.itemID));
    }
    return ids;
}

/** Library mode at the window's default page size and at the plug-in editor's smallest. */
class DrumLibraryLayout : public test::DrumLibraryFixture, public ::testing::WithParamInterface<juce::Point<int>>
{
};

TEST_P (DrumLibraryLayout, ThePanelEndsAboveTheSequencerAndTheBackButtonShowsItsText)
{
    const test::ProgramLookAndFeel lookAndFeel;
    page_->setSize (GetParam().x, GetParam().y);
    page_->enterLibraryMode();
    auto& add = page_->getAddFolderButton();
    auto* tree = page_->getFolderTree();
    ASSERT_TRUE (tree->isVisible());
    // As after browsing a folder first: the button leads back to it.
    page_->getLibraryModeButton().setButtonText ("< BACK TO SAMPLES");
    page_->getLibraryModeButton().setVisible (true);
    page_->resized();
    test::expectTextsFit ({ &page_->getLibraryModeButton(), &add });

    // The panel (the tree plus its 6 px margin) lies above everything at the bottom of the page.
    const auto panel = tree->getBounds().withTop (add.getY()).withTrimmedBottom (-6);
    std::vector<const juce::Component*> below { &page_->getSelectAllButton(), &page_->getClearAllButton(),
                                                &page_->getHomeButton() };
    // The sequencer and the filter bar count only while visible, since a hidden control keeps
    // bounds that need not fit the present layout.
    if (auto* sequencer = page_->getStepSequencer(); sequencer != nullptr && sequencer->isVisible())
        below.push_back (sequencer);
    if (auto* filterBar = page_->getFilterBar(); filterBar != nullptr && filterBar->isVisible())
        below.push_back (filterBar);
    for (auto* control : below)
        EXPECT_FALSE (panel.intersects (control->getBounds())) << control->getName() << " " << control->getBounds().toString();
    test::expectApart (*page_, { &add, tree, &page_->getFolderPanelToggle(), &page_->getTileViewport() });
    test::expectInside (*page_, page_->getLocalBounds(), { &add, tree, &page_->getLibraryModeButton() });

    // Below the panel's bottom the page shows no black panel body.
    const auto image = page_->createComponentSnapshot (page_->getLocalBounds());
    // Two pixels under the panel. On a small page the panel may reach so far down that no row is
    // left there to read, hence the check.
    const int under = panel.getBottom() + 2;
    if (under < page_->getHeight())
    {
        EXPECT_NE (image.getPixelAt (panel.getX() + 20, under).getARGB(), 0xff000000u);
    }
    EXPECT_TRUE (test::saveSnapshot (*page_, makeTempFolder ("shots").getChildFile (
                                                 "drum_library_" + juce::String (GetParam().x) + ".png")));
}

// Test names may hold only letters, digits and underscores, so the sizes become 1092x742 and
// 792x492.
INSTANTIATE_TEST_SUITE_P (PageSizes, DrumLibraryLayout,
                          ::testing::Values (juce::Point<int> (1092, 742), juce::Point<int> (792, 492)),
                          [] (const auto& info) { return std::to_string (info.param.x) + "x" + std::to_string (info.param.y); });

TEST_F (DrumLibraryRoots, StoredRootsThatAreGoneAreDroppedAndAddAndRemoveWriteTheWholeList)
{
    const auto a = makeTempFolder ("rootA");
    const auto b = makeTempFolder ("rootB");
    const auto c = makeTempFolder ("rootC");
    // Two folders that exist, an absolute path that does not and a relative piece. Only a and b
    // become roots, and the first of them becomes the current folder.
    storeLibraryFolders (a.getFullPathName() + "|/no/such/folder|" + b.getFullPathName() + "|relative/piece");
    page_->setupFolderTreeView();
    EXPECT_EQ (page_->getLibraryFolders(), (juce::Array<juce::File> { a, b }));
    EXPECT_EQ (page_->getCurrentLibraryFolder(), a);
    ASSERT_NE (page_->getLibraryRootItem(), nullptr);
    EXPECT_EQ (page_->getLibraryRootItem()->getNumSubItems(), 2);
    EXPECT_EQ (page_->getFolderTree()->getRootItem(), page_->getLibraryRootItem());

    // The answer the folder chooser will give. Adding c writes the whole list again from the roots
    // in use, so the two dropped pieces vanish from the setting as well.
    chosenFolders_ = { c };
    page_->addLibraryFolder();
    EXPECT_EQ (chooserTitles_, juce::StringArray ("Select folder to add to library"));
    const auto abc = a.getFullPathName() + "|" + b.getFullPathName() + "|" + c.getFullPathName();
    EXPECT_EQ (storedSetting ("libraryFolders"), abc);
    EXPECT_EQ (page_->getLibraryRootItem()->getNumSubItems(), 3);

    // Already a root: nothing changes, nothing is written (another writer's value stays).
    storeLibraryFolders ("changed elsewhere");
    chosenFolders_ = { a };
    test::LogCapture log;
    page_->addLibraryFolder();
    EXPECT_TRUE (log.contains ("[SampleBrowserPage] Folder already in library"));
    EXPECT_EQ (storedSetting ("libraryFolders"), "changed elsewhere");
    // Puts the true list back, because the removals below are checked against the stored value
    // too.
    storeLibraryFolders (abc);

    // Removing a folder that is no root must leave both the list and the setting alone.
    page_->removeLibraryFolder (makeTempFolder ("notARoot"));
    EXPECT_EQ (page_->getLibraryFolders().size(), 3);
    EXPECT_EQ (storedSetting ("libraryFolders"), abc);
    page_->removeLibraryFolder (b);
    EXPECT_EQ (storedSetting ("libraryFolders"), a.getFullPathName() + "|" + c.getFullPathName());
    EXPECT_EQ (page_->getLibraryRootItem()->getNumSubItems(), 2);
    EXPECT_EQ (page_->getCurrentLibraryFolder(), a); // a removal never moves it
}

// Six browser files are put aside on entering, three library files take their place, and leaving
// must bring the six back together with their folder and their filter bar samples.
TEST_F (DrumLibraryMode, EnteringSavesTheBrowserAndLeavingRestoresItWithTheFilterBarFromTheCaches)
{
    loadAndWait (test::makeOneShotFolder ("browserFiles", 6), 6);
    const auto browserFiles = page_->getAllFiles();
    const auto browserFolder = page_->getCurrentFolder();
    // triggerClick only posts the click, so the mode changes once messages run.
    page_->getLibraryModeButton().triggerClick();
    pumpUntil ([&] { return page_->isLibraryMode(); });
    ASSERT_TRUE (page_->isLibraryMode());
    // As after browsing a folder first: the button leads back to it.
    page_->getLibraryModeButton().setButtonText ("< BACK TO SAMPLES");
    page_->getLibraryModeButton().setVisible (true);
    page_->resized();
    EXPECT_TRUE (page_->getLibraryModeButton().isVisible());
    EXPECT_TRUE (page_->getAllFiles().isEmpty());
    EXPECT_EQ (page_->getNumTiles(), 0);
    EXPECT_EQ (page_->getSelectedLabel().getText(), "0 selected");
    EXPECT_EQ (page_->getSavedBrowserFiles(), browserFiles);
    // Entering must leave no analysis at work on files that the page no longer lists.
    EXPECT_FALSE (page_->isAnalysisRunning());

    // One of the three lies in a sub-folder, so the load goes below the chosen folder. With the
    // page's list replaced, the six files found after leaving can only come from the saved copy.
    loadLibraryAndWait (makeLibrary ("lib", { "k.wav", "s.wav", "sub/h.wav" }), 3);
    page_->toggleLibraryMode();
    EXPECT_FALSE (page_->isLibraryMode());
    EXPECT_EQ (page_->getLibraryModeButton().getButtonText(), "DRUM LIBRARY");
    EXPECT_EQ (page_->getAllFiles(), browserFiles);
    EXPECT_EQ (page_->getCurrentFolder(), browserFolder);
    // Nothing is pumped between the toggle and this check: the samples must be there when
    // toggleLibraryMode returns, without a new analysis.
    EXPECT_EQ (page_->getFilterBar()->getSamples().size(), 6u);
    EXPECT_FALSE (page_->getFolderTree()->isVisible());

    // Entering again saves again.
    page_->enterLibraryMode();
    // The first call has emptied the page's list, so saving again here would replace the saved
    // files with nothing.
    page_->enterLibraryMode(); // already there: nothing
    EXPECT_EQ (page_->getSavedBrowserFiles(), browserFiles);
}

// With no browser files there is nothing to lead back to, so the button is hidden in library mode.
// Leaving then keeps the two library files on the page instead of emptying it.
TEST_F (DrumLibraryMode, AnEmptyBrowserHidesTheModeButtonAndLeavingKeepsTheLibraryFiles)
{
    page_->enterLibraryMode();
    EXPECT_FALSE (page_->getLibraryModeButton().isVisible());
    page_->setSize (1100, 800); // the layout must not show it again
    EXPECT_FALSE (page_->getLibraryModeButton().isVisible());

    loadLibraryAndWait (makeLibrary ("keep", { "a.wav", "b.wav" }), 2);
    test::LogCapture log;
    page_->toggleLibraryMode();
    EXPECT_TRUE (log.contains ("[SampleBrowserPage] No saved browser state to restore"));
    EXPECT_EQ (page_->getAllFiles().size(), 2);
    EXPECT_TRUE (page_->getLibraryModeButton().isVisible());

    // A browser folder load leaves the mode on its own, without the restore.
    page_->enterLibraryMode();
    loadAndWait (test::makeOneShotFolder ("leaveByLoad", 3), 3);
    EXPECT_FALSE (page_->isLibraryMode());
    EXPECT_EQ (page_->getLibraryModeButton().getButtonText(), "DRUM LIBRARY");
    EXPECT_FALSE (page_->getFolderTree()->isVisible());
    EXPECT_FALSE (page_->getFolderPanelToggle().isVisible());
}

// Open, the panel takes 240 px from x = 12 plus a gap of 8, so the tiles start at 260. Collapsed,
// the 20 px toggle and a gap of 4 remain, and they start at 36.
TEST_F (DrumLibraryMode, ThePanelTakesTheLeftOfTheContentOpenOrCollapsedOnlyInLibraryMode)
{
    auto& toggle = page_->getFolderPanelToggle();
    auto& add = page_->getAddFolderButton();
    auto* tree = page_->getFolderTree();
    const auto contentX = 12;
    // Taken before the mode is entered, while the tile viewport has the whole content area; the
    // panel's expected bounds are worked out from it.
    const auto viewportWithoutPanel = page_->getTileViewport().getBounds();
    EXPECT_FALSE (toggle.isVisible());
    EXPECT_FALSE (add.isVisible());
    EXPECT_FALSE (tree->isVisible());

    page_->enterLibraryMode();
    const auto c = viewportWithoutPanel; // the content area C of a page without the panel
    EXPECT_TRUE (tree->isVisible());
    EXPECT_TRUE (add.isVisible());
    // The toggle is 20 by 60, at the panel's right edge (x 232 to 252) and centred on the
    // content's height.
    EXPECT_EQ (toggle.getBounds(), juce::Rectangle<int> (contentX + 240 - 20, c.getY() + c.getHeight() / 2 - 30, 20, 60));
    EXPECT_EQ (add.getBounds(), juce::Rectangle<int> (contentX + 4, c.getY() + 30, 216, 28));
    // The tree spans x 16 to 232, so it ends where the toggle begins. It starts 6 px below the
    // button (30 + 28 + 6 = 64) and ends 6 px above the content's bottom (64 - 70 = -6).
    EXPECT_EQ (tree->getBounds(), juce::Rectangle<int> (contentX + 4, c.getY() + 64, 216, c.getHeight() - 70));
    EXPECT_EQ (page_->getTileViewport().getX(), contentX + 248);
    // The panel is painted by the page, so the tree must let it show through.
    EXPECT_EQ (tree->findColour (juce::TreeView::backgroundColourId), juce::Colours::transparentBlack);
    // The painted panel: its header band between the icon and the "FOLDERS" text, its black body right of the tree.
    const auto image = page_->createComponentSnapshot (page_->getLocalBounds());
    EXPECT_EQ (image.getPixelAt (contentX + 30, c.getY() + 5).getARGB(), 0xff2a2a35u);
    // x is 234, two pixels right of the tree's edge at 232.
    EXPECT_EQ (image.getPixelAt (contentX + 222, c.getY() + 100).getARGB(), 0xff000000u);

    toggle.triggerClick();
    pumpUntil ([&] { return page_->isFolderPanelCollapsed(); });
    EXPECT_FALSE (tree->isVisible());
    EXPECT_FALSE (add.isVisible());
    EXPECT_EQ (toggle.getBounds(), juce::Rectangle<int> (contentX, c.getY() + c.getHeight() / 2 - 30, 20, 60));
    EXPECT_EQ (page_->getTileViewport().getX(), contentX + 24);
}

// Three stages: a first load that scans, a second that takes the cached list in the same order,
// and a third that finds a cached file missing and scans again.
TEST_F (DrumLibraryLoads, AScanIsCachedReusedInItsOrderAndScannedAgainWhenAFileIsGone)
{
    // Extensions in upper and mixed case, nested folders and a hidden folder: 4 files are
    // expected, so .hidden/c.wav is counted too.
    const auto library = makeLibrary ("cachedLib", { "A.WAV", "Sub/b.Flac", ".hidden/c.wav", "Sub/Deeper/d.aif" });
    page_->enterLibraryMode();
    {
        test::LogCapture log;
        loadLibraryAndWait (library, 4);
        EXPECT_TRUE (log.contains ("[FOLDER-CACHE-MISS] No cache for: " + library.getFullPathName()));
        EXPECT_TRUE (log.contains ("[DISK-SCAN] Found 4 audio files in: " + library.getFullPathName()));
        EXPECT_TRUE (log.contains ("Library folder loaded (disk scan): "));
    }
    const auto firstOrder = page_->getAllFiles();
    // Entries are keyed by the folder's full path and keep the file count and the folder's own
    // modification time, which does not change when something changes deeper down.
    const auto entry = page_->copyFolderCache().at (library.getFullPathName());
    EXPECT_EQ (entry.fileCount, 4);
    EXPECT_EQ (entry.modTime, folderModTime (library));
    EXPECT_EQ (page_->getCurrentLibraryFolder(), library);

    {
        test::LogCapture log;
        // Another folder in between empties the page of this library's 4 files; otherwise the wait
        // for 4 would be met at once by the old list.
        loadLibraryAndWait (makeLibrary ("elsewhere", { "x.wav" }), 1);
        loadLibraryAndWait (library, 4);
        EXPECT_TRUE (log.contains ("[FOLDER-CACHE-HIT] All 4 cached files validated"));
        EXPECT_TRUE (log.contains ("Library folder loaded (from cache): "));
    }
    EXPECT_EQ (page_->getAllFiles(), firstOrder);

    // A file gone from a sub-folder leaves the folder's own time alone: the validation finds it.
    ASSERT_TRUE (library.getChildFile ("Sub/Deeper/d.aif").deleteFile());
    test::LogCapture log;
    page_->loadLibraryFolder (library);
    ASSERT_TRUE (pumpUntil ([&] { return page_->getAllFiles().size() == 3; }));
    EXPECT_TRUE (log.contains ("Only 3/4 files exist, rescanning..."));
    // The new scan must also replace the entry, or each later load would find 3 of 4 files and
    // scan again.
    EXPECT_EQ (page_->copyFolderCache().at (library.getFullPathName()).fileCount, 3);
}

TEST_F (DrumLibraryLoads, AnEmptyScanIsCachedWithCountZeroAndScannedAgain)
{
    const auto empty = makeTempFolder ("emptyLib");
    page_->enterLibraryMode();
    // The second round shows that an entry with count 0 is no hit: its own log capture must again
    // hold the scan line.
    for (int round = 0; round < 2; ++round)
    {
        test::LogCapture log;
        page_->loadLibraryFolder (empty);
        ASSERT_TRUE (pumpUntil ([&] { return log.contains ("No audio files found in: "); }));
        EXPECT_TRUE (log.contains ("[DISK-SCAN] Found 0 audio files")) << round;
        EXPECT_EQ (page_->copyFolderCache().at (empty.getFullPathName()).fileCount, 0);
    }
    test::LogCapture log;
    // A path that is no directory is turned down before a load begins, so the load id stays as it
    // was.
    const auto before = page_->getLoadId();
    page_->loadLibraryFolder (empty.getChildFile ("missing"));
    EXPECT_TRUE (log.contains ("[SampleBrowserPage] ERROR: Not a directory - "));
    EXPECT_EQ (page_->getLoadId(), before);
}

TEST_F (DrumLibraryLoads, AFileAddedInASubFolderShowsOnlyAfterRefreshForgetsTheScansBelow)
{
    const auto library = makeLibrary ("refreshLib", { "a.wav", "Sub/b.wav" });
    page_->enterLibraryMode();
    loadLibraryAndWait (library, 2);
    // Gives Sub a cache entry of its own, so that the refresh has one to forget below the library
    // as well.
    loadLibraryAndWait (library.getChildFile ("Sub"), 1);
    makeLibrary ("unused", {});
    test::writeAudioFile (library.getChildFile ("Sub/c.wav"), test::makeSine (220.0, 8000.0, 0.02), 8000.0);
    library.setLastModificationTime (juce::Time (folderModTime (library))); // only Sub changed

    // The library's own time is unchanged and both cached files still exist, so the entry passes
    // its checks and c.wav stays unseen.
    loadLibraryAndWait (library, 2); // still the cached list
    // Result 3 is the refresh. It drops the entries of the library and of Sub, so that the next
    // load has to scan and finds a.wav, Sub/b.wav and Sub/c.wav.
    page_->handleLibraryMenuResult (3, library);
    EXPECT_EQ (page_->copyFolderCache().count (library.getFullPathName()), 0u);
    EXPECT_EQ (page_->copyFolderCache().count (library.getChildFile ("Sub").getFullPathName()), 0u);
    loadLibraryAndWait (library, 3);
}

TEST_F (DrumLibraryLoads, TwoQuickSelectionsShowOnlyTheSecondAndTheAnalysisSavesTheFolderCache)
{
    const auto first = makeLibrary ("quick1", { "1.wav", "2.wav", "3.wav" });
    const auto second = makeLibrary ("quick2", { "x.wav", "y.wav" });
    page_->enterLibraryMode();
    test::LogCapture log;
    // No messages run between the two selections, so the first load's result arrives when the
    // second is already current. It must be dropped, or its 3 files could replace the 2 of the
    // second folder.
    page_->onLibraryFolderSelected (first);
    page_->onLibraryFolderSelected (second);
    ASSERT_TRUE (pumpUntil ([&] { return log.contains ("STALE CALLBACK IGNORED"); }));
    ASSERT_TRUE (pumpUntil ([&] { return page_->getAllFiles().size() == 2; }));
    EXPECT_EQ (page_->getCurrentLibraryFolder(), second);

    // The analysis thread's background save writes the folder cache beside the analysis cache.
    ASSERT_TRUE (pumpUntil ([&] { return getFolderCacheFile().existsAsFile(); }, 10000));
    const auto text = getFolderCacheFile().loadFileAsString();
    // The cache file has CR LF line ends on whatever platform the test runs.
    EXPECT_TRUE (text.contains ("\r\n"));
    page_->loadFolderCache();
    EXPECT_EQ (page_->copyFolderCache().at (second.getFullPathName()).fileCount, 2);

    // Back outside the mode, a selection from the tree must not load anything over the browser's
    // files.
    page_->toggleLibraryMode();
    test::LogCapture ignored;
    page_->onLibraryFolderSelected (first);
    EXPECT_TRUE (ignored.contains ("[SampleBrowserPage] Not in library mode, ignoring selection"));
}

TEST_F (DrumLibraryMenu, ItemsFollowTheFolderAndTheCustomItemsStopBeforeTheEditorsId)
{
    const auto folder = makeTempFolder ("menuFolder");
    // A folder that is gone gets a short menu: items 2 and 5 and the category sub-menu are offered
    // only for one that exists.
    EXPECT_EQ (menuIds (SampleBrowserPage::buildLibraryContextMenu (folder.getChildFile ("gone"))), juce::StringArray ({ "1", "4", "3", "-" }));
    EXPECT_EQ (menuIds (SampleBrowserPage::buildLibraryContextMenu (folder)),
               juce::StringArray ({ "1", "4", "3", "-", "2", "5", "sub", "101", "102", "103", "104", "-", "100", "-", "199" }));

    auto& store = CustomCategoryManager::getInstance();
    std::vector<juce::Uuid> added;
    // Custom categories take ids from 150 on, so 50 of them would reach 199, the id of the last
    // item. The menu must stop at 198, which leaves room for 49; the last one added is not
    // offered.
    for (int i = 0; i < 50; ++i)
        added.push_back (store.addCategory ("Cat" + juce::String (i), 20.0f, 20000.0f, juce::Colour (0xff000000 + static_cast<juce::uint32> (i * 997)),
                                            10 + i, "C", DrumCategory::Perc));
    const auto ids = menuIds (SampleBrowserPage::buildLibraryContextMenu (folder));
    // The store is one object for the whole process, so the categories must go again, or later
    // tests would find them in their menus.
    for (const auto& id : added)
        store.removeCategory (id);
    EXPECT_TRUE (ids.contains ("150"));
    EXPECT_TRUE (ids.contains ("198"));
    EXPECT_EQ (ids.indexOf ("199"), ids.size() - 1); // only "Manage Categories..."
    // The menu without custom categories has 15 entries; the 49 categories and one entry besides
    // make 65.
    EXPECT_EQ (ids.size(), 15 + 1 + 49);
}

TEST_F (DrumLibraryMenu, CreateNewFolderMakesOnlyAChildOfTheClickedFolder)
{
    const auto root = makeTempFolder ("createRoot");
    storeLibraryFolders (root.getFullPathName());
    page_->setupFolderTreeView();
    test::LogCapture log;
    // One name for each of the five calls: the first is trimmed and created, the second then
    // exists and gives the warning, ".." and the blank name do nothing and warn of nothing, and
    // "a/b" becomes a_b because the slash is replaced.
    typedNames_ = { "  Kicks  ", "Kicks", "..", "   ", "a/b" };
    for (int i = 0; i < 5; ++i)
        page_->handleLibraryMenuResult (4, root);

    EXPECT_TRUE (root.getChildFile ("Kicks").isDirectory());
    EXPECT_TRUE (root.getChildFile ("a_b").isDirectory());
    EXPECT_EQ (warnings_, juce::StringArray ("Folder Exists: A folder with that name already exists."));
    // Nothing may appear beside the clicked folder, whatever was typed.
    EXPECT_FALSE (root.getParentDirectory().getChildFile ("a").exists());
    EXPECT_FALSE (root.getParentDirectory().getChildFile ("up").exists());
    EXPECT_EQ (log.count ("[DroppableTreeView] Created"), 2); // set up again after each creation

    // The parent does not exist and is not created along the way; the user gets a second warning
    // instead.
    page_->createFolderIn (root.getChildFile ("gone"), "New Folder");
    EXPECT_EQ (warnings_.size(), 2);
    EXPECT_TRUE (warnings_[1].startsWith ("Error: Could not create the folder."));
}

TEST_F (DrumLibraryMenu, ARightClickOnTheEmptyTreeOffersAddFolderButNotOnAnItem)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    const auto root = makeTempFolder ("clickRoot");
    storeLibraryFolders (root.getFullPathName());
    page_->setupFolderTreeView();
    page_->enterLibraryMode();
    // A page on the desktop is a real window, which needs a display; hence the skip at the top.
    page_->addToDesktop (0);
    page_->setVisible (true);
    pumpMessages (50);
    auto* tree = page_->getFolderTree();
    ASSERT_TRUE (tree->isVisible());

    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    test::LogCapture log;
    // The events go straight to the page's mouseDown with the tree as their component. With a
    // single root, y = 10 falls on its row, while 5 px above the tree's bottom there is no row.
    page_->mouseDown (test::makeMouseEvent (*tree, { 30, 10 }, { 30, 10 }, right));
    EXPECT_TRUE (log.contains ("Right-click on tree item - letting FolderTreeItem handle it"));
    page_->mouseDown (test::makeMouseEvent (*tree, { 30, tree->getHeight() - 5 }, { 30, tree->getHeight() - 5 }, right));
    EXPECT_TRUE (log.contains ("Right-click on tree view EMPTY background"));
    // Lets an opened menu show, then closes it and runs the messages of its closing while the page
    // still exists.
    pumpMessages (30);
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages (30);
    page_->removeFromDesktop();
}

} // namespace
} // namespace tx5
