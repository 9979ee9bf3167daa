// The browser's drum-library mode: the saved browser state, the folder tree, library loads with the folder
// cache, and the tree's menus and panel.

#include "pages/browser/SampleBrowserPage.h"

#include "core/DetachedJobs.h"
#include "core/platform/UserFolders.h"
#include "pages/browser/LibraryScan.h"
#include "pages/browser/SampleBrowserTile.h"
#include "pages/browser/StoredListMerge.h"
#include "sequencer/CategoryEditorLauncher.h"

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

// Wait in milliseconds between showing a library folder's list and starting its analysis in
// applyLibraryScan.
constexpr int analysisDelayMs = 200;
// Menu ids start at 1 because JUCE reports 0 when a popup menu is dismissed without a choice.
constexpr int menuAddFolder = 1;
constexpr int menuRemove = 2;
constexpr int menuRefresh = 3;
constexpr int menuCreateFolder = 4;
constexpr int menuSegment = 5;
// Ids 100 to 104 must stay consecutive and in this order: handleLibraryMenuResult subtracts 100
// and uses the rest as an index into its category table.
constexpr int menuResetFolder = 100;
constexpr int menuKick = 101;
constexpr int menuSnare = 102;
constexpr int menuHiHat = 103;
constexpr int menuPerc = 104;
// Custom categories take 150 plus their position in the list, so the range up to 198 has room for
// 49 of them.
constexpr int menuFirstCustom = 150;
constexpr int menuLastCustom = 198;
constexpr int menuManageCategories = 199;
// Settings key whose value is a list of full paths joined with "|".
const char* const libraryFoldersKey = "libraryFolders";

/** The stored list as a read keeps it: absolute paths of existing folders, each once, in order. */
juce::Array<juce::File> libraryFoldersIn (const juce::String& value)
{
    juce::Array<juce::File> folders;
    // The empty quote set makes quotation marks in a path ordinary characters. An empty value
    // gives no pieces and so an empty list.
    for (const auto& piece : juce::StringArray::fromTokens (value, "|", {}))
    {
        // juce::File expects an absolute path, so relative or empty pieces are dropped before one
        // is constructed.
        if (! juce::File::isAbsolutePath (piece))
            continue;
        const juce::File folder (piece);
        // The first of several equal entries keeps its place. Files are compared by the platform's
        // rule for upper and lower case.
        if (folder.isDirectory() && ! folders.contains (folder))
            folders.add (folder);
    }
    return folders;
}

juce::StringArray pathsOf (const juce::Array<juce::File>& folders)
{
    juce::StringArray paths;
    for (const auto& folder : folders)
        paths.add (folder.getFullPathName());
    return paths;
}
} // namespace

// Mode ---------------------------------------------------------------------------------------------------------

void SampleBrowserPage::enterLibraryMode()
{
    // The toggle would leave library mode if it were already on, so this entry point calls it only
    // from browser mode.
    if (libraryMode_)
    {
        log ("[SampleBrowserPage] Already in library mode");
        return;
    }
    toggleLibraryMode();
}

// Run this before assigning allFiles_. It leaves the list itself alone and drops only the state
// that refers to it, taking analysisLock_ for the last step, after the analysis has been stopped.
void SampleBrowserPage::replaceFilesForLibrary()
{
    // No analysis result or index-keyed entry of the old list may land on the new one.
    stopAnalysis();
    clearIndexKeyedState();
    progressiveBuildActive_ = false;
    loadPending_ = false;
    std::lock_guard guard (analysisLock_);
    silentIndices_.clear();
}

