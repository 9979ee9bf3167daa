// The browser's manual classifications: stored form, one sample, folder colours, and the jobs that classify
// a selection or a library folder on a worker.

#include "pages/browser/SampleBrowserPage.h"

#include "analysis/classify/CustomCategoryManager.h"
#include "core/DetachedJobs.h"
#include "core/EventBus.h"
#include "core/SaveFailure.h"
#include "core/platform/UserFolders.h"
#include "pages/browser/SampleBrowserTile.h"
#include "pages/browser/StoredClassifications.h"

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

// Doubles as "no colour": setFolderCategoryColour erases a folder's entry when given this exact
// value, and a Custom sample without a visible tile is stored with it.
const juce::Colour neutralGrey { 0xff808080 };
// Differs from neutralGrey (0x88 against 0x80 per channel), so setFolderCategoryColour keeps it as
// an entry of its own instead of erasing the folder from the map.
const juce::Colour resetFolderColour { 0xff888888 };

// JUCE returns a null primary display on a machine without a screen. openClassifyWindow then opens
// no window, and the job itself runs as usual.
bool hasDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

// One warning for a classification by hand, whether its classifications or its training samples failed.
std::shared_ptr<SaveFailureNotice> classificationSaveNotice()
{
    return SaveFailureNotice::make ("The classification could not be written to your per-user folder (Tobrix5.settings, "
                                    "ml_training_data.json). It stays in use until the program closes.");
}
} // namespace

// Stored form ----------------------------------------------------------------------------------------------------

void SampleBrowserPage::loadClassifications()
{
    // The flag goes up before anything is read, so a second call returns here and cannot put
    // stored values back over classifications changed in the page since.
    if (classificationsLoaded_)
        return;
    classificationsLoaded_ = true;

    const auto settings = openSettings (".settings");
    const auto sampleText = settings->getValue (StoredClassifications::sampleKey);
    const auto stored = StoredClassifications::parse (sampleText, settings->getValue (StoredClassifications::folderKey));
    {
        // analysisLock_ guards the per-sample maps and the set of manual paths. The folder colours
        // filled below are handled without it here and in the other methods of this page.
        std::lock_guard guard (analysisLock_);
        for (const auto& [path, category] : stored.categoryByPath)
        {
            // Override and path go in together. Code that adds or erases one has to do the same
            // with the other, because the save is built from both.
            manualCategoryOverridesByPath_[path] = static_cast<DrumCategory> (category);
            manuallyClassifiedPaths_.insert (path);
        }
        for (const auto& [path, colour] : stored.colourByPath)
            eqWaveColorsByPath_[path] = colour;
    }
    for (const auto& [path, colour] : stored.folderColourByPath)
        folderColoursByPath_[path] = colour;
    // In the form a save writes, so an entry counts as changed only when the page changed it.
    std::set<juce::String> storedPaths;
    // Mirrors what manuallyClassifiedPaths_ was just given, so the text handed over as the loaded
    // state comes from the same formatter and the same kind of input as sampleClassificationsText.
    for (const auto& [path, category] : stored.categoryByPath)
        storedPaths.insert (path);
    classificationSaves_->loaded (StoredClassifications::formatSamples (storedPaths, stored.categoryByPath, stored.colourByPath),
                                  StoredClassifications::formatFolders (stored.folderColourByPath));

    if (sampleText.isEmpty())
        log ("[CLASSIFY-DEBUG] No saved classifications found in settings file");
    else
        log ("[SampleBrowserPage] Loaded " + juce::String (static_cast<int> (stored.categoryByPath.size())) + " sample classifications");
    log ("[SampleBrowserPage] Loaded " + juce::String (static_cast<int> (stored.folderColourByPath.size())) + " folder classifications");
}

// Turns the enum values into the plain integers formatSamples takes. The lock is held until the
// text is complete, since the path set and the colours are passed straight from the members. It
// takes analysisLock_ itself, so the callers here close their own locked block before saving.
juce::String SampleBrowserPage::sampleClassificationsText() const
{
    std::map<juce::String, int> categories;
    std::lock_guard guard (analysisLock_);
    for (const auto& [path, category] : manualCategoryOverridesByPath_)
        categories[path] = static_cast<int> (category);
    return StoredClassifications::formatSamples (manuallyClassifiedPaths_, categories, eqWaveColorsByPath_);
}

