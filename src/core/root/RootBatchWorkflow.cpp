/*
 * Carries a batch of songs from file choice to sliced samples in the browser. In full-song mode
 * the songs first pass through stem selection and separation, and the resulting drum stems go to
 * the preview; in other modes the files go there directly. Exported preview items are then sliced
 * one at a time: each finished result advances batchIndex_ and schedules the next job, and the
 * last one triggers the combining step. That step gathers the slices in one temporary folder and
 * loads the browser. batchItems_, batchOutputDirs_ and batchIndex_ hold the state between these
 * callbacks.
 */
#include "core/root/RootComponent.h"

#include "audio/ProcessingCoordinatorService.h"
#include "core/FileUtils.h"
#include "core/platform/UserFolders.h"
#include "separation/FullSongSeparationService.h"
#include "separation/StemSelectionDialog.h"

#include <set>

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

/** The item's name, or name_2, name_3 ... when an earlier item of the batch took it. */
juce::String uniqueSongName (const juce::String& name, std::set<juce::String>& used)
{
    // Three items named "Kick" become "Kick", "Kick_2" and "Kick_3". Generated names are checked
    // too, so a later item really called "Kick_2" becomes "Kick_2_2".
    auto candidate = name;
    for (int n = 2; used.count (candidate) > 0; ++n)
        candidate = name + "_" + juce::String (n);
    used.insert (candidate);
    return candidate;
}
} // namespace

void RootComponent::startBatchForFiles (const juce::Array<juce::File>& files)
{
    currentProcessMode_ = initial_.getProcessMode();
    drumStemFromSeparation_ = false;
    log ("[RootComponent] Batch of " + juce::String (files.size()) + " files (mode " + juce::String (currentProcessMode_) + ")");

    if (currentProcessMode_ == InitialPage::fullSong)
    {
        StemSelectionDialog::launchAsModal (this,
                                            [this, alive = alive_, files] (bool proceed, bool wants808s)
                                            {
                                                // The answer can come after this component is gone,
                                                // so the captured flag is tested before any member
                                                // is touched.
                                                if (alive->load())
                                                    onBatchStemSelectionAnswer (files, proceed, wants808s);
                                            });
        return;
    }

    openAllInPreview (files);
    switchTo (previewPage);
}

void RootComponent::onBatchStemSelectionAnswer (const juce::Array<juce::File>& songs, bool proceed, bool wants808s)
{
    if (! proceed)
    {
        log ("[BatchSeparation] Stem selection cancelled");
        return;
    }
    // The choice is stored on the service before the dispatch below starts it. A missing service
    // is not reported here, because the dispatch looks it up again and logs that case.
    if (auto* service = fullSongService())
        service->wants808s_ = wants808s;
    dispatchBatchSeparation (songs);
}

void RootComponent::dispatchBatchSeparation (const juce::Array<juce::File>& songs)
{
    if (songs.isEmpty())
    {
        log ("[BatchSeparation] No songs to separate");
        return;
    }
    auto* service = fullSongService();
    if (service == nullptr)
    {
        log ("[BatchSeparation] ERROR: FullSongSeparationService not registered");
        return;
    }
    // Tested before any state is reset, so a refused second batch leaves the running one's
    // progress page as it is.
    if (service->state_ == FullSongSeparationService::State::Running)
    {
        log ("[BatchSeparation] Separation already running - batch ignored");
        return;
    }

    batchSeparationActive_ = true;
    processing_.reset();
    processing_.currentFile = songs.getFirst();
    processing_.processingMode = 2;
    processing_.currentFileIndex = 1;
    processing_.totalFiles = songs.size();
    processing_.statusText = "Starting drum separation...";
    processing_.repaint();
    switchTo (processingPage);

    if (! service->startBatchSeparation (songs))
        log ("[BatchSeparation] startBatchSeparation returned false");
}

void RootComponent::handleBatchSeparationComplete (const juce::Array<juce::File>& drumStems)
{
    log ("[BatchSeparation] Batch separation complete: " + juce::String (drumStems.size()) + " drum stems");
    if (auto* service = fullSongService())
        service->takeBatchResults(); // marks the batch consumed and returns the service to Idle
    batchSeparationActive_ = false;
    drumStemFromSeparation_ = true;

    juce::Array<juce::File> stems;
    // Entries holding a null File are dropped, so three results with one null send two stems to
    // the preview. Only when none remain does the user get the warning and return to the initial
    // page.
    for (const auto& stem : drumStems)
        if (stem != juce::File())
            stems.add (stem);
    if (stems.isEmpty())
    {
        showWorkflowWarning ("Batch Separation Failed", "Could not extract drums from any of the songs.");
        switchTo (initialPage);
        return;
    }
    log ("[BatchSeparation] " + juce::String (stems.size()) + " drum stems to the batch preview");
    openAllInPreview (stems);
    switchTo (previewPage);
}

void RootComponent::startBatchFinalProcessing (const std::vector<WavePreviewPage::BatchExportItem>& items)
{
    if (items.empty())
    {
        log ("[BatchFinalProcessing] No items to process");
        return;
    }
    // The items are copied because slicing continues in later callbacks, after the caller's vector
    // may have gone. Index and output list restart together, since they are matched by position
    // later.
    batchItems_ = items;
    batchIndex_ = 0;
    batchFinalActive_ = true;
    batchOutputDirs_.clear();

    processing_.reset();
    processing_.currentFileIndex = 1;
    processing_.totalFiles = (int) items.size();
    processing_.statusText = "Starting batch processing...";
    processing_.repaint();
    switchTo (processingPage);
    processNextBatchFile();
}