// Entering keeps a copy of the browser's files and folder and shows an empty grid until a library
// folder is picked. Leaving puts that copy back, if it holds any files.
void SampleBrowserPage::toggleLibraryMode()
{
    if (! libraryMode_)
    {
        // The copy has to be taken before allFiles_ is cleared below. If it is empty there is
        // nothing to go back to, so the button is hidden instead of relabelled.
        savedBrowserFiles_ = allFiles_;
        savedBrowserFolder_ = currentFolder_;
        libraryMode_ = true;
        if (savedBrowserFiles_.isEmpty())
        {
            libraryModeButton_.setVisible (false);
        }
        else
        {
            libraryModeButton_.setButtonText ("< BACK TO SAMPLES");
            libraryModeButton_.setVisible (true);
        }
        rebuildLibraryTree();

        replaceFilesForLibrary();
        allFiles_.clear();
        selectedIndices_.clear();
        // removeAllChildren only detaches the tiles from the grid, so it comes before tiles_ is
        // cleared.
        tileGridContent_.removeAllChildren();
        tiles_.clear();
        if (eqDivider_ != nullptr)
            eqDivider_->clearSamples();
        applyFilters();
        rebuildGrid();
        updateBatchLabel();
        updateSelectionLabel();
        log ("[SampleBrowserPage] Entered library mode (saved " + juce::String (savedBrowserFiles_.size()) + " browser files)");
    }
    else
    {
        libraryMode_ = false;
        libraryModeButton_.setButtonText ("DRUM LIBRARY");
        libraryModeButton_.setVisible (true);
        if (savedBrowserFiles_.isEmpty())
        {
            log ("[SampleBrowserPage] No saved browser state to restore");
        }
        else
        {
            // The old list's state goes first, then the saved list returns and the divider is
            // refilled from the caches by path.
            replaceFilesForLibrary();
            allFiles_ = savedBrowserFiles_;
            currentFolder_ = savedBrowserFolder_;
            showFilterResult();
            restoreFilterBarFromCaches();
        }
    }
    // The folder panel's visibility and the width it takes depend on libraryMode_, so the layout
    // is redone in both directions.
    resized();
    repaint();
}

// Refills the divider without analysing anything. Results are looked up by path, because a file's
// index changes with each list, and each sample is then added under its index in the current
// allFiles_.
void SampleBrowserPage::restoreFilterBarFromCaches()
{
    if (eqDivider_ == nullptr)
        return;
    eqDivider_->clearSamples();
    int fromCache = 0;
    {
        // One lock covers the whole loop, so all files are looked up in the same state of the
        // caches. It is released before the divider is told that loading has ended.
        std::lock_guard guard (analysisLock_);
        for (int i = 0; i < allFiles_.size(); ++i)
        {
            const auto& file = allFiles_.getReference (i);
            const auto path = file.getFullPathName();
            const auto name = file.getFileNameWithoutExtension();
            // A colour stored for the path wins over the colour in the analysis entry, and also
            // over the grey used when there is no entry.
            const auto stored = eqWaveColorsByPath_.find (path);
            const auto hasStored = stored != eqWaveColorsByPath_.end();
            if (const auto entry = analysisCache_.find (path); entry != analysisCache_.end())
            {
                ++fromCache;
                eqDivider_->addSample (i, entry->second.frequency, name, hasStored ? stored->second : entry->second.color, entry->second.subType);
                // The category and loop flag address the sample by index, so they follow
                // addSample. Both are set only for files that have an analysis entry.
                if (const auto ml = mlResultsByPath_.find (path); ml != mlResultsByPath_.end())
                    eqDivider_->setSampleMLCategory (i, ml->second.category);
                if (entry->second.isLoop)
                    eqDivider_->setSampleLoop (i, true);
            }
            else
            {
                // A file without an analysis entry still gets a sample, with placeholders of 200,
                // grey and Unknown, so the divider holds one sample per file.
                eqDivider_->addSample (i, 200.0f, name, hasStored ? stored->second : juce::Colour (0xff808080),
                                       static_cast<int> (DrumType::Unknown));
            }
        }
    }
    eqDivider_->endProgressiveLoading();
    log ("[SampleBrowserPage] EQ divider restored: " + juce::String (allFiles_.size()) + " samples (" + juce::String (fromCache)
         + " from cache)");
}

// Tree ---------------------------------------------------------------------------------------------------------

void SampleBrowserPage::setupFolderTreeView()
{
    // Refreshing and creating a folder run this again while a tree exists. A TreeView does not own
    // its root item, which belongs to libraryRootItem_, so the old view lets go of it before being
    // replaced.
    if (folderTree_ != nullptr)
    {
        folderTree_->clearDropHoverWithoutRepaint();
        folderTree_->setRootItem (nullptr);
    }
    folderTree_ = std::make_unique<DroppableTreeView>();
    folderTree_->setRootItemVisible (false);
    folderTree_->setDefaultOpenness (false);
    folderTree_->setMultiSelectEnabled (false);
    folderTree_->setColour (juce::TreeView::backgroundColourId, juce::Colour (0xff1a1a1a));
    folderTree_->setColour (juce::TreeView::linesColourId, juce::Colour (0xff3a3a3a));
    // With true, mouse events from the tree's nested child components reach this page as well.
    folderTree_->addMouseListener (this, true);
    const juce::WeakReference<SampleBrowserPage> weakThis (this);
    folderTree_->onFilesDropped = [weakThis] (const juce::StringArray& paths, const juce::File& folder, bool isMove)
    {
        if (weakThis != nullptr)
            weakThis->handleFilesDroppedOnFolder (paths, folder, isMove);
    };
    // addChildComponent adds the tree without showing it. The next line then makes it visible only
    // in library mode.
    addChildComponent (*folderTree_);
    folderTree_->setVisible (libraryMode_);
    resized();

    // The list is read from the settings again instead of being kept from memory, so folders that
    // no longer exist on disk also leave the tree on a refresh.
    libraryFolders_ = libraryFoldersIn (openSettings (".settings")->getValue (libraryFoldersKey));
    // This records the list as it was read. saveLibraryFolders compares against it to find what
    // this page has added or removed since, so the two must be set together.
    libraryFoldersBase_ = pathsOf (libraryFolders_);
    for (const auto& folder : libraryFolders_)
        log ("[SampleBrowserPage] Loaded persisted folder: " + folder.getFullPathName());
    if (libraryFolders_.isEmpty())
        log ("[SampleBrowserPage] No library folders configured - user can add via right-click");
    else
        currentLibraryFolder_ = libraryFolders_.getFirst();

    loadClassifications();
    rebuildLibraryTree();
}