// Has to run on the thread that owns the page's folder colours, as folderColoursByPath_ is read
// without a lock. A worker is handed the finished snapshot and does not read the maps.
ClassificationSaves::Snapshot SampleBrowserPage::takeClassificationSnapshot() const
{
    return classificationSaves_->take (sampleClassificationsText(), StoredClassifications::formatFolders (folderColoursByPath_));
}

// Writes on the calling thread, so the outcome is known on return. Only a failed write is
// reported; a superseded one passes silently. A null notice is accepted here and leaves just the
// log line.
void SampleBrowserPage::saveClassifications (const std::shared_ptr<SaveFailureNotice>& notice)
{
    if (classificationSaves_->write (takeClassificationSnapshot()) == ClassificationSaves::Outcome::failed)
    {
        log ("[SampleBrowserPage] ERROR: Classifications not saved to " + getSettingsFile (".settings").getFullPathName());
        if (notice != nullptr)
            notice->report();
    }
}

// Same save, with the write moved to a worker. Unlike saveClassifications it uses the notice
// without a null check, so callers must pass one.
void SampleBrowserPage::saveClassificationsInBackground (const std::shared_ptr<SaveFailureNotice>& notice)
{
    // The snapshot is taken while the lambda is being built, still on the calling thread, so
    // changes made after this call are not part of it. The job holds its own copy of
    // classificationSaves_ and not the page, which may be gone before the write happens.
    runDetached (services_.registry, [saves = classificationSaves_, snapshot = takeClassificationSnapshot(), notice]
                 {
                     try
                     {
                         // A clear or a later save that came first wins: this one writes nothing.
                         const auto outcome = saves->write (snapshot);
                         if (outcome == ClassificationSaves::Outcome::failed)
                             notice->report();
                         // Three outcomes, three lines: superseded is a normal end, as when a
                         // clear arrives between the snapshot and the write, and only the last
                         // branch is an error.
                         log (outcome == ClassificationSaves::Outcome::superseded
                                  ? "[SampleBrowserPage] Classifications not saved: they were cleared or saved again meanwhile"
                              : outcome == ClassificationSaves::Outcome::saved ? "[SampleBrowserPage] Classifications saved to disk"
                                                                               : "[SampleBrowserPage] ERROR: Classifications not saved to disk");
                     }
                     catch (const std::exception& e)
                     {
                         log (juce::String ("[SampleBrowserPage] ERROR: Classifications not saved: ") + e.what());
                     }
                 });
}

void SampleBrowserPage::subscribeClassificationEvents()
{
    auto* bus = services_.bus;
    if (bus == nullptr)
        return;
    // The returned id is kept for unsubscribeClassificationEvents, where 0 stands for "not
    // subscribed". The callback uses the page directly when it runs on the message thread, so the
    // subscription has to end before the page is destroyed.
    classificationsClearedSubscription_ = bus->subscribe (
        StoredClassifications::clearedTopic,
        [this, weakThis = juce::WeakReference<SampleBrowserPage> (this)] (const juce::var&)
        {
            // Inside the publish on the message thread, before the stored keys go, so no save of ours can follow.
            if (juce::MessageManager::existsAndIsCurrentThread())
                forgetManualClassifications();
            else
                juce::MessageManager::callAsync ([weakThis]
                                                 {
                                                     // The page may have been deleted between the publish
                                                     // on another thread and this message, in which case
                                                     // there is nothing left to forget.
                                                     if (weakThis != nullptr)
                                                         weakThis->forgetManualClassifications();
                                                 });
        });
}

void SampleBrowserPage::unsubscribeClassificationEvents()
{
    auto* bus = services_.bus;
    // The exchange sets the id to 0 as it is passed on, so a second call finds nothing to remove
    // and does not unsubscribe the same id twice.
    if (bus != nullptr && classificationsClearedSubscription_ != 0)
        bus->unsubscribe (StoredClassifications::clearedTopic, std::exchange (classificationsClearedSubscription_, 0));
}

