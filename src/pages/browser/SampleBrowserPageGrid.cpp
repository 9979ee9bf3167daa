// The grid of tiles for the current batch: building it (all at once or a few tiles per tick), the stored
// state each tile gets back, and paging between batches.

#include "pages/browser/SampleBrowserPage.h"

#include "core/EventBus.h"
#include "pages/browser/BrowserBatches.h"
#include "pages/browser/BrowserSongs.h"
#include "pages/browser/SampleBrowserTile.h"

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}
} // namespace

juce::Colour SampleBrowserPage::engineColourFor (int sampleIndex)
{
    return engineColorManager_.getEngineColour (engineColorManager_.getEngineForSample (sampleIndex));
}

// Takes positions in filteredIndices_, with end excluded, and looks up the sample index behind
// each. Tiles are appended, so a progressive build can call this repeatedly with adjoining ranges.
// Callers must keep the range within the filtered list.
void SampleBrowserPage::makeTilesForPositions (int start, int end)
{
    for (int position = start; position < end; ++position)
    {
        const auto index = filteredIndices_[position];
        if (! juce::isPositiveAndBelow (index, allFiles_.size()))
            continue;
        const auto file = allFiles_.getReference (index);
        // The tile's callbacks can outlive the page, so they hold it weakly and do nothing once it
        // is gone.
        const juce::WeakReference<SampleBrowserPage> weakThis (this);

        auto* tile = new Tile (
            index, file, formatManager_, thumbnailCache_,
            [weakThis, index] (bool selected)
            {
                if (weakThis != nullptr)
                    weakThis->setTileSelected (index, selected);
            },
            [weakThis, file]
            {
                // Playback is bound to the file, not the index, so the tile plays the sample it
                // was built for even if the list changes underneath it.
                if (weakThis != nullptr)
                    weakThis->playFileFromCache (file);
            },
            [weakThis, index]
            {
                if (weakThis != nullptr)
                    weakThis->toggleVariationExpansion (index);
            },
            engineColourFor (index));
        tile->onShiftClick_ = [weakThis] (int tileIndex, bool shiftDown)
        {
            if (weakThis != nullptr)
                weakThis->handleTileShiftClick (tileIndex, shiftDown);
        };
        tile->onClassifyOverride_ = [weakThis] (int tileIndex, DrumCategory category, bool reset)
        {
            if (weakThis != nullptr)
                weakThis->applyManualClassification (tileIndex, category, reset);
        };

        // State is applied before the tile becomes visible, so it first appears with its stored
        // colour, category and selection.
        applyStoredState (*tile);
        tiles_.add (tile);
        tileGridContent_.addAndMakeVisible (tile);
    }
}

// Tiles are thrown away on each rebuild, so anything that must outlast one is kept by the page and
// put back here. Lookups go by path or file for stored data, and by sample index for selection and
// playback.
void SampleBrowserPage::applyStoredState (Tile& tile)
{
    const auto path = tile.file_.getFullPathName();
    const auto index = tile.index_;

    {
        // The lock covers the stores shared with the analysis thread and is released before the
        // calls into the tile below.
        std::lock_guard guard (analysisLock_);
        if (const auto it = eqWaveColorsByPath_.find (path); it != eqWaveColorsByPath_.end())
            tile.waveformColour_ = it->second;
        if (const auto it = mlResultsByPath_.find (path); it != mlResultsByPath_.end())
        {
            tile.mlCategory_ = it->second.category;
            tile.mlConfidence_ = it->second.confidence;
            tile.wasMLConfident_ = it->second.confident;
        }
        if (manuallyClassifiedPaths_.count (path) != 0)
        {
            tile.isManual_ = true;
            const auto it = manualCategoryOverridesByPath_.find (path);
            // A path marked as manual but without a stored category is shown as Custom.
            tile.category_ = static_cast<int> (it != manualCategoryOverridesByPath_.end() ? it->second : DrumCategory::Custom);
        }
    }
    if (const auto edited = editedSamples_.find (tile.file_); edited != juce::File())
        tile.setDisplayFile (edited);

    // Set without notification because the selection comes from the page; the tile's callback
    // would report it straight back to setTileSelected.
    tile.setSelectedWithoutNotification (selectedIndices_.count (index) != 0);
    tile.setTrimWorking (isTrimRunning (tile.file_));

    const auto playsThis = isPreviewPlaying_ && playingIndex_ == index;
    const auto markerHere = markerActive_ && markerIndex_ == index;
    // Play progress takes precedence over the marker. A tile that is not playing shows the marker
    // position if the marker sits on it, and 0 otherwise.
    tile.setPlaybackState (playsThis, playsThis ? playProgress_ : (markerHere ? markerPosition_ : 0.0f), markerHere,
                           markerHere ? markerAlpha_ : 0.0f);

    // With preserved metadata the song comes solely from the stored map, and a file missing there
    // gets none. Otherwise it is worked out from the file.
    if (preserveSongMetadata_)
    {
        if (const auto it = songByFile_.find (path); it != songByFile_.end())
        {
            tile.songIndex_ = registerSong (it->second);
            tile.songName_ = it->second;
        }
    }
    else if (const auto song = songNameForTile (tile.file_); song.isNotEmpty())
    {
        tile.songIndex_ = registerSong (song);
        tile.songName_ = song;
    }
}

