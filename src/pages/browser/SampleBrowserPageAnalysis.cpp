// The classifier's status and the analysis runs: EQ divider results, silence, and the analysis cache.

#include "pages/browser/SampleBrowserPage.h"

#include "core/DetachedJobs.h"
#include "pages/browser/EqDividerProcessor.h"
#include "pages/browser/SampleBrowserTile.h"

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

// The log text in stopAnalysis repeats this number as words, so change the two together.
constexpr int analysisStopWaitMs = 1000;
} // namespace

void SampleBrowserPage::setDetectedBPM (double bpm)
{
    log ("[SampleBrowserPage] Detected BPM: " + juce::String (bpm, 2));
    if (stepSequencer_ != nullptr)
        stepSequencer_->setTempo (bpm);
}

// More than a report: the sample counts gathered here also set mlEnabled_, replacing whatever
// setMLClassifier stored before.
void SampleBrowserPage::logMLStatus()
{
    auto& classifier = DrumMLClassifier::getInstance();
    const juce::String tag ("[SampleBrowserPage] [ML] ");
    log (tag + "====== ML CLASSIFIER STATUS ======");
    log (tag + "Status: " + classifier.getStatusText());
    log (tag + "Training samples: " + juce::String (classifier.getTrainingSampleCount()));
    log (tag + "ML ready: " + (classifier.isModelTrained() ? "YES" : "NO"));
    log (tag + "Confidence threshold: " + juce::String (classifier.confidenceThreshold.load(), 2));
    log (tag + "Samples needed for training: " + juce::String (classifier.getSamplesNeeded()));
    log (tag + "--- Training Data Distribution ---");

    const auto counts = classifier.getClassCounts();
    const std::pair<const char*, HitTags> classes[] = { { "Kick", 1 }, { "Snare", 2 }, { "HiHat", 4 }, { "Tom", 128 },
                                                        { "Cymbal", 8 }, { "Perc", 16 }, { "Other", 0 } };
    int classesWithData = 0;
    for (const auto& [name, mask] : classes)
    {
        int sum = 0;
        // The keys of counts are bit masks, so an entry with several bits is added to each class
        // it overlaps. Tags of 5 (1 + 4) with a count of 10 add 10 to both Kick and HiHat.
        for (const auto& [tags, count] : counts)
            if ((tags & mask) != 0)
                sum += count;
        log (tag + "  " + name + ": " + juce::String (sum) + " samples");
        classesWithData += sum > 0 ? 1 : 0;
    }
    log (tag + "Categories with data: " + juce::String (classesWithData) + "/7");
    // At least three classes need data before the classifier is used. Counts of 5 for tag 1, 3 for
    // tag 2 and 2 for tag 4 give three classes and turn it on; without the last entry it stays
    // off.
    mlEnabled_ = classesWithData >= 3;
    log (tag + "Diverse training: " + (mlEnabled_ ? "YES (using ML)" : "NO (fallback to heuristics)"));
    log (tag + "===================================");
}

void SampleBrowserPage::setMLClassifier (std::function<DrumMLClassifier::Result (const juce::File&)> classify, bool enabled)
{
    // The function is put in place before the flag is stored, so enabling never precedes the new
    // function.
    mlClassify_ = std::move (classify);
    mlEnabled_.store (enabled);
}

// Returns a copy made under analysisLock_, so the caller can walk the set without holding the
// lock.
std::set<int> SampleBrowserPage::getSilentIndices() const
{
    std::lock_guard guard (analysisLock_);
    return silentIndices_;
}

// Copies the whole map under the lock; later changes to the cache don't show in the returned copy.
AnalysisCacheMap SampleBrowserPage::copyAnalysisCache() const
{
    std::lock_guard guard (analysisLock_);
    return analysisCache_;
}

void SampleBrowserPage::onEqFiltersChanged (float minHz, float maxHz, const std::set<int>& indices)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    filterMinHz_ = minHz;
    filterMaxHz_ = maxHz;
    filterMatches_ = indices;
    // Whether the selection counts as a filter is judged from two sizes, the number of matching
    // indices and the number of all files, not from which indices they are.
    const auto colourFilter = filterbar::selectionFilters (static_cast<int> (indices.size()), allFiles_.size());
    const auto frequencyFilter = filterbar::rangeFilters (minHz, maxHz);
    hasFrequencyFilter_ = colourFilter || frequencyFilter;
    const auto text = [] (bool b) { return juce::String (b ? "true" : "false"); };
    log ("[Browser] [FILTER] isColorFilter=" + text (colourFilter) + ", isFrequencyFilter=" + text (frequencyFilter)
         + ", hasFrequencyFilter_=" + text (hasFrequencyFilter_));
    showFilterResult();
    log ("[Browser] [OK] EQ filter update complete in " + juce::String (juce::Time::getMillisecondCounterHiRes() - started, 1) + "ms");
}