void SampleBrowserPage::forgetManualClassifications()
{
    // Comes before the maps are emptied, so a background save whose snapshot was taken earlier is
    // turned away as superseded instead of writing the old classifications back.
    classificationSaves_->cleared();
    std::set<juce::String> cleared;
    std::map<juce::String, int> mlCategoryByPath;
    {
        std::lock_guard guard (analysisLock_);
        // Swaps the members for empty ones and keeps the old contents. The overrides are merged
        // into the same set, so a path held in just one of the two is still reset below, and a
        // path held in both counts once.
        cleared = std::exchange (manuallyClassifiedPaths_, {});
        for (const auto& [path, category] : std::exchange (manualCategoryOverridesByPath_, {}))
            cleared.insert (path);
        // The ML categories are copied out under the lock, so the divider can be updated further
        // down without holding it.
        for (const auto& path : cleared)
            if (const auto ml = mlResultsByPath_.find (path); ml != mlResultsByPath_.end())
                mlCategoryByPath[path] = ml->second.category;
    }

    // As a reset of one tile does: not manual any more, the colour stays until the sample is analysed again.
    for (auto* tile : tiles_)
    {
        if (tile->isManual_)
        {
            tile->isManual_ = false;
            tile->repaint();
        }
    }
    if (eqDivider_ != nullptr && ! cleared.empty())
    {
        // The divider addresses samples by their position in allFiles_, while the cleared set
        // holds paths, so the whole list is walked to translate one into the other.
        for (int i = 0; i < allFiles_.size(); ++i)
        {
            const auto path = allFiles_.getReference (i).getFullPathName();
            if (cleared.count (path) == 0)
                continue;
            const auto ml = mlCategoryByPath.find (path);
            // Falls back from the manual category to the analysed one. A path with no ML result
            // gets 7, the same value a reset in applyManualClassification uses.
            eqDivider_->setSampleMLCategory (i, ml != mlCategoryByPath.end() ? ml->second : 7);
        }
        // Called once after the loop, when the divider has received the last changed category.
        eqDivider_->endProgressiveLoading();
    }

    // Counted before the map is emptied, because the log line at the end still needs the number.
    const auto folders = folderColoursByPath_.size();
    folderColoursByPath_.clear();
    if (libraryRootItem_ != nullptr)
    {
        // A std::function, so that the lambda can call itself through the captured reference. It
        // is used only within this block, while that reference is valid. Items that are not
        // folders are left alone, but their sub-items are still visited.
        std::function<void (juce::TreeViewItem&)> uncolour = [&uncolour] (juce::TreeViewItem& item)
        {
            // Fully transparent means "no colour", the same value the lookup installed by
            // applyFolderColours returns for a folder without an entry.
            if (auto* folderItem = dynamic_cast<FolderTreeItem*> (&item))
                folderItem->setColour (juce::Colour (0x00000000));
            for (int i = 0; i < item.getNumSubItems(); ++i)
                uncolour (*item.getSubItem (i));
        };
        uncolour (*libraryRootItem_);
        if (folderTree_ != nullptr)
            folderTree_->repaint();
    }
    log ("[SampleBrowserPage] Manual classifications cleared: " + juce::String (static_cast<int> (cleared.size())) + " samples, "
         + juce::String (static_cast<int> (folders)) + " folders");
}

// One sample -----------------------------------------------------------------------------------------------------