// Builds the whole batch in one go. The ready callback is not part of a plain rebuild: it runs
// here only when this call cuts short a progressive build that still owed it.
void SampleBrowserPage::rebuildGrid()
{
    // A progressive build still running would add tiles to this grid and announce it again: it ends here, and
    // this build takes over its announcement.
    const auto replacesProgressiveBuild = progressiveBuildActive_;
    progressiveBuildActive_ = false;

    tileGridContent_.removeAllChildren();
    tiles_.clear();

    // If the filter has shrunk the list, the batch could begin past its end; the start is then
    // pulled back to the list size.
    const auto start = juce::jmin (batchStart(), filteredIndices_.size());
    const auto end = batchEnd();
    log ("[SampleBrowserPage] rebuildGrid: tiles " + juce::String (start) + "-" + juce::String (end));
    makeTilesForPositions (start, end);
    // A second pass, run once all tiles of the batch exist.
    for (auto* tile : tiles_)
        applyVariationState (*tile);

    log ("[TRACE] [TRACE] Grid Step 5: Calling resized()");
    resized();
    log ("[TRACE] [TRACE] rebuildGrid() COMPLETED");
    preloadVisibleSamples();
    publishPageChanged();

    if (replacesProgressiveBuild && onGridReady)
    {
        log ("[SampleBrowserPage] Calling onGridReady callback");
        // Calling a copy keeps the function alive if the handler replaces or clears onGridReady
        // while it runs.
        auto callback = onGridReady;
        callback();
    }
}

// Builds the batch in steps so that the message loop can run in between. The first step runs
// before this returns.
void SampleBrowserPage::rebuildGridProgressive()
{
    log ("[SampleBrowserPage] rebuildGridProgressive START");
    progressiveBuildActive_ = false;
    tileGridContent_.removeAllChildren();
    tiles_.clear();

    progressNext_ = juce::jmin (batchStart(), filteredIndices_.size());
    progressEnd_ = batchEnd();
    log ("[SampleBrowserPage] Progressive build: tiles " + juce::String (progressNext_) + "-" + juce::String (progressEnd_));

    if (progressNext_ < progressEnd_)
    {
        progressiveBuildActive_ = true;
        continueProgressiveBuild();
    }
    else
    {
        log ("[SampleBrowserPage] No tiles to build");
        resized();
        // An empty batch is announced too, so whoever waits for onGridReady is not left waiting.
        finishGridBuild();
    }
}

void SampleBrowserPage::continueProgressiveBuild()
{
    // A step queued before rebuildGrid took over still arrives, and ends here. If a new
    // progressive build has begun instead, that step simply helps it along from progressNext_, so
    // no position is built twice.
    if (! progressiveBuildActive_)
        return;

    // With steps of 8 and 20 tiles, for example, the ranges are 0-8, 8-16 and 16-20.
    const auto stepEnd = juce::jmin (progressEnd_, progressNext_ + tilesPerProgressiveStep);
    makeTilesForPositions (progressNext_, stepEnd);
    progressNext_ = stepEnd;
    resized();

    if (progressNext_ < progressEnd_)
    {
        juce::MessageManager::callAsync ([safeThis = juce::WeakReference<SampleBrowserPage> (this)]
                                         {
                                             if (safeThis != nullptr)
                                                 safeThis->continueProgressiveBuild();
                                         });
        return;
    }

    // Cleared before the announcement: if the ready handler calls rebuildGrid, that build must not
    // see an unfinished one and announce the grid again.
    progressiveBuildActive_ = false;
    log ("[SampleBrowserPage] Progressive build COMPLETE - " + juce::String (tiles_.size()) + " tiles created");
    finishGridBuild();
}

void SampleBrowserPage::finishGridBuild()
{
    preloadVisibleSamples();
    publishPageChanged();
    if (onGridReady)
    {
        log ("[SampleBrowserPage] Calling onGridReady callback");
        auto callback = onGridReady;
        callback();
    }
}

// Publishes the paths of the tiles in grid order, using the listed files and not their edited
// versions. An empty grid publishes an empty array.
void SampleBrowserPage::publishPageChanged()
{
    auto* bus = services_.bus;
    if (bus == nullptr)
        return;
    juce::Array<juce::var> paths;
    for (auto* tile : tiles_)
        paths.add (tile->file_.getFullPathName());
    bus->publish ("browser.page.changed", juce::var (paths));
}

juce::Array<juce::File> SampleBrowserPage::getVisibleSampleFiles() const
{
    juce::Array<juce::File> files;
    for (int position = batchStart(); position < batchEnd(); ++position)
    {
        const auto index = filteredIndices_[position];
        if (index >= 0 && index < allFiles_.size())
            files.add (allFiles_.getReference (index));
    }
    return files;
}

