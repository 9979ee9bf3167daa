// Loading a folder into the browser: the scan off the message thread, the sample list and its filters,
// and the batches the grid pages through.

#include "pages/browser/SampleBrowserPage.h"

#include "core/DetachedJobs.h"
#include "pages/browser/BrowserBatches.h"
#include "pages/browser/BrowserFileOrder.h"
#include "pages/browser/SampleBrowserTile.h"

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

// Milliseconds a normal load waits after the grid build begins before the EQ divider work starts;
// an instant load starts that work at once.
constexpr int analysisDelayMs = 200;
} // namespace

// Empties the page on the calling thread, hands the folder scan to a detached job and returns. The
// page then has no files until applyScan() brings the new list, so nothing can work on a mix of
// old and new entries.
void SampleBrowserPage::loadFolder (const juce::File& folder, bool instant)
{
    log (juce::String ("[SampleBrowserPage] === loadFolder() START === instant=") + (instant ? "YES" : "NO"));
    log ("[SampleBrowserPage] Loading: " + folder.getFullPathName());

    if (libraryMode_)
    {
        libraryMode_ = false;
        libraryModeButton_.setButtonText ("DRUM LIBRARY");
        libraryModeButton_.setVisible (true);
        if (folderTree_ != nullptr)
            folderTree_->setVisible (false);
        folderPanelToggle_.setVisible (false);
    }

    // Song lookups go by name and by file, not by list position, so they can outlive a change of
    // list. Without the flag they are emptied and song numbering starts from 0 again.
    if (preserveSongMetadata_)
    {
        log ("[SampleBrowserPage] Preserving batch metadata (" + juce::String (static_cast<int> (songIndexByName_.size()))
             + " songs, " + juce::String (static_cast<int> (songByFile_.size())) + " file mappings)");
    }
    else
    {
        songByFile_.clear();
        songIndexByName_.clear();
        nextSongIndex_ = 0;
        selectBySongButton_.setVisible (false);
        log ("[SampleBrowserPage] Song tracking reset for new folder (regular load)");
    }
    isolatedSong_.clear();
    selectBySongButton_.setButtonText ("Select by Song");

    // A path that is no directory leaves before the load id moves, so the current list stays and a
    // scan already running can still deliver. Library mode and song isolation have been reset by
    // then.
    if (! folder.isDirectory())
    {
        log ("[SampleBrowserPage] ERROR: Not a directory - " + folder.getFullPathName());
        return;
    }

    // The id travels with the scan. If load 4 is still scanning when load 5 starts, its result
    // arrives as 4 against a current 5 and applyScan() drops it.
    const auto loadId = ++loadId_;
    log ("[SampleBrowserPage] Load ID: " + juce::String (loadId));

    // The list is about to change: nothing may keep reading or pointing into the old one.
    stopAnalysis();
    clearIndexKeyedState();
    currentFolder_ = folder;
    progressiveBuildActive_ = false;
    tileGridContent_.removeAllChildren();
    tiles_.clear();
    allFiles_.clear();
    selectedIndices_.clear();
    {
        // The silent set is guarded by analysisLock_ like the colour map, so it is cleared under
        // the lock although analysis was stopped above.
        std::lock_guard guard (analysisLock_);
        silentIndices_.clear();
    }
    filteredIndices_.clear();
    loadPending_ = true;
    repaint();

    // The job gets copies of the folder, id and mode plus a weak reference to the page, because
    // the page may be deleted while the folder is still being read.
    runDetached (services_.registry, [safeThis = juce::WeakReference<SampleBrowserPage> (this), folder, loadId, instant]
                 {
                     log ("[SampleBrowserPage] Background thread scanning: " + folder.getFullPathName());
                     const auto started = juce::Time::getMillisecondCounterHiRes();
                     auto files = listFolderInDisplayOrder (folder);
                     log ("[SampleBrowserPage] sort: deterministic shuffle (seed from dir path)");
                     log ("[SampleBrowserPage] Found " + juce::String (files.size()) + " files in "
                          + juce::String (juce::Time::getMillisecondCounterHiRes() - started, 1) + "ms (sorted)");
                     // The weak reference is tested and the page changed only in this callback, on
                     // the message thread; the scanning thread does neither.
                     juce::MessageManager::callAsync ([safeThis, folder, files = std::move (files), loadId, instant]
                                                      {
                                                          if (safeThis == nullptr)
                                                          {
                                                              log (juce::CharPointer_UTF8 ("[SampleBrowserPage] ABANDONED \xe2\x80\x94 component destroyed before callback"));
                                                              return;
                                                          }
                                                          safeThis->applyScan (folder, files, loadId, instant);
                                                      });
                 });
}