void SampleBrowserPage::applyManualClassification (int index, DrumCategory category, bool reset)
{
    // Accepts 0 up to size - 1. An index from a list that has since become shorter, or a negative
    // one, changes nothing and saves nothing.
    if (! juce::isPositiveAndBelow (index, allFiles_.size()))
        return;
    const auto notice = classificationSaveNotice();
    // A copy, not a reference into allFiles_, because the training job below may still use it
    // after the list has changed.
    const auto file = allFiles_.getReference (index);
    const auto path = file.getFullPathName();
    auto* tile = firstTileWithIndex (index);
    // A hidden tile is treated like a missing one: the maps and the divider are updated, the
    // tile's own fields are not.
    if (tile != nullptr && ! tile->isVisible())
        tile = nullptr;

    if (reset)
    {
        // Stays 7 when the sample has no ML result, so the divider still gets a category after the
        // manual one is gone.
        int mlCategory = 7;
        {
            std::lock_guard guard (analysisLock_);
            // Both manual records go, while the entry in eqWaveColorsByPath_ stays. That is why
            // the tile can take its colour from there a few lines down.
            manualCategoryOverridesByPath_.erase (path);
            manuallyClassifiedPaths_.erase (path);
            if (const auto colour = eqWaveColorsByPath_.find (path); colour != eqWaveColorsByPath_.end() && tile != nullptr)
            {
                tile->waveformColour_ = colour->second;
                tile->isManual_ = false;
                tile->repaint();
            }
            if (const auto ml = mlResultsByPath_.find (path); ml != mlResultsByPath_.end())
                mlCategory = ml->second.category;
        }
        if (eqDivider_ != nullptr)
        {
            eqDivider_->setSampleMLCategory (index, mlCategory);
            eqDivider_->endProgressiveLoading();
        }
    }
    else
    {
        const auto custom = category == DrumCategory::Custom;
        // DrumCategory::Custom has no single colour, and this method is not told which custom
        // category is meant. The sample therefore keeps what its tile shows. With no visible tile,
        // Custom is recorded as 0xff808080, while any other category takes its fixed colour in
        // both cases.
        const auto colour = custom ? (tile != nullptr ? tile->waveformColour_ : neutralGrey) : getDrumCategoryColour (category);
        {
            // The three entries change under one lock, so a reader holding it cannot see a path
            // marked manual without its category or colour.
            std::lock_guard guard (analysisLock_);
            manualCategoryOverridesByPath_[path] = category;
            manuallyClassifiedPaths_.insert (path);
            eqWaveColorsByPath_[path] = colour;
        }
        if (tile != nullptr)
        {
            tile->waveformColour_ = colour;
            tile->isManual_ = true;
            tile->category_ = static_cast<int> (category);
            tile->repaint();
        }
        if (eqDivider_ != nullptr)
        {
            // Custom categories with different colours share the one value DrumCategory::Custom,
            // so the colour has to be passed on next to the category.
            if (custom)
                eqDivider_->setSampleColour (index, colour);
            eqDivider_->setSampleMLCategory (index, static_cast<int> (category));
            eqDivider_->endProgressiveLoading();
        }
        // Other and Unclassified are not used as training examples. Custom is left out because a
        // custom example needs the category's id, which this method does not have;
        // applySelectionJob records those through recordCustomCorrection.
        const auto trains = category != DrumCategory::Other && category != DrumCategory::Unclassified && ! custom;
        if (trains && file.existsAsFile() && trainer_.recordCorrection)
        {
            // The recorder, the file and the notice are copied into the job, so it does not depend
            // on the page still being there.
            runDetached (services_.registry, [record = trainer_.recordCorrection, file, category, notice]
                         {
                             try
                             {
                                 if (! record (file, static_cast<int> (category)))
                                     notice->report();
                                 log ("[CLASSIFY-DEBUG] [ML] Recorded single tile correction: " + file.getFileName() + " -> "
                                      + getDrumCategoryName (category));
                             }
                             catch (const std::exception& e)
                             {
                                 log (juce::String ("[CLASSIFY-DEBUG] [ML] ERROR: Correction not recorded: ") + e.what());
                             }
                         });
        }
    }
    log ("[SampleBrowserPage] Manual override: " + file.getFileName() + " -> " + (reset ? juce::String ("RESET") : getDrumCategoryName (category)));
    // Runs for a reset too, so the stored text loses the path. It has to come after the locked
    // blocks above: the maps must be up to date, and building the text takes the lock again.
    saveClassifications (notice);
}

// Folder colours -------------------------------------------------------------------------------------------------

namespace
{
// Depth-first, testing the item before its children, and returning the first folder whose full
// path matches exactly. Items of another type are searched through. The result is null when no
// item for that folder is in the tree at the moment.
FolderTreeItem* findFolderItem (juce::TreeViewItem& item, const juce::String& path)
{
    if (auto* folderItem = dynamic_cast<FolderTreeItem*> (&item); folderItem != nullptr && folderItem->getFolder().getFullPathName() == path)
        return folderItem;
    for (int i = 0; i < item.getNumSubItems(); ++i)
        if (auto* found = findFolderItem (*item.getSubItem (i), path))
            return found;
    return nullptr;
}
} // namespace

void SampleBrowserPage::setFolderCategoryColour (const juce::String& folderPath, juce::Colour colour)
{
    // A transparent colour or neutralGrey removes the entry, anything else replaces it. For
    // example 0xff808080 erases, while 0xff888888 is stored. Nothing is written to disk here: the
    // caller saves afterwards.
    if (colour.getAlpha() != 0 && colour != neutralGrey)
        folderColoursByPath_[folderPath] = colour;
    else
        folderColoursByPath_.erase (folderPath);

    // The map is already updated, so a folder without an item in the tree is not lost: the lookup
    // from applyFolderColours reads the map whenever it is called.
    if (folderTree_ != nullptr && libraryRootItem_ != nullptr)
    {
        if (auto* item = findFolderItem (*libraryRootItem_, folderPath))
        {
            item->setColour (colour);
            folderTree_->repaint();
        }
    }
    log ("[SampleBrowserPage] Set folder category color: " + juce::File (folderPath).getFileName() + " -> "
         + colour.toDisplayString (true).toUpperCase());
}