// Builds a hidden root with one item per library folder. Call it after every change to
// libraryFolders_, because the tree does not follow the list by itself.
void SampleBrowserPage::rebuildLibraryTree()
{
    if (folderTree_ == nullptr)
        return;
    // The order matters: the view must drop its hover state and its pointer to the root before
    // reset() destroys the items, or it would be left pointing at deleted ones.
    folderTree_->clearDropHoverWithoutRepaint();
    folderTree_->setRootItem (nullptr);
    libraryRootItem_.reset();

    // Without folders the view stays without a root and libraryRootItem_ stays null.
    if (libraryFolders_.isEmpty())
    {
        log ("[SampleBrowserPage] No library folders configured");
        folderTree_->repaint();
        return;
    }

    // The callbacks are copied into the tree items, so they hold the page weakly and do nothing
    // once it is gone.
    const juce::WeakReference<SampleBrowserPage> weakThis (this);
    auto selected = [weakThis] (const juce::File& folder)
    {
        if (weakThis != nullptr)
            weakThis->onLibraryFolderSelected (folder);
    };
    auto rightClick = [weakThis] (const juce::MouseEvent& e, const juce::File& folder)
    {
        if (weakThis != nullptr)
            weakThis->showLibraryContextMenu (e, folder);
    };

    // The root item needs some folder, but setRootItemVisible (false) keeps it from being shown,
    // so the application data path never appears as a row.
    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    libraryRootItem_ = std::make_unique<FolderTreeItem> (appData, true);
    for (const auto& folder : libraryFolders_)
    {
        // addSubItem takes ownership of the item, so it must not be deleted here.
        auto* item = new FolderTreeItem (folder, false);
        item->onFolderSelected = selected;
        item->onRightClick = rightClick;
        libraryRootItem_->addSubItem (item);
    }
    libraryRootItem_->onFolderSelected = selected;
    libraryRootItem_->onRightClick = rightClick;
    // The view receives a plain pointer while libraryRootItem_ stays the owner. It is attached
    // once the sub-items and callbacks are in place.
    folderTree_->setRootItem (libraryRootItem_.get());
    for (int i = 0; i < libraryRootItem_->getNumSubItems(); ++i)
        if (auto* item = dynamic_cast<FolderTreeItem*> (libraryRootItem_->getSubItem (i)))
            applyFolderColours (*item);
    folderTree_->repaint();
    log ("[SampleBrowserPage] Tree rebuilt with " + juce::String (libraryFolders_.size()) + " root folders");
}

// Loading replaces allFiles_, so a selection that arrives outside library mode must not get
// through to it.
void SampleBrowserPage::onLibraryFolderSelected (const juce::File& folder)
{
    if (! libraryMode_)
    {
        log ("[SampleBrowserPage] Not in library mode, ignoring selection");
        return;
    }
    loadLibraryFolder (folder);
}

