#pragma once

#include "patterns/MultiBandExtractor.h"
#include "patterns/SpectralSlices.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tx5
{

/** One thread that runs the pattern-from-audio window's heavy analyses (re-analysis, spectral image) one
    after another, started on the first job. A job's body runs at the thread boundary: whatever it throws is
    logged and handed to its failure handler. The owner hands results back to the message thread itself.

    post and isBusy: any thread. stop (also run by the destructor): sets the stop flag, wakes and joins the
    thread; waiting jobs are dropped, a running one ends first. Calling it twice is harmless. */
class PatternAnalysisWorker
{
public:
    struct Job
    {
        /** A waiting job of the same kind is replaced by a later one. */
        int kind = 0;
        juce::String what;
        std::function<void()> body;
        std::function<void (const juce::String& error)> onFailure;
    };

    PatternAnalysisWorker() = default;
    ~PatternAnalysisWorker();

    void post (Job job);

    using Source = std::shared_ptr<const juce::AudioBuffer<float>>;

    /** The extraction at a known tempo, replacing a waiting one. onDone runs on the message thread with the
        result; a job that threw gives a failed result with the error text. */
    void requestReanalysis (Source source, double sampleRate, float bpm,
                            std::function<void (const MultiBandExtractor::Result&)> onDone);

    /** The spectral image; onDone runs on the message thread, with nothing when the job threw. */
    void requestSpectralData (Source source, double sampleRate,
                              std::function<void (const std::optional<std::vector<SpectralSlice>>&)> onDone);
    void stop();
    bool isBusy() const;
    int waitingJobs() const;

private:
    void run();

    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    bool running_ = false;

    JUCE_DECLARE_NON_COPYABLE (PatternAnalysisWorker)
};

} // namespace tx5