void SampleBrowserPage::applyFolderColours (FolderTreeItem& item)
{
    // Looks in the map at the time of the call, so it also reports colours set or cleared after
    // this point. The weak reference covers a tree item that outlives the page; it then gets the
    // transparent "no colour".
    item.getFolderColour = [weakThis = juce::WeakReference<SampleBrowserPage> (this)] (const juce::File& folder)
    {
        if (weakThis == nullptr)
            return juce::Colour (0x00000000);
        const auto it = weakThis->folderColoursByPath_.find (folder.getFullPathName());
        return it != weakThis->folderColoursByPath_.end() ? it->second : juce::Colour (0x00000000);
    };
    // An item without an entry is not touched, so this does not remove a colour it already shows.
    if (const auto it = folderColoursByPath_.find (item.getFolder().getFullPathName()); it != folderColoursByPath_.end())
        item.setColour (it->second);
    // Reaches the sub-items that exist now. A child that is not a folder item ends that branch,
    // unlike in findFolderItem, which searches on below it.
    for (int i = 0; i < item.getNumSubItems(); ++i)
        if (auto* child = dynamic_cast<FolderTreeItem*> (item.getSubItem (i)))
            applyFolderColours (*child);
}

// Jobs -----------------------------------------------------------------------------------------------------------

void SampleBrowserPage::openClassifyWindow (const juce::String& message)
{
    // Reset even when no window follows, so a value left by the last job does not show up in the
    // next progress bar.
    classifyProgress_ = 0.0;
    if (! hasDisplay())
        return;
    classifyWindow_ = std::make_unique<juce::AlertWindow> ("Classifying Samples", message, juce::MessageBoxIconType::NoIcon);
    // The bar keeps a reference to classifyProgress_ and reads it while it is shown. Jobs must
    // therefore change the value on the message thread, and the member must outlive the window.
    classifyWindow_->addProgressBarComponent (classifyProgress_);
    // Takes keyboard focus, has no callback, and is told not to delete itself on dismissal,
    // because classifyWindow_ owns the window.
    classifyWindow_->enterModalState (true, nullptr, false);
}

void SampleBrowserPage::closeClassifyWindow()
{
    // Null when there was no display to open it on, so callers need not check first.
    if (classifyWindow_ == nullptr)
        return;
    classifyWindow_->exitModalState (0);
    classifyWindow_->setVisible (false);
    // Deleted on a later turn: this call may come from inside the window's own message handling.
    juce::MessageManager::callAsync ([weakThis = juce::WeakReference<SampleBrowserPage> (this)]
                                     {
                                         // A new job may have opened another window before this
                                         // message runs. That one is visible and is kept; the
                                         // hidden one closed above is deleted.
                                         if (weakThis != nullptr && weakThis->classifyWindow_ != nullptr
                                             && ! weakThis->classifyWindow_->isVisible())
                                             weakThis->classifyWindow_.reset();
                                     });
}

namespace
{
// Brings a worker's result to the page: apply runs on the message thread and gets the page, or is
// dropped if the page has gone. The weak reference is followed only there, so the worker itself
// does not touch the page.
template <typename Apply>
void postResult (juce::WeakReference<SampleBrowserPage> page, Apply apply)
{
    juce::MessageManager::callAsync ([page, apply = std::move (apply)]
                                     {
                                         if (page != nullptr)
                                             apply (*page);
                                     });
}
} // namespace

void SampleBrowserPage::classifySelectedSamples (DrumCategory category)
{
    ClassifyTarget target;
    target.category = category;
    startSelectionJob (target, "classifySelectedSamples");
}