void SampleBrowserPage::saveLibraryFolders()
{
    // Only the folders this page added or removed change, on the list as stored now: another instance's stay.
    // The stored list is taken as a read takes it, so folders gone from disk drop out at this write.
    const auto mine = pathsOf (libraryFolders_);
    // For example, with A and B as the base and A and C now, this page has removed B and added C.
    // If the stored list is A, B and D by then, D stays, B goes and C is added.
    const auto saved = updateSettings (".settings", [&] (juce::PropertiesFile& settings)
                                       {
                                           const auto stored = pathsOf (libraryFoldersIn (settings.getValue (libraryFoldersKey)));
                                           settings.setValue (libraryFoldersKey,
                                                              StoredListMerge::mergeList (libraryFoldersBase_, mine, stored).joinIntoString ("|"));
                                       });
    if (saved)
    {
        // The base moves only after a successful write, so a failed save leaves the changes to be
        // found again next time. It becomes this page's list, not the merged one: a folder added
        // by another instance is not in libraryFolders_, and having it in the base would make the
        // next save count it as removed here.
        libraryFoldersBase_ = mine;
        log ("[SampleBrowserPage] Saved " + juce::String (libraryFolders_.size()) + " folders");
    }
    else
    {
        log ("[SampleBrowserPage] ERROR: Could not save the library folders to " + getSettingsFile (".settings").getFullPathName());
    }
}

void SampleBrowserPage::addLibraryFolder()
{
    if (! libraryDialogs_.chooseFolder)
        return;
    libraryDialogs_.chooseFolder ("Select folder to add to library",
                                  [weakThis = juce::WeakReference<SampleBrowserPage> (this)] (const juce::File& folder)
                                  {
                                      // The answer arrives through a callback, so the page may be
                                      // gone by then. A result that is not an existing directory
                                      // changes nothing.
                                      if (weakThis == nullptr || ! folder.isDirectory())
                                          return;
                                      if (weakThis->libraryFolders_.contains (folder))
                                      {
                                          log ("[SampleBrowserPage] Folder already in library");
                                          return;
                                      }
                                      weakThis->libraryFolders_.add (folder);
                                      weakThis->saveLibraryFolders();
                                      weakThis->rebuildLibraryTree();
                                  });
}

// Takes the folder out of the library list only; nothing on disk is touched. A folder that is not
// in the list leaves the list as it was.
void SampleBrowserPage::removeLibraryFolder (const juce::File& folder)
{
    libraryFolders_.removeAllInstancesOf (folder);
    saveLibraryFolders();
    rebuildLibraryTree();
}

// Library loads --------------------------------------------------------------------------------------------------

void SampleBrowserPage::loadLibraryFolder (const juce::File& folder)
{
    if (! folder.isDirectory())
    {
        log ("[SampleBrowserPage] ERROR: Not a directory - " + folder.getFullPathName());
        return;
    }
    // Each load takes a new number, which its result carries back. If folder A gets 5 and folder B
    // is picked next and gets 6, A's late result no longer matches and is ignored.
    const auto loadId = ++loadId_;
    currentLibraryFolder_ = folder;
    repaint();

    const auto path = folder.getFullPathName();
    // The time is read before the scan starts. If the folder changes during the scan, the cache
    // entry keeps the earlier time and does not pass for a scan of the newer state.
    const auto modTime = folderModTime (folder);
    std::optional<juce::StringArray> cached;
    {
        // The lock covers only the lookup, which copies the list out. The outcome is no entry, a
        // usable one, or one that no longer fits the folder's time; only the second fills cached.
        std::lock_guard guard (folderCacheLock_);
        if (folderCache_.count (path) == 0)
            log ("[SampleBrowserPage] [FOLDER-CACHE-MISS] No cache for: " + path);
        else if ((cached = usableCachedList (folderCache_, path, modTime)))
            log ("[SampleBrowserPage] [FOLDER-CACHE] Cache entry found, validating in background...");
        else
            log ("[SampleBrowserPage] [FOLDER-CACHE-STALE] Folder modified, rescanning...");
    }

    // Checking and scanning touch the disk, so they run as a detached job. It captures its values
    // by copy because this method returns before it is done, and it only passes weakThis on
    // without using it.
    runDetached (services_.registry, [weakThis = juce::WeakReference<SampleBrowserPage> (this), folder, path, modTime, loadId, cached]
                 {
                     std::optional<juce::Array<juce::File>> files;
                     // An empty cached list is not used, and validation may return no list. In
                     // both cases files stays unset and the folder is scanned below.
                     if (cached.has_value() && ! cached->isEmpty())
                         files = validateCachedList (*cached, cached->size());
                     const auto fromCache = files.has_value();
                     if (! fromCache)
                     {
                         files = listLibraryFolderInDisplayOrder (folder);
                         log ("[SampleBrowserPage] [DISK-SCAN] Found " + juce::String (files->size()) + " audio files in: " + path);
                     }
                     // By now files is set on either path, so it can be dereferenced. The page and
                     // its components are touched only on the message thread, where weakThis is
                     // checked first.
                     juce::MessageManager::callAsync ([weakThis, folder, path, modTime, loadId, fromCache, list = std::move (*files)]
                                                      {
                                                          if (weakThis != nullptr)
                                                              weakThis->applyLibraryScan (folder, path, modTime, list, loadId, fromCache);
                                                      });
                 });
}

