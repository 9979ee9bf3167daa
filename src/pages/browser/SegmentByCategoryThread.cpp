/*
 * Runs a segmentation job on JUCE's progress-window thread. The job calls back through this object
 * for progress and cancellation, an exception becomes a stored text, and the completion callback
 * passes on whether the user cancelled.
 */
#include "pages/browser/SegmentByCategoryThread.h"

#include "core/ThreadBoundary.h"

namespace tx5
{

namespace
{
// A negative time-out makes the window wait for the worker instead of killing it.
constexpr int waitForWorkerToFinish = -1;
} // namespace

SegmentByCategoryThread::SegmentByCategoryThread (SegmentByCategory job, std::function<void (bool)> onComplete)
    : juce::ThreadWithProgressWindow ("Segment by Category", true, true, waitForWorkerToFinish, {}, nullptr),
      job_ (std::move (job)),
      onComplete_ (std::move (onComplete))
{
}

SegmentByCategoryThread::~SegmentByCategoryThread()
{
    // The wait belongs in this body: job_, failure_ and the lock are destroyed after it, and the
    // worker uses them until run() returns.
    stopThread (waitForWorkerToFinish);
}

void SegmentByCategoryThread::run()
{
    runAtThreadBoundary ("[DrumLibrary][Segment]", "run()", [this] { job_.run (*this); },
                         [this] (const juce::String& error)
                         {
                             const std::lock_guard guard (failureLock_);
                             failure_ = error;
                         });
}

juce::String SegmentByCategoryThread::getFailure() const
{
    const std::lock_guard guard (failureLock_);
    return failure_;
}

void SegmentByCategoryThread::threadComplete (bool userPressedCancel)
{
    if (onComplete_)
        onComplete_ (userPressedCancel);
}

} // namespace tx5