void SampleBrowserPage::classifySelectedAsCustom (const juce::String& customCategoryId)
{
    // Resolved before the job starts. The name and colour are copied into the target, so the
    // worker and the later apply step do not ask the manager again.
    const auto category = CustomCategoryManager::getInstance().getCategoryById (juce::Uuid (customCategoryId));
    if (! category.has_value())
    {
        log ("[SampleBrowserPage] classifySelectedAsCustom: no custom category " + customCategoryId);
        return;
    }
    ClassifyTarget target;
    target.custom = true;
    target.category = DrumCategory::Custom;
    target.customId = customCategoryId;
    target.customName = category->name;
    target.customColour = category->color;
    startSelectionJob (target, "classifySelectedAsCustom");
}

void SampleBrowserPage::startSelectionJob (const ClassifyTarget& target, const juce::String& commandName)
{
    if (selectedIndices_.empty())
    {
        log ("[SampleBrowserPage] " + commandName + ": no samples selected");
        return;
    }
    // Index and file are captured as pairs, so the worker reads neither selectedIndices_ nor
    // allFiles_. The index is needed later to find the tile, the file to do the work.
    std::vector<std::pair<int, juce::File>> files;
    // Indices outside the current list are skipped. With 10 files and a selection of 3 and 12,
    // only 3 is processed; if none remain, the job is not started.
    for (const auto index : selectedIndices_)
        if (juce::isPositiveAndBelow (index, allFiles_.size()))
            files.emplace_back (index, allFiles_.getReference (index));
    if (files.empty())
    {
        log ("[SampleBrowserPage] No valid files in selection");
        return;
    }

    const auto count = juce::String (static_cast<int> (files.size()));
    openClassifyWindow (target.custom ? "Processing " + count + " files as " + target.customName + "..."
                                      : "Processing " + count + " selected files...");
    const juce::WeakReference<SampleBrowserPage> weakThis (this);
    runDetached (services_.registry, [weakThis, files, target]
                 {
                     ClassificationJobResult result;
                     try
                     {
                         // A custom category brings its own colour, so it passes an empty
                         // AnalyseColour; other targets pass the drum analyser. Progress is posted
                         // rather than written, since the bar reads the value on the message
                         // thread.
                         result = runSelectionJob (files, target, target.custom ? AnalyseColour() : makeDrumAnalyserColour(),
                                                   [weakThis] (double progress)
                                                   { postResult (weakThis, [progress] (SampleBrowserPage& page) { page.classifyProgress_ = progress; }); });
                     }
                     catch (const std::exception& e)
                     {
                         // The modal window must not outlive a job that ended.
                         log (juce::String ("[SampleBrowserPage] ERROR: Classification failed: ") + e.what());
                         postResult (weakThis, [] (SampleBrowserPage& page) { page.closeClassifyWindow(); });
                         return;
                     }
                     postResult (weakThis, [result = std::move (result), target] (SampleBrowserPage& page) { page.applySelectionJob (result, target); });
                 });
}

// Changes the first tile that carries the index and stops; with no such tile it does nothing. With
// setColour false the colour argument is ignored and the waveform keeps what it shows.
void SampleBrowserPage::setTileClassification (int index, juce::Colour colour, bool manual, int category, bool setColour)
{
    for (auto* tile : tiles_)
    {
        if (tile->index_ != index)
            continue;
        if (setColour)
            tile->waveformColour_ = colour;
        tile->isManual_ = manual;
        tile->category_ = category;
        tile->repaint();
        return;
    }
}