// The last step of a load, run on the message thread: it rejects outdated results, caches a fresh
// scan, swaps the list and schedules the analysis.
void SampleBrowserPage::applyLibraryScan (const juce::File& folder, const juce::String& path, juce::int64 modTime,
                                          const juce::Array<juce::File>& files, int loadId, bool fromCache)
{
    // This check comes before any change, so an outdated load alters neither the folder cache nor
    // the list on show.
    const auto current = loadId_.load();
    if (loadId != current)
    {
        log ("[SampleBrowserPage] STALE CALLBACK IGNORED (loadId " + juce::String (loadId) + " != " + juce::String (current) + ")");
        return;
    }

    // Only a disk scan is written back, since a cached result came from the entry already there.
    // An empty scan is stored too, but loadLibraryFolder scans again when it finds an empty list.
    if (! fromCache)
    {
        FolderCacheEntry entry;
        for (const auto& file : files)
            entry.files.add (file.getFullPathName());
        entry.modTime = modTime;
        entry.fileCount = files.size();
        {
            // The entry is built outside the lock, which is held just long enough to move it in.
            std::lock_guard guard (folderCacheLock_);
            folderCache_[path] = std::move (entry);
        }
        log ("[SampleBrowserPage] [FOLDER-CACHE-UPDATE] Cached " + juce::String (files.size()) + " files for: " + path);
    }

    replaceFilesForLibrary();
    // An empty folder shows an empty grid and returns here, so no analysis is scheduled for it.
    if (files.isEmpty())
    {
        log ("[SampleBrowserPage] No audio files found in: " + folder.getFullPathName());
        allFiles_.clear();
        applyFilters();
        rebuildGridProgressive();
        return;
    }

    allFiles_ = files;
    currentFolder_ = folder;
    // The batch position and the selection refer to places in the previous list, so they are reset
    // before the filters run on the new one.
    batchIndex_ = 0;
    selectedIndices_.clear();
    showSelectedOnly_ = false;
    applyFilters();
    rebuildGridProgressive();
    updateBatchLabel();
    updateSelectionLabel();
    // The number is checked again when the delay ends. If another folder was picked within those
    // 200 ms, this call does nothing and the later load brings its own.
    delayedCalls_.callAfter (analysisDelayMs, [this, loadId]
    {
        if (eqDivider_ == nullptr || loadId_.load() != loadId)
            return;
        eqDivider_->clearSamples();
        startEqDividerProcessing();
    });
    log (juce::String ("[SampleBrowserPage] Library folder loaded ") + (fromCache ? "(from cache)" : "(disk scan)") + ": "
         + folder.getFullPathName());
}

// Folder cache ---------------------------------------------------------------------------------------------------

void SampleBrowserPage::loadFolderCache()
{
    // The file is read before the lock is taken, so other users of the cache wait only for the
    // swap.
    auto loaded = loadFolderCacheFile (getFolderCacheFile());
    std::lock_guard guard (folderCacheLock_);
    folderCache_ = std::move (loaded);
}

// Returns a copy made under the lock, which lets saveFolderCache write its file without holding
// it.
FolderCacheMap SampleBrowserPage::copyFolderCache() const
{
    std::lock_guard guard (folderCacheLock_);
    return folderCache_;
}

void SampleBrowserPage::saveFolderCache() const
{
    saveFolderCacheFile (copyFolderCache(), getFolderCacheFile());
}

// Drops the cached scans of the folder and of everything below it. Only paths are compared, so it
// also works for folders that have gone from disk.
void SampleBrowserPage::forgetCachedScansUnder (const juce::File& folder)
{
    std::lock_guard guard (folderCacheLock_);
    // erase returns the next entry, so the iterator is advanced by hand only when nothing was
    // erased.
    for (auto it = folderCache_.begin(); it != folderCache_.end();)
    {
        // A key that is not an absolute path cannot be given to juce::File, so "/" stands in for
        // it. That matches only if the folder being forgotten is "/" itself.
        const juce::File cached (juce::File::isAbsolutePath (it->first) ? it->first : juce::String ("/"));
        // Whole path parts are compared: for /Drums the entries /Drums and /Drums/Kicks go, while
        // /Drums2 stays.
        if (cached == folder || cached.isAChildOf (folder))
            it = folderCache_.erase (it);
        else
            ++it;
    }
}

// Menus ------------------------------------------------------------------------------------------------------------

