#include "patterns/PatternAnalysisWorker.h"

#include "core/ThreadBoundary.h"

#include <algorithm>

namespace tx5
{

PatternAnalysisWorker::~PatternAnalysisWorker()
{
    stop();
}

void PatternAnalysisWorker::post (Job job)
{
    {
        std::lock_guard lock (mutex_);
        if (stopping_)
            return;
        jobs_.erase (std::remove_if (jobs_.begin(), jobs_.end(), [&] (const Job& j) { return j.kind == job.kind; }),
                     jobs_.end());
        jobs_.push_back (std::move (job));
        if (! thread_.joinable())
            thread_ = std::thread ([this] { run(); });
    }
    wake_.notify_one();
}

void PatternAnalysisWorker::stop()
{
    {
        std::lock_guard lock (mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_one();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

bool PatternAnalysisWorker::isBusy() const
{
    std::lock_guard lock (mutex_);
    return running_ || ! jobs_.empty();
}

void PatternAnalysisWorker::run()
{
    for (;;)
    {
        Job job;
        {
            std::unique_lock lock (mutex_);
            wake_.wait (lock, [this] { return stopping_ || ! jobs_.empty(); });
            if (stopping_)
                return;
            job = std::move (jobs_.front());
            jobs_.pop_front();
            running_ = true;
        }
        runAtThreadBoundary ("[PatternPreviewDialog]", job.what, job.body, job.onFailure);
        // The job's captures go here, off the lock.
        job = {};
        std::lock_guard lock (mutex_);
        running_ = false;
    }
}

} // namespace tx5