void RootComponent::processNextBatchFile()
{
    if (batchIndex_ >= (int) batchItems_.size())
    {
        combineBatchResults();
        return;
    }
    const auto& item = batchItems_[(size_t) batchIndex_];
    // Grid slicing needs both the mode and at least one slice point; every other item is queued as
    // tempoFirst, whatever mode it carries.
    const bool gridSlice = item.mode == ProcessingCoordinatorService::gridSlice && ! item.slicePoints.empty();
    processing_.currentFile = item.exportedFile;
    processing_.currentFileIndex = batchIndex_ + 1;
    processing_.totalFiles = (int) batchItems_.size();
    processing_.processingMode = gridSlice ? ProcessingCoordinatorService::gridSlice : ProcessingCoordinatorService::tempoFirst;
    processing_.statusText = "Slicing " + item.name + "...";
    processing_.setProgress (0.0);
    processing_.beatGrid = item.beatGrid;
    processing_.repaint();

    auto* coordinator = processingCoordinator();
    if (coordinator == nullptr)
    {
        log ("[BatchFinalProcessing] ERROR: ProcessingCoordinatorService not registered - batch waits");
        return;
    }
    log ("[BatchFinalProcessing] Slicing " + item.name + " (" + juce::String (batchIndex_ + 1) + "/"
         + juce::String ((int) batchItems_.size()) + ")");
    if (gridSlice)
        coordinator->enqueue (item.exportedFile, ProcessingCoordinatorService::gridSlice, item.beatGrid, item.slicePoints);
    else
        coordinator->enqueue (item.exportedFile, ProcessingCoordinatorService::tempoFirst, item.beatGrid);
}

void RootComponent::onBatchFileProcessed (const juce::File& outputDir)
{
    // Without this guard a stray result would add a folder that belongs to no item and push the
    // index further past the end.
    if (batchIndex_ >= (int) batchItems_.size())
    {
        log ("[BatchFinalProcessing] Result without a batch item waiting for it: " + outputDir.getFullPathName());
        return;
    }
    // One folder is stored per result, before the index moves on, which keeps batchOutputDirs_[j]
    // paired with batchItems_[j]. With three items, the first two results schedule the next job,
    // and the third raises the index to 3 and combines.
    batchOutputDirs_.push_back (outputDir.getFullPathName());
    ++batchIndex_;
    if (batchIndex_ < (int) batchItems_.size())
    {
        delayedCalls_.callAfter (batchJobGapMs, [this]
        {
            // The batch may have ended during the delay, in which case no further job must be
            // queued.
            if (batchFinalActive_)
                processNextBatchFile();
        });
        return;
    }
    combineBatchResults();
}

void RootComponent::combineBatchResults()
{
    batchFinalActive_ = false;
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y%m%d_%H%M%S");
    juce::File combined;
    if (! createFreshFolder (getPrivateTempFolder(), "TX5_batch_" + stamp, combined))
        log ("[BatchFinalProcessing] ERROR: could not create " + combined.getFullPathName());
    batchCombinedFolder_ = combined;

    std::map<juce::String, std::vector<juce::File>> songFiles;
    std::set<juce::String> usedNames;
    int copied = 0;
    for (size_t j = 0; j < batchOutputDirs_.size() && j < batchItems_.size(); ++j)
    {
        const juce::File dir (batchOutputDirs_[j]);
        // A missing folder skips only its own song; since j indexes both lists, the following
        // songs keep their right names.
        if (! dir.isDirectory())
        {
            log ("[BatchFinalProcessing] WARNING: output folder missing: " + dir.getFullPathName());
            continue;
        }
        // Two songs of one name would overwrite each other's slices.
        const auto song = uniqueSongName (batchItems_[j].name, usedNames);
        std::vector<juce::File> files;
        for (const auto& slice : dir.findChildFiles (juce::File::findFiles, false))
        {
            if (! hasExtensionIgnoringCase (slice, { "wav" }))
                continue;
            // The song prefix keeps equal slice names from different songs apart in the shared
            // folder: "01.wav" of "Kick" and of "Snare" become "Kick_01.wav" and "Snare_01.wav".
            const auto target = combined.getChildFile (song + "_" + slice.getFileName());
            // If the combined folder could not be created, each copy counts as failed here, so
            // copied stays 0 and the warning below is shown.
            if (combined.isDirectory() && copyFileChecked (slice, target, ExistingTarget::replace))
            {
                files.push_back (target);
                ++copied;
            }
            else
            {
                log ("[BatchFinalProcessing] WARNING: Failed to copy: " + slice.getFileName());
            }
        }
        // A song whose folder exists but yielded no copied slice still gets an entry, with an
        // empty list, and is included in the logged song count.
        songFiles[song] = std::move (files);
    }

    if (copied == 0)
    {
        showWorkflowWarning ("Batch Processing Failed", "No samples were generated from the files.");
        switchTo (previewPage);
        return;
    }

    log ("[BatchFinalProcessing] " + juce::String (copied) + " slices of " + juce::String ((int) songFiles.size())
         + " songs in " + combined.getFullPathName());
    // Set before loadBatchResults so the handler is already in place however soon the grid is
    // ready. The page switches only then, and the handler clears itself so later grids do not
    // switch pages again.
    browser_.onGridReady = [this, alive = alive_]
    {
        if (! alive->load())
            return;
        switchTo (browserPage);
        browser_.onGridReady = nullptr; // the browser calls a copy, so clearing it here is safe
    };
    browser_.loadBatchResults (combined, songFiles);
    // With the items gone, a late result meets the guard in onBatchFileProcessed and is only
    // logged.
    batchItems_.clear();
    batchOutputDirs_.clear();
}

} // namespace tx5