juce::PopupMenu SampleBrowserPage::buildLibraryContextMenu (const juce::File& folder)
{
    juce::PopupMenu menu;
    menu.addItem (menuAddFolder, "Add Folder...");
    menu.addItem (menuCreateFolder, "Create New Folder...");
    menu.addItem (menuRefresh, "Refresh");
    menu.addSeparator();
    // A folder that no longer exists gets only the three items above, which do not need it to be
    // there.
    if (! folder.isDirectory())
        return menu;

    menu.addItem (menuRemove, "Remove \"" + folder.getFileName() + "\"");
    menu.addItem (menuSegment, "Segment by Category");
    juce::PopupMenu classify;
    classify.addItem (menuKick, "Kick (K)");
    classify.addItem (menuSnare, "Snare (S)");
    classify.addItem (menuHiHat, "HiHat (H)");
    classify.addItem (menuPerc, "Percussion (P)");
    // Only the position in this list goes into the id. handleLibraryMenuResult fetches the list
    // again and uses the same position, so the order of the categories must agree in both places.
    const auto custom = enabledCustomCategories();
    if (! custom.empty())
    {
        classify.addSeparator();
        // Ids stop at 198: 199 is the category editor.
        for (size_t i = 0; i < custom.size() && menuFirstCustom + static_cast<int> (i) <= menuLastCustom; ++i)
            classify.addItem (menuFirstCustom + static_cast<int> (i), custom[i].name + " (" + custom[i].letter + ")");
    }
    classify.addSeparator();
    classify.addItem (menuResetFolder, "Reset All to Auto");
    classify.addSeparator();
    classify.addItem (menuManageCategories, "Manage Categories...");
    // addSubMenu takes the menu by value, so the submenu has to be complete before it is added.
    menu.addSubMenu ("Classify Folder Contents as...", classify);
    return menu;
}

void SampleBrowserPage::showLibraryContextMenu (const juce::MouseEvent& event, const juce::File& folder)
{
    const auto position = event.getScreenPosition();
    // The menu returns at once and reports the choice later, so the folder is captured by copy and
    // the page through a weak reference.
    buildLibraryContextMenu (folder).showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ position.x, position.y, 1, 1 }),
                                                    [weakThis = juce::WeakReference<SampleBrowserPage> (this), folder] (int result)
                                                    {
                                                        if (weakThis != nullptr)
                                                            weakThis->handleLibraryMenuResult (result, folder);
                                                    });
}

void SampleBrowserPage::handleLibraryMenuResult (int result, const juce::File& folder)
{
    // The folder may have vanished while the menu was open, so the branches that work on its
    // contents require it to exist now. A dismissed menu gives 0, which matches no branch.
    const auto exists = folder.isDirectory();
    if (result == menuAddFolder)
    {
        addLibraryFolder();
    }
    else if (result == menuRemove && exists)
    {
        removeLibraryFolder (folder);
    }
    else if (result == menuRefresh)
    {
        log ("[SampleBrowserPage] Refreshing library folder tree...");
        // A sub-folder's new files do not change the folder's own time: its cached scans go too.
        forgetCachedScansUnder (folder);
        // The cached scans are dropped before the tree is set up anew, so the next selection of
        // any folder below this one reads the disk.
        setupFolderTreeView();
        log ("[SampleBrowserPage] Library folder tree refreshed");
    }
    else if (result == menuCreateFolder && libraryDialogs_.askNewFolderName)
    {
        // The name also arrives later through a callback. createFolderIn checks the parent itself,
        // so this branch does not ask whether it exists.
        libraryDialogs_.askNewFolderName ([weakThis = juce::WeakReference<SampleBrowserPage> (this), folder] (const juce::String& name)
                                          {
                                              if (weakThis != nullptr)
                                                  weakThis->createFolderIn (folder, name);
                                          });
    }
    else if (result == menuSegment && exists)
    {
        segmentFolderByCategory (folder);
    }
    else if (result >= menuResetFolder && result <= menuPerc && exists)
    {
        // The order must follow the ids from menuResetFolder to menuPerc. For example, 103 minus
        // 100 gives 3, HiHat, while the reset item gives 0 and passes Other.
        const DrumCategory categories[] = { DrumCategory::Other, DrumCategory::Kick, DrumCategory::Snare, DrumCategory::HiHat,
                                            DrumCategory::Perc };
        const auto category = categories[result - menuResetFolder];
        log ("[SampleBrowserPage] Classifying folder: " + folder.getFullPathName() + " as " + getDrumCategoryName (category));
        classifyFolder (folder, category);
    }
    else if (result >= menuFirstCustom && result <= menuLastCustom && exists)
    {
        const auto custom = enabledCustomCategories();
        const auto position = static_cast<size_t> (result - menuFirstCustom);
        // The list may have become shorter since the menu was built. With three categories left,
        // id 155 gives position 5 and is ignored.
        if (position < custom.size())
        {
            log ("[SampleBrowserPage] Classify folder as custom category: " + custom[position].name + " on folder: " + folder.getFullPathName());
            classifyFolderAsCustom (folder, custom[position]);
        }
    }
    else if (result == menuManageCategories)
    {
        // The editor is opened from a later message, after this menu callback has returned.
        juce::MessageManager::callAsync ([] { CategoryEditorLauncher::open(); });
    }
}