// Writes the same filterMatches_ and hasFrequencyFilter_ as onEqFiltersChanged, so the filter
// changed last decides both. The stored frequency range is left as it was.
void SampleBrowserPage::onMLCategoryFilterChanged (int, const std::set<int>& indices)
{
    filterMatches_ = indices;
    hasFrequencyFilter_ = filterbar::selectionFilters (static_cast<int> (indices.size()), allFiles_.size());
    showFilterResult();
    log ("[Browser] [ML-FILTER] ML category filter update complete");
}

void SampleBrowserPage::showFilterResult()
{
    // The batch and the selection are reset before the filters run, so the grid is rebuilt from
    // the first batch and both labels are updated from the new state.
    batchIndex_ = 0;
    selectedIndices_.clear();
    applyFilters();
    rebuildGrid();
    updateBatchLabel();
    updateSelectionLabel();
}

// Speaks only for the run the page still owns. After stopAnalysis has cut a slow run off,
// eqProcessor_ is null and this returns false even while that thread is finishing.
bool SampleBrowserPage::isAnalysisRunning() const
{
    return eqProcessor_ != nullptr && eqProcessor_->isThreadRunning();
}

void SampleBrowserPage::stopAnalysis()
{
    // Counted up even when there is no processor. completedAnalysisRun_ takes this value only in
    // handleAnalysisComplete, so the two differ until a run completes.
    ++analysisRun_;
    if (eqProcessor_ == nullptr)
        return;
    eqProcessor_->requestStop();
    // Every read of the run checks the flag, so it ends well inside the wait; it is never killed.
    if (eqProcessor_->waitForThreadToExit (analysisStopWaitMs))
    {
        // Destroyed only once the thread has ended, because a juce::Thread must not be deleted
        // while it runs.
        eqProcessor_.reset();
        return;
    }
    // A read that does not return (a file system that hangs): the run holds its own state, so it is cut off
    // from the page and ends on its own, kept by a detached job that the program's shutdown waits for.
    log ("[EqDivider] Analysis still finishing a file after 1000 ms - left to end on its own");
    eqProcessor_->detachFromPage();
    // Shared ownership makes the lambda copyable, which a captured unique_ptr would not. The wait
    // of -1 has no time limit, so the job holds the processor until its thread has ended.
    std::shared_ptr<EqDividerProcessor> left (std::move (eqProcessor_));
    runDetached (services_.registry, [left] { left->waitForThreadToExit (-1); });
}

void SampleBrowserPage::startEqDividerProcessing()
{
    // The old run is stopped before the divider is cleared and eqProcessor_ is replaced; otherwise
    // the assignment would destroy a processor whose thread may still be running.
    stopAnalysis();
    if (eqDivider_ != nullptr)
        eqDivider_->clearSamples();
    eqProcessor_ = std::make_unique<EqDividerProcessor> (*this);
    eqProcessor_->startThread();
}

void SampleBrowserPage::handleSampleResult (const SampleResult& result)
{
    if (eqDivider_ != nullptr)
    {
        eqDivider_->addSample (result.index, result.frequency, result.name, result.colour, result.subType);
        eqDivider_->setSampleLoop (result.index, result.isLoop);
        // Category 7 is not passed on to the divider, though the tile below still receives it.
        if (result.mlCategory != 7)
            eqDivider_->setSampleMLCategory (result.index, result.mlCategory);
    }
    // Manual results go to the divider only; the tile keeps its present colour and ML values.
    if (result.manual)
        return;
    // The sample may have no tile in the current grid, or a hidden one. Tiles passed over here can
    // still get their values by path in handleAnalysisComplete.
    if (auto* tile = firstTileWithIndex (result.index); tile != nullptr && tile->isVisible())
    {
        tile->waveformColour_ = result.colour;
        tile->mlCategory_ = result.mlCategory;
        tile->mlConfidence_ = result.mlConfidence;
        tile->wasMLConfident_ = result.wasMLConfident;
        tile->repaint();
    }
}