void SampleBrowserPage::applySelectionJob (const ClassificationJobResult& result, const ClassifyTarget& target)
{
    if (classifyWindow_ != nullptr)
        classifyWindow_->setMessage ("Applying results to " + juce::String (result.fileCount) + " files...");

    // False for a target that takes classifications away instead of setting them: the manual
    // entries are then erased, the tiles get 7 and no training examples are collected.
    const auto records = target.records();
    const auto tileCategory = records ? static_cast<int> (target.category) : 7;
    std::vector<juce::File> toTrain;
    {
        // The maps are finished and the lock released before tiles and divider are touched and
        // before saveClassifications, which takes the lock again.
        std::lock_guard guard (analysisLock_);
        if (target.custom)
        {
            // Custom results are read from pathByIndex and share the target's single colour; the
            // other branch reads colourByIndex, with a colour per sample.
            for (const auto& [index, path] : result.pathByIndex)
            {
                eqWaveColorsByPath_[path] = target.customColour;
                manualCategoryOverridesByPath_[path] = DrumCategory::Custom;
                manuallyClassifiedPaths_.insert (path);
                toTrain.emplace_back (path);
            }
        }
        else
        {
            for (const auto& [index, colour] : result.colourByIndex)
            {
                // The file list may have become shorter while the worker ran, so an index valid at
                // the start is checked again.
                if (! juce::isPositiveAndBelow (index, allFiles_.size()))
                    continue;
                const auto path = allFiles_.getReference (index).getFullPathName();
                eqWaveColorsByPath_[path] = colour;
                if (records)
                {
                    manualCategoryOverridesByPath_[path] = target.category;
                    manuallyClassifiedPaths_.insert (path);
                    toTrain.emplace_back (path);
                }
                else
                {
                    manualCategoryOverridesByPath_.erase (path);
                    manuallyClassifiedPaths_.erase (path);
                }
            }
        }
    }

    if (target.custom)
    {
        for (const auto& [index, path] : result.pathByIndex)
        {
            setTileClassification (index, target.customColour, true, static_cast<int> (DrumCategory::Custom), true);
            if (eqDivider_ != nullptr)
            {
                eqDivider_->setSampleColour (index, target.customColour);
                eqDivider_->setSampleMLCategory (index, static_cast<int> (DrumCategory::Custom));
            }
        }
        // Once for the whole selection, after the last divider change.
        if (eqDivider_ != nullptr)
            eqDivider_->endProgressiveLoading();
    }
    else
    {
        for (const auto& [index, colour] : result.colourByIndex)
            setTileClassification (index, colour, records, tileCategory, true);
    }

    if (classifyWindow_ != nullptr)
        classifyWindow_->setMessage ("Saving classifications...");
    // Shared by the save and the training job below, so both report through the same notice.
    const auto notice = classificationSaveNotice();
    saveClassifications (notice);

    if (records && ! toTrain.empty())
    {
        // Works on copies of the trainer, the list and the target, so the page may close while
        // examples are still being recorded.
        runDetached (services_.registry, [trainer = trainer_, toTrain, target, notice]
                     {
                         for (const auto& file : toTrain)
                         {
                             if (! file.existsAsFile())
                                 continue;
                             // Inside the loop, so an exception for one file is logged and the
                             // next files are still recorded.
                             try
                             {
                                 // A recorder that was not provided counts as saved: the first
                                 // half of the "or" is then true and nothing is called. A warning
                                 // therefore needs a recorder that ran and returned false.
                                 const auto saved = target.custom ? ! trainer.recordCustomCorrection
                                                                        || trainer.recordCustomCorrection (file, target.customId)
                                                                  : ! trainer.recordCorrection
                                                                        || trainer.recordCorrection (file, static_cast<int> (target.category));
                                 if (! saved)
                                     notice->report();
                             }
                             catch (const std::exception& e)
                             {
                                 log (juce::String ("[SampleBrowserPage] ERROR: Training example not recorded: ") + e.what());
                             }
                         }
                     });
    }

    if (target.custom)
        log ("[SampleBrowserPage] Classified " + juce::String (result.fileCount) + " samples as custom category: " + target.customName);
    else
        log ("[SampleBrowserPage] Classified " + juce::String (result.fileCount) + " samples as " + target.displayName());
    closeClassifyWindow();
    // Raised as the last step, when maps, tiles and the save are done; the training job may still
    // be running.
    ++classificationJobsApplied_;
}

void SampleBrowserPage::classifyFolder (const juce::File& folder, DrumCategory category)
{
    if (! folder.isDirectory())
        return;
    ClassifyTarget target;
    target.category = category;
    // Folder jobs open no window and pass no progress callback, so this only clears the value of
    // an earlier job.
    classifyProgress_ = 0.0;
    runDetached (services_.registry, [weakThis = juce::WeakReference<SampleBrowserPage> (this), folder, target]
                 {
                     try
                     {
                         // An empty result posts nothing, so the maps, the tiles and the folder's
                         // colour stay as they were.
                         if (auto result = runFolderJob (folder, target, makeDrumAnalyserColour()))
                             postResult (weakThis, [folder, result = std::move (*result), target] (SampleBrowserPage& page)
                                         { page.applyFolderJob (folder, result, target); });
                     }
                     catch (const std::exception& e)
                     {
                         log (juce::String ("[SampleBrowserPage] ERROR: Folder classification failed: ") + e.what());
                     }
                 });
}

