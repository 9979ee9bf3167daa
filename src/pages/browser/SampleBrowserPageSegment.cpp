// "Segment by Category" of the library folder menu: the estimate, the confirmation, the worker behind its
// progress window and what the page keeps of the run.

#include "pages/browser/SampleBrowserPage.h"

#include "core/DetachedJobs.h"
#include "core/ThreadBoundary.h"
#include "pages/browser/SegmentLog.h"

namespace tx5
{

namespace
{
const juce::String segmentTitle { "Segment by Category" };
} // namespace

// First link of a chain: the count made here leads to confirmSegmentation, its answer to
// startSegmentation, and the end of the worker to completeSegmentation. No file is moved before
// the user has agreed.
void SampleBrowserPage::segmentFolderByCategory (const juce::File& folder)
{
    if (! folder.isDirectory())
    {
        logSegment ("ERROR: not a directory");
        return;
    }
    // Catches a run that is already going. The count and the question take time, so
    // startSegmentation tests this again.
    if (segmentThread_ != nullptr)
    {
        logSegment ("A segmentation is already running");
        return;
    }
    // A large library takes a while to count: the message thread only gets the figure.
    runDetached (services_.registry, [weakThis = juce::WeakReference<SampleBrowserPage> (this), folder]
                 {
                     // The figure is assigned only when the count returns, so -1 still standing
                     // means it failed. 0 is a valid answer, a folder with nothing to move, and
                     // goes on to confirmSegmentation.
                     int estimate = -1;
                     juce::String error;
                     runAtThreadBoundary ("[DrumLibrary][Segment]", "estimate", [&] { estimate = estimateSegmentableFiles (folder); },
                                          [&] (const juce::String& text) { error = text; });
                     // The job only carries the weak reference along. The page is looked at on the
                     // message thread, where it may be gone by the time this call gets its turn.
                     juce::MessageManager::callAsync ([weakThis, folder, estimate, error]
                                                      {
                                                          if (weakThis == nullptr)
                                                              return;
                                                          if (estimate < 0 && weakThis->libraryDialogs_.showWarning)
                                                              weakThis->libraryDialogs_.showWarning (segmentTitle, "Could not read the folder: " + error);
                                                          else if (estimate >= 0)
                                                              weakThis->confirmSegmentation (folder, estimate);
                                                      });
                 });
}

// Copies what the worker needs to know about the samples while holding analysisLock_, so that the
// run can use its own copy and needs neither the lock nor the page's maps.
SegmentSnapshot SampleBrowserPage::takeSegmentSnapshot() const
{
    SegmentSnapshot snapshot;
    std::lock_guard guard (analysisLock_);
    for (const auto& [path, category] : manualCategoryOverridesByPath_)
        snapshot.categoryOverrides[path] = static_cast<int> (category);
    snapshot.colours = eqWaveColorsByPath_;
    snapshot.manualPaths = manuallyClassifiedPaths_;
    return snapshot;
}

void SampleBrowserPage::confirmSegmentation (const juce::File& folder, int estimate)
{
    if (estimate == 0)
    {
        if (libraryDialogs_.showInformation)
            libraryDialogs_.showInformation (segmentTitle, "No supported audio files found in this folder.");
        return;
    }
    // With no dialog to ask through there is no consent, so nothing is moved.
    if (! libraryDialogs_.askToContinue)
        return;
    // The snapshot is taken when the question is put, not when it is answered. The callback owns
    // it until then.
    auto snapshot = takeSegmentSnapshot();
    libraryDialogs_.askToContinue (segmentTitle,
                                   "Will move approximately " + juce::String (estimate) + " files into category subfolders inside\n\n"
                                       + folder.getFullPathName() + "\n\nThis action cannot be undone. Continue?",
                                   [weakThis = juce::WeakReference<SampleBrowserPage> (this), folder,
                                    snapshot = std::move (snapshot)] (bool proceed) mutable
                                   {
                                       if (weakThis == nullptr)
                                           return;
                                       if (! proceed)
                                       {
                                           logSegment ("User cancelled at confirmation");
                                           return;
                                       }
                                       // The callback is mutable so that its snapshot can be moved
                                       // out here; in a const one std::move would quietly copy the
                                       // maps.
                                       weakThis->startSegmentation (folder, std::move (snapshot));
                                   });
}

// The question may have stood open for long: another run may have begun or the folder may have
// gone, so both are tested anew.
void SampleBrowserPage::startSegmentation (const juce::File& folder, SegmentSnapshot snapshot)
{
    if (segmentThread_ != nullptr || ! folder.isDirectory())
        return;
    // While this member is set, a run counts as in progress and further requests are turned away.
    segmentThread_ = std::make_unique<SegmentByCategoryThread> (
        SegmentByCategory (folder, std::move (snapshot)),
        [weakThis = juce::WeakReference<SampleBrowserPage> (this)] (bool userCancelled)
        {
            // Finished on a later turn: the window's own timer call is still on the stack.
            juce::MessageManager::callAsync ([weakThis, userCancelled]
                                             {
                                                 if (weakThis != nullptr)
                                                     weakThis->completeSegmentation (userCancelled);
                                             });
        });
    segmentThread_->launchThread();
}

void SampleBrowserPage::completeSegmentation (bool userCancelled)
{
    // stopSegmentation may have run between the posting of this call and its turn. It has then
    // carried the paths over and reset the member.
    if (segmentThread_ == nullptr)
        return;
    // Moving the thread out of the member lets a new run start, while the local keeps it alive to
    // the end of this method: job is a reference into it.
    const auto thread = std::move (segmentThread_);
    const auto& job = thread->getJob();
    const auto failure = thread->getFailure();
    const auto aborted = job.wasAborted() || userCancelled;
    logSegment ("worker done. moved=" + juce::String (job.getMovedCount()) + " skipped=" + juce::String (job.getSkippedCount())
         + " aborted=" + (aborted ? "true" : "false"));

    // The moved files keep their classifications, trim backups and tiles under their new paths.
    for (const auto& [from, to] : job.getFinalPaths())
        carryMovedSample (from, to);
    // One save after all paths are carried, and none when no file was moved.
    if (! job.getFinalPaths().empty())
        saveClassifications();

    setupFolderTreeView(); // rebuilds the tree too
    rebuildGrid();

    const auto moved = juce::String (job.getMovedCount());
    juce::String message;
    // The error is tested first, so it is reported even when the run also counts as aborted.
    if (failure.isNotEmpty())
        message = "Segmentation stopped by an error: " + failure + "\n\nMoved " + moved + " files. Skipped "
                  + juce::String (job.getSkippedCount()) + " files.";
    else if (aborted)
        message = "Cancelled.\n\nMoved " + moved + " files. Skipped " + juce::String (job.getSkippedCount()) + " files.";
    else
    {
        message = "Moved " + moved + " files. Skipped " + juce::String (job.getNameClashCount()) + " files (already exist).";
        // The skipped count includes the name clashes, so the difference is what failed for other
        // reasons. With 5 skipped and 3 clashes the text says 3 already exist and 2 could not be
        // moved.
        if (const auto unmoved = job.getSkippedCount() - job.getNameClashCount(); unmoved > 0)
            message << "\n" << unmoved << " files could not be moved.";
    }
    if (libraryDialogs_.showInformation)
        libraryDialogs_.showInformation (segmentTitle, message);
}

// Ends a run without a message or a rebuild of the view, but keeps the classifications of the
// files moved so far.
void SampleBrowserPage::stopSegmentation()
{
    if (segmentThread_ == nullptr)
        return;
    // A negative timeout waits until the worker has ended, however long that takes, so the paths
    // below are no longer being written when they are read.
    segmentThread_->stopThread (-1);
    for (const auto& [from, to] : segmentThread_->getJob().getFinalPaths())
        carryClassifications (from.getFullPathName(), to.getFullPathName(), false);
    if (! segmentThread_->getJob().getFinalPaths().empty())
        saveClassifications();
    // Reset last, because the paths are read from the job the thread owns. A completion already
    // posted then finds no thread and returns.
    segmentThread_.reset();
}

} // namespace tx5