// Drops state that names files by their position in allFiles_. An exclusion of index 3 kept across
// a load would hide whatever file is fourth in the new folder.
void SampleBrowserPage::clearIndexKeyedState()
{
    filterMatches_.clear();
    hasFrequencyFilter_ = false;
    excludedIndices_.clear();
    isolatedSong_.clear();
    // No result or replacement of the old list may land on a file of the new one.
    closeVariationExpansion();
    expandedIndex_ = -1;
    engineColorManager_.clearSampleEngines();
}

// Accepts a scan only while its id is the latest. The list goes in before applyFilters(), which
// derives the visible indices and the batch count from it, and the grid is built after both.
void SampleBrowserPage::applyScan (const juce::File&, const juce::Array<juce::File>& files, int loadId, bool instant)
{
    const auto current = loadId_.load();
    if (loadId != current)
    {
        log ("[SampleBrowserPage] STALE CALLBACK IGNORED (loadId " + juce::String (loadId) + " != " + juce::String (current) + ")");
        return;
    }

    log ("[SampleBrowserPage] Applying " + juce::String (files.size()) + " files to UI");
    allFiles_ = files;
    loadPending_ = false;
    applyFilters();
    batchIndex_ = clampBatchIndex (batchIndex_, numBatches_);
    updateBatchLabel();
    updateSelectionLabel();

    if (instant)
    {
        log ("[SampleBrowserPage] Instant rebuild (restore mode)");
        rebuildGrid();
        startEqDividerProcessing();
    }
    else
    {
        rebuildGridProgressive();
        delayedCalls_.callAfter (analysisDelayMs, [this]
        {
            logMLStatus();
            startEqDividerProcessing();
        });
    }
    log ("[SampleBrowserPage] === loadFolder() UI update scheduled ===");
}

// Rebuilds the visible list as positions in allFiles_, the same numbering the other index sets
// use. The filters combine with AND: with files 0 to 4, silent {1}, excluded {3} and nothing else
// active, files 0, 2 and 4 remain, in the order the balancing gives them.
void SampleBrowserPage::applyFilters()
{
    // One copy taken before the loop, so the whole pass judges files by the same silent set even
    // if the shared one changes meanwhile.
    const auto silent = getSilentIndices();
    filteredIndices_.clearQuick();
    for (int i = 0; i < allFiles_.size(); ++i)
    {
        auto visible = silent.count (i) == 0;
        if (showSelectedOnly_)
            visible = visible && selectedIndices_.count (i) != 0;
        // The flag is needed beside the set: a frequency filter that matched nothing must hide all
        // files, while an empty set with no filter must hide none.
        if (hasFrequencyFilter_)
            visible = visible && filterMatches_.count (i) != 0;
        if (! excludedIndices_.empty() && excludedIndices_.count (i) != 0)
            continue;
        if (isolatedSong_.isNotEmpty())
        {
            // While a song is isolated, a file with no known song is hidden too.
            const auto song = songOfFile (allFiles_.getReference (i));
            visible = visible && song.isNotEmpty() && song == isolatedSong_;
        }
        if (visible)
            filteredIndices_.add (i);
    }

    // Reorders the visible indices first; the batch count and the clamp then follow from the final
    // list, so a page number beyond the end of a shortened list is pulled back.
    balanceBatchesByColour();
    numBatches_ = batchCountFor (filteredIndices_.size(), batchSize_);
    batchIndex_ = clampBatchIndex (batchIndex_, numBatches_);
}

void SampleBrowserPage::balanceBatchesByColour()
{
    if (filteredIndices_.isEmpty())
        return;

    // filteredIndices_ is cleared and refilled with the result below, so the balancing works on
    // its own copy.
    const std::vector<int> visible (filteredIndices_.begin(), filteredIndices_.end());
    // Reorders by colour group. A file with no stored colour passes null to colourGroupOf(). The
    // current time goes in as the last argument, so the same files can land in other places on the
    // next call.
    const auto balanced = tx5::balanceBatchesByColour (visible, batchSize_,
                                                  [this] (int index)
                                                  {
                                                      const auto path = juce::isPositiveAndBelow (index, allFiles_.size())
                                                                            ? allFiles_.getReference (index).getFullPathName()
                                                                            : juce::String();
                                                      // Locked for one lookup at a time, so colours can
                                                      // still be stored between files. The iterator points
                                                      // into the map and must be used before the lock is
                                                      // released.
                                                      std::lock_guard guard (analysisLock_);
                                                      const auto it = eqWaveColorsByPath_.find (path);
                                                      return colourGroupOf (it != eqWaveColorsByPath_.end() ? &it->second : nullptr);
                                                  },
                                                  juce::Time::currentTimeMillis());
    filteredIndices_.clearQuick();
    for (const auto index : balanced)
        filteredIndices_.add (index);

    log ("[Browser] [CREATIVE] Visual parity with randomized positions complete - " + juce::String (filteredIndices_.size())
         + " samples redistributed across " + juce::String (batchCountFor (filteredIndices_.size(), batchSize_)) + " pages");
}

} // namespace tx5