void SampleBrowserPage::createFolderIn (const juce::File& parent, const juce::String& typedName)
{
    if (typedName.trim().isEmpty())
        return;
    // Made like a kit name, so the new folder is always a child of the clicked one.
    const auto name = sanitiseFolderName (typedName);
    // A name that is not blank can still have nothing left after sanitising. It is refused,
    // because an empty child name would not name a new folder.
    if (name.isEmpty())
    {
        log ("[SampleBrowserPage] Folder name refused: " + typedName.trim());
        return;
    }
    const auto target = parent.getChildFile (name);
    // exists() is also true for a plain file, so a file with the same name blocks the folder too.
    if (target.exists())
    {
        if (libraryDialogs_.showWarning)
            libraryDialogs_.showWarning ("Folder Exists", "A folder with that name already exists.");
        return;
    }
    // createDirectory also creates missing parents, so the parent is checked first. A clicked
    // folder that has since been deleted leads to the warning below and is not brought back.
    if (parent.isDirectory() && target.createDirectory().wasOk())
    {
        setupFolderTreeView();
        return;
    }
    if (libraryDialogs_.showWarning)
        libraryDialogs_.showWarning ("Error", "Could not create the folder. Check permissions.");
}

// There is no clicked folder and no mouse event here, so the menu opens at the current mouse
// position and offers only the item that needs neither.
void SampleBrowserPage::showEmptyTreeMenu()
{
    const auto position = juce::Desktop::getMousePosition();
    juce::PopupMenu menu;
    menu.addItem (menuAddFolder, "Add Folder...");
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ position.x, position.y, 1, 1 }),
                        [weakThis = juce::WeakReference<SampleBrowserPage> (this)] (int result)
                        {
                            if (weakThis != nullptr && result == menuAddFolder)
                                weakThis->addLibraryFolder();
                        });
}

// Panel layout and painting ------------------------------------------------------------------------------------------

void SampleBrowserPage::layoutLibraryPanel (juce::Rectangle<int>& c)
{
    // The enlarged sequencer takes the whole content area: the panel would lie over its rows and take their
    // clicks, so it hides until the sequencer shrinks and then comes back as it was.
    const auto panelShown = libraryMode_ && ! sequencerExpanded_;
    // A collapsed panel hides the tree and the add button but keeps its toggle, which is the way
    // to open it again.
    const auto treeShown = panelShown && ! folderPanelCollapsed_;
    if (folderTree_ != nullptr)
        folderTree_->setVisible (treeShown);
    addFolderButton_.setVisible (treeShown);
    folderPanelToggle_.setVisible (panelShown);
    if (! panelShown)
        return;

    // The toggle is 60 high, so subtracting 30 centres it. With a top of 50 and a height of 400 it
    // starts at 220 and ends at 280, around the middle at 250.
    const auto toggleY = c.getY() + c.getHeight() / 2 - 30;
    if (folderPanelCollapsed_)
    {
        folderPanelToggle_.setBounds (c.getX(), toggleY, 20, 60);
        // Takes the toggle's 20 pixels and a gap of 4 off the area that the caller goes on to use.
        c.removeFromLeft (24);
        return;
    }

    // removeFromLeft also shrinks c, which is the caller's rectangle, so what remains in it is the
    // space beside the panel. A content area narrower than 240 is used up completely.
    const auto panel = c.removeFromLeft (juce::jmin (240, c.getWidth()));
    // The toggle covers the panel's last 20 pixels. The button and tree start 4 in and are 24
    // narrower than the panel, so at 240 they run from 4 to 220, where the toggle begins.
    folderPanelToggle_.setBounds (panel.getRight() - 20, toggleY, 20, 60);
    // The button is 28 high once the area has 64 or more. At a height of 50 it shrinks to 14, and
    // below 36 the value turns negative and is raised to 0 on the next line.
    const auto buttonHeight = juce::jmin (28, c.getHeight() - 36);
    addFolderButton_.setBounds (panel.getX() + 4, panel.getY() + 30, panel.getWidth() - 24, juce::jmax (0, buttonHeight));
    if (folderTree_ != nullptr)
    {
        const auto treeTop = addFolderButton_.getBottom() + 6;
        folderTree_->setBounds (panel.getX() + 4, treeTop, juce::jmax (0, panel.getWidth() - 24), juce::jmax (0, c.getBottom() - 6 - treeTop));
        // This replaces the solid background from setupFolderTreeView, so the panel drawn by
        // paintFolderPanel shows through the tree.
        folderTree_->setColour (juce::TreeView::backgroundColourId, juce::Colours::transparentBlack);
    }
    c.removeFromLeft (8);
}