void SampleBrowserPage::preloadVisibleSamples()
{
    if (previewCache_ == nullptr)
        return;
    const auto files = getVisibleSampleFiles();
    if (files.isEmpty())
        return;
    log ("[SampleBrowserPage] Preloading " + juce::String (files.size()) + " visible samples");
    previewCache_->queuePreload (files, true);
}

// The stored index can lie outside the present number of batches, so display and paging go through
// this clamped value.
int SampleBrowserPage::shownBatch() const noexcept
{
    return clampBatchIndex (batchIndex_, numBatches_);
}

void SampleBrowserPage::prevBatch()
{
    // While a load is pending, batchIndex_ is left untouched and no paging happens; just the label
    // is refreshed. Otherwise the index is first brought into range, so the step starts from the
    // batch on view.
    if (! loadPending_)
        batchIndex_ = shownBatch();
    if (! loadPending_ && batchIndex_ > 0)
    {
        log ("[SampleBrowserPage] prevBatch: " + juce::String (batchIndex_) + " -> " + juce::String (batchIndex_ - 1)
             + " (preserving " + juce::String (static_cast<int> (selectedIndices_.size())) + " selections)");
        --batchIndex_;
        rebuildGrid();
        updateSelectionLabel();
    }
    updateBatchLabel();
}

void SampleBrowserPage::nextBatch()
{
    if (! loadPending_)
        batchIndex_ = shownBatch();
    // With three batches the last index is 2, and 2 + 1 < 3 fails, so paging stops there. The
    // selection is kept across batches.
    if (! loadPending_ && batchIndex_ + 1 < numBatches_)
    {
        log ("[SampleBrowserPage] nextBatch: " + juce::String (batchIndex_) + " -> " + juce::String (batchIndex_ + 1)
             + " (preserving " + juce::String (static_cast<int> (selectedIndices_.size())) + " selections)");
        ++batchIndex_;
        rebuildGrid();
        updateSelectionLabel();
    }
    updateBatchLabel();
}

void SampleBrowserPage::updateBatchLabel()
{
    // Batches count from 0 but are shown from 1: index 0 of 3 reads "Batch 1 of 3", with the
    // previous button disabled and the next one enabled.
    const int shown = shownBatch();
    batchLabel_.setText ("Batch " + juce::String (shown + 1) + " of " + juce::String (numBatches_), juce::dontSendNotification);
    prevBatchButton_.setEnabled (shown > 0);
    nextBatchButton_.setEnabled (shown + 1 < numBatches_);
}

void SampleBrowserPage::updateSelectionLabel()
{
    selectedLabel_.setText (juce::String (static_cast<int> (selectedIndices_.size())) + " selected", juce::dontSendNotification);
}

// Gives null when the sample has no tile in the current grid, for instance because it is in
// another batch, so callers must check.
SampleBrowserPage::Tile* SampleBrowserPage::firstTileWithIndex (int sampleIndex) const
{
    for (auto* tile : tiles_)
        if (tile->index_ == sampleIndex)
            return tile;
    return nullptr;
}

// Refreshes existing tiles from the stores without rebuilding them, hence the explicit repaints. A
// tile with no stored entry keeps what it shows; nothing is reset.
void SampleBrowserPage::reapplyStoredClassifications()
{
    // The counter is static, so the limit of five messages holds for the whole run of the program,
    // not per call.
    static int notClassifiedLogsLeft = 5;
    std::lock_guard guard (analysisLock_);
    for (auto* tile : tiles_)
    {
        const auto path = tile->file_.getFullPathName();
        const auto name = tile->file_.getFileName();
        const auto colour = eqWaveColorsByPath_.find (path);
        if (colour != eqWaveColorsByPath_.end())
        {
            tile->waveformColour_ = colour->second;
            tile->repaint();
        }
        if (name.contains ("LOOP_"))
            log ("[COLOR-DEBUG] LOOP tile " + name
                 + (colour != eqWaveColorsByPath_.end() ? " -> " + colour->second.toDisplayString (true) : juce::String (" -> NO COLOR IN MAP!")));

        if (manuallyClassifiedPaths_.count (path) != 0)
        {
            tile->isManual_ = true;
            const auto it = manualCategoryOverridesByPath_.find (path);
            if (it != manualCategoryOverridesByPath_.end())
            {
                tile->category_ = static_cast<int> (it->second);
                log ("[PERSIST-DEBUG] Restored storedCategory: " + name + " -> " + getDrumCategoryName (it->second));
            }
            else
            {
                tile->category_ = static_cast<int> (DrumCategory::Custom);
                log ("[PERSIST-DEBUG] Restored as Custom: " + name);
            }
            tile->repaint();
        }
        else if (notClassifiedLogsLeft > 0)
        {
            --notClassifiedLogsLeft;
            log ("[PERSIST-DEBUG] NOT in classifiedPaths: " + path);
        }
    }
}

} // namespace tx5