void SampleBrowserPage::classifyFolderAsCustom (const juce::File& folder, const CustomCategory& category)
{
    if (! folder.isDirectory())
        return;
    ClassifyTarget target;
    target.custom = true;
    target.category = DrumCategory::Custom;
    // Everything the job needs is copied out of the category, so the reference only has to be
    // valid during this call.
    target.customId = category.id.toString();
    target.customName = category.name;
    target.customColour = category.color;
    classifyProgress_ = 0.0;
    runDetached (services_.registry, [weakThis = juce::WeakReference<SampleBrowserPage> (this), folder, target]
                 {
                     try
                     {
                         // The empty last argument means no colour analysis, as for a custom
                         // selection: the category's colour applies to the whole folder.
                         if (auto result = runFolderJob (folder, target, {}))
                             postResult (weakThis, [folder, result = std::move (*result), target] (SampleBrowserPage& page)
                                         { page.applyFolderJob (folder, result, target); });
                     }
                     catch (const std::exception& e)
                     {
                         log (juce::String ("[SampleBrowserPage] ERROR: Folder classification failed: ") + e.what());
                     }
                 });
}

void SampleBrowserPage::applyFolderJob (const juce::File& folder, const ClassificationJobResult& result, const ClassifyTarget& target)
{
    const auto records = target.records();
    const auto notice = classificationSaveNotice();
    {
        std::lock_guard guard (analysisLock_);
        // Keyed by path, not by index, so files of the folder that are not in the current list are
        // classified as well.
        for (const auto& [path, colour] : result.colourByPath)
        {
            eqWaveColorsByPath_[path] = colour;
            if (records)
            {
                manualCategoryOverridesByPath_[path] = target.custom ? DrumCategory::Custom : target.category;
                manuallyClassifiedPaths_.insert (path);
            }
            else
            {
                manualCategoryOverridesByPath_.erase (path);
                manuallyClassifiedPaths_.erase (path);
            }
        }
    }

    const auto tileCategory = target.custom ? static_cast<int> (DrumCategory::Custom) : (records ? static_cast<int> (target.category) : 7);
    for (int i = 0; i < allFiles_.size(); ++i)
    {
        const auto& file = allFiles_.getReference (i);
        // Counts files at any depth below the folder. Positions outside it keep their tiles and
        // divider entries.
        if (! file.isAChildOf (folder))
            continue;
        const auto colour = result.colourByPath.find (file.getFullPathName());
        if (target.custom)
        {
            setTileClassification (i, target.customColour, true, tileCategory, true);
            if (eqDivider_ != nullptr)
            {
                eqDivider_->setSampleColour (i, target.customColour);
                eqDivider_->setSampleMLCategory (i, tileCategory);
            }
        }
        else
        {
            // A listed file the job returned no colour for keeps its waveform colour: the default
            // colour passed here is ignored because the last argument is then false.
            setTileClassification (i, colour != result.colourByPath.end() ? colour->second : juce::Colour(), records, tileCategory,
                                   colour != result.colourByPath.end());
        }
    }
    if (target.custom && eqDivider_ != nullptr)
        eqDivider_->endProgressiveLoading();

    if (target.custom)
    {
        // Must come before the save, whose snapshot includes the folder colours.
        setFolderCategoryColour (folder.getFullPathName(), target.customColour);
        saveClassifications (notice);
        // The queue is optional and is skipped when there is nothing to train. The callback holds
        // the notice, so it can still be used after this method has returned.
        if (! result.customTraining.empty() && trainer_.enqueueCustom)
            trainer_.enqueueCustom (result.customTraining, target.customId, [notice] { notice->report(); });
        log ("[SampleBrowserPage] Classified " + juce::String (result.fileCount) + " samples in folder as custom category: " + target.customName);
    }
    else
    {
        setFolderCategoryColour (folder.getFullPathName(), records ? getDrumCategoryColour (target.category) : resetFolderColour);
        // Only the write is deferred. The snapshot is taken inside this call, with the folder
        // colour set just above already in it.
        saveClassificationsInBackground (notice);
        if (! result.training.empty() && trainer_.enqueueBatch)
            trainer_.enqueueBatch (result.training, [notice] { notice->report(); });
        log ("[SampleBrowserPage] Classified " + juce::String (result.fileCount) + " samples as " + target.displayName());
    }
    ++classificationJobsApplied_;
}

} // namespace tx5