void SampleBrowserPage::paintFolderPanel (juce::Graphics& g)
{
    // The tree's visibility is tested as well as the mode, because layoutLibraryPanel also hides
    // the tree while the sequencer is enlarged.
    if (! libraryMode_ || folderPanelCollapsed_ || folderTree_ == nullptr || ! folderTree_->isVisible())
        return;

    // The position is worked out again from the page's bounds, so the margin of 12, the offset of
    // 36 and the cap of 240 have to agree with the area the layout uses.
    const auto a = getLocalBounds().reduced (12);
    const auto l = static_cast<float> (juce::jmin (240, a.getWidth()));
    const auto x = static_cast<float> (a.getX());
    const auto y = static_cast<float> (a.getY() + juce::jmin (36, a.getHeight()));
    const auto w = juce::jmax (0.0f, l - 16.0f);
    // Down to the tree's bottom (6 above the content area's), not behind the sequencer below it.
    const auto ph = juce::jmax (0.0f, static_cast<float> (folderTree_->getBottom() + 6) - y);

    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (x, y, w, ph, 8.0f);
    g.setColour (juce::Colour (0xff3a3a45));
    // The half-pixel offset and the size reduced by 1 keep the one-pixel outline inside the filled
    // shape.
    g.drawRoundedRectangle (x + 0.5f, y + 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, ph - 1.0f), 8.0f, 1.0f);

    const auto hh = juce::jmin (ph, 34.0f);
    juce::Path header;
    // The flags round only the two top corners, so the header meets the panel below it with a
    // straight edge.
    header.addRoundedRectangle (x, y, w, hh, 8.0f, 8.0f, true, true, false, false);
    g.setColour (juce::Colour (0xff2a2a35));
    g.fillPath (header);
    g.setColour (juce::Colour (0xff3a3a45));
    // At full width the line runs from 8 to 216, which leaves 8 on each side of the 224 wide
    // background.
    g.drawHorizontalLine (static_cast<int> (y + hh), x + 8.0f, x + l - 24.0f);

    const auto cy = y + hh / 2.0f;
    juce::Path icon;
    icon.addRoundedRectangle (x + 12.0f, cy - 3.75f, 15.0f, 11.25f, 2.0f);
    // The folder's tab ends 1.75 above the centre line and its body starts 3.75 above it, so they
    // overlap by 2 and no gap shows.
    icon.addRoundedRectangle (x + 12.0f, cy - 7.5f, 6.0f, 5.75f, 2.0f, 2.0f, true, true, false, false);
    g.setColour (juce::Colour (0xffffd700));
    g.fillPath (icon);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText ("FOLDERS", juce::Rectangle<float> (x + 34.0f, y, juce::jmax (0.0f, l - 54.0f), hh), juce::Justification::centredLeft, true);

    if (! libraryFolders_.isEmpty())
    {
        g.setColour (juce::Colour (0xff888899));
        g.setFont (juce::Font (11.0f));
        // The count is right-aligned in a box 30 narrower than the panel, so at full width it ends
        // at 210, clear of the toggle that starts at 220.
        g.drawText (juce::String (libraryFolders_.size()), juce::Rectangle<float> (x, y, juce::jmax (0.0f, l - 30.0f), hh),
                    juce::Justification::centredRight, false);
    }
    else
    {
        g.setColour (juce::Colour (0xff666677));
        g.setFont (juce::Font (11.0f, juce::Font::italic));
        g.drawText ("Right-click to add folders",
                    juce::Rectangle<float> (x + 12.0f, y + 48.0f, juce::jmax (0.0f, l - 44.0f), juce::jmax (0.0f, juce::jmax (0.0f, ph - 36.0f) - 24.0f)),
                    juce::Justification::centredTop, true);
    }
}

} // namespace tx5
