#pragma once

#include "pages/browser/SegmentByCategory.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <mutex>

namespace tx5
{

/** Runs one segmentation on its own thread behind a progress window with a cancel button. A cancel asks the
    worker to stop and waits for it to finish the file it is on: the thread is never killed in the middle of a
    move. The worker catches at its boundary and keeps the failure for the page. */
class SegmentByCategoryThread final : public juce::ThreadWithProgressWindow, private SegmentByCategory::Control
{
public:
    /** onComplete runs on the message thread once the worker has ended, with whether the user cancelled. */
    SegmentByCategoryThread (SegmentByCategory job, std::function<void (bool userCancelled)> onComplete);
    ~SegmentByCategoryThread() override;

    /** Worker thread. */
    void run() override;

    /** Message thread, after the worker ended. */
    const SegmentByCategory& getJob() const noexcept { return job_; }
    /** What the worker threw, or empty. Any thread. */
    juce::String getFailure() const;

private:
    void threadComplete (bool userPressedCancel) override;
    bool threadShouldExit() const override { return juce::Thread::threadShouldExit(); }
    void setProgress (double progress) override { juce::ThreadWithProgressWindow::setProgress (progress); }
    void setStatusMessage (const juce::String& status) override { juce::ThreadWithProgressWindow::setStatusMessage (status); }

    SegmentByCategory job_;
    std::function<void (bool)> onComplete_;
    mutable std::mutex failureLock_;
    juce::String failure_;
};

} // namespace tx5