void SampleBrowserPage::handleManualResult (int index, float frequency, const juce::String& name, const juce::String& path,
                                            bool hasColour, juce::Colour colour)
{
    if (eqDivider_ == nullptr)
        return;
    // Without a given colour, the category override for the path wins, then the colour of a
    // visible tile, then opaque grey. The choice is stored by path so that handleAnalysisComplete
    // can apply it to tiles. A given colour is used as it is and not stored.
    if (! hasColour)
    {
        auto* tile = firstTileWithIndex (index);
        colour = tile != nullptr && tile->isVisible() ? tile->waveformColour_ : juce::Colour (0xff808080);
        std::lock_guard guard (analysisLock_);
        if (const auto it = manualCategoryOverridesByPath_.find (path); it != manualCategoryOverridesByPath_.end())
            colour = getDrumCategoryColour (it->second);
        eqWaveColorsByPath_[path] = colour;
    }
    eqDivider_->addSample (index, frequency, name, colour, static_cast<int> (DrumType::Unknown));
}

void SampleBrowserPage::handleAnalysisComplete()
{
    completedAnalysisRun_ = analysisRun_;
    if (eqDivider_ != nullptr)
        eqDivider_->endProgressiveLoading();
    // Filtering and rebuilding come before the tile loop, so the loop decorates the tiles that
    // remain in the grid. getSilentIndices takes analysisLock_ itself and releases it before the
    // guard below is taken.
    if (! getSilentIndices().empty())
    {
        applyFilters();
        rebuildGrid();
        updateBatchLabel();
    }

    std::lock_guard guard (analysisLock_);
    for (auto* tile : tiles_)
    {
        const auto path = tile->file_.getFullPathName();
        if (const auto it = eqWaveColorsByPath_.find (path); it != eqWaveColorsByPath_.end())
            tile->waveformColour_ = it->second;
        if (const auto it = mlResultsByPath_.find (path); it != mlResultsByPath_.end())
        {
            tile->mlCategory_ = it->second.category;
            tile->mlConfidence_ = it->second.confidence;
            tile->wasMLConfident_ = it->second.confident;
        }
        // Applied by path, with the override as category if there is one and Custom if not.
        if (manuallyClassifiedPaths_.count (path) != 0)
        {
            tile->isManual_ = true;
            const auto it = manualCategoryOverridesByPath_.find (path);
            tile->category_ = static_cast<int> (it != manualCategoryOverridesByPath_.end() ? it->second : DrumCategory::Custom);
        }
        tile->repaint();
    }
}

// Unlike showFilterResult, this does not itself reset the batch or the selection, so a silence
// result does not send the user back to the first batch.
void SampleBrowserPage::handleSilenceResult (int)
{
    applyFilters();
    rebuildGrid();
    updateBatchLabel();
}

void SampleBrowserPage::loadAnalysisCacheAsync()
{
    const auto file = getAnalysisCacheFile();
    if (! file.existsAsFile())
    {
        log ("[Browser] [CACHE-DISK] No cache file found at: " + file.getFullPathName());
        return;
    }
    log ("[Browser] [CACHE-DISK] Async loading cache from: " + file.getFullPathName());
    runDetached (services_.registry, [weakThis = juce::WeakReference<SampleBrowserPage> (this), file]
                 {
                     auto loaded = loadAnalysisCacheFile (file);
                     if (loaded == nullptr)
                         return;
                     // The page is touched only on the message thread, where the weak reference is
                     // checked just before use. If the page was deleted while the file loaded, the
                     // result is dropped.
                     juce::MessageManager::callAsync ([weakThis, loaded]
                                                      {
                                                          if (weakThis != nullptr)
                                                              weakThis->mergeLoadedAnalysisCache (*loaded);
                                                      });
                 });
}

void SampleBrowserPage::mergeLoadedAnalysisCache (const LoadedAnalysisCache& loaded)
{
    size_t total = 0;
    {
        std::lock_guard guard (analysisLock_);
        for (const auto& [path, entry] : loaded)
            analysisCache_.emplace (path, entry); // an entry an analysis run wrote first stays
        // Read while the lock is held, so the logging below can run without it. With 2 entries
        // present and 3 loaded, one under a path already there, the total is 4.
        total = analysisCache_.size();
    }
    log ("[Browser] [CACHE-DISK] Async merge applied: " + juce::String (static_cast<int> (loaded.size())) + " loaded, "
         + juce::String (static_cast<int> (total)) + " total");
    repaint();
}

} // namespace tx5
