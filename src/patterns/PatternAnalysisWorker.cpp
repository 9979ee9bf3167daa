/*
 * Runs queued jobs one at a time on a single background thread. post puts a job at the back of
 * jobs_ and wakes run, which takes jobs from the front and runs each with mutex_ released; the
 * queue and the flags stopping_ and running_ are touched only under that mutex. The two request
 * methods wrap an analysis in such a job and send its result, or its failure, to the message
 * thread. Nothing resets stopping_, so post drops every job that comes after stop.
 */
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
        // The new job goes to the back and does not inherit the place of the one it replaces. A
        // job that is already running has left the queue and is not affected.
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
    // A thread cannot join itself, so a stop that comes from inside a job skips the join. joinable
    // is false when no job was ever posted or an earlier stop has joined.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void PatternAnalysisWorker::requestReanalysis (Source source, double sampleRate, float bpm,
                                               std::function<void (const MultiBandExtractor::Result&)> onDone)
{
    const auto deliver = [onDone = std::move (onDone)] (MultiBandExtractor::Result result) {
        juce::MessageManager::callAsync ([onDone, result = std::move (result)] { onDone (result); });
    };
    post ({ 0, "re-analysis",
            [deliver, source = std::move (source), sampleRate, bpm] {
                MultiBandExtractor::Config config; // the extraction's defaults, at the known tempo
                config.knownBpm = bpm;
                deliver (MultiBandExtractor().extract (*source, sampleRate, config));
            },
            [deliver] (const juce::String& error) {
                MultiBandExtractor::Result failed;
                failed.errorMessage = error;
                deliver (std::move (failed));
            } });
}

void PatternAnalysisWorker::requestSpectralData (Source source, double sampleRate,
                                                 std::function<void (const std::optional<std::vector<SpectralSlice>>&)> onDone)
{
    const auto deliver = [onDone = std::move (onDone)] (std::optional<std::vector<SpectralSlice>> slices) {
        juce::MessageManager::callAsync ([onDone, slices = std::move (slices)] { onDone (slices); });
    };
    post ({ 1, "spectral data",
            [deliver, source = std::move (source), sampleRate] { deliver (computeSpectralSlices (*source, sampleRate)); },
            [deliver] (const juce::String&) { deliver (std::nullopt); } });
}

bool PatternAnalysisWorker::isBusy() const
{
    std::lock_guard lock (mutex_);
    return running_ || ! jobs_.empty();
}

int PatternAnalysisWorker::waitingJobs() const
{
    std::lock_guard lock (mutex_);
    return (int) jobs_.size();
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
            // Set under the same lock as the pop, so isBusy never sees a taken job as neither
            // waiting nor running.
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
