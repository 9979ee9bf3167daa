#pragma once

#include "editor/effects/DynamicEffectsProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tx5::tx4juce
{

/** Renders whole samples through copies of the editor's effect chain on a thread of its own, so the message
    thread never waits for a render. Each kind of job has one waiting place: a newer job replaces the waiting
    one, whose done callback then never runs. Final edits run before previews.
    submit and the destructor: message thread. The job's chain and finish step run on the worker; done runs on
    the message thread, posted by the worker. */
class ChainRenderWorker
{
public:
    enum class Kind
    {
        finalEdit = 0,
        preview = 1,
    };

    struct Job
    {
        /** Copied on the worker, then rendered. */
        std::shared_ptr<const juce::AudioBuffer<float>> source;
        /** Owned by the job; null renders nothing. */
        std::unique_ptr<DynamicEffectsProcessor> chain;
        /** Worker, after the chain; may be empty. */
        std::function<void (juce::AudioBuffer<float>& rendered)> finish;
        /** Message thread: the result, or null when the render threw. Must check its receiver is still there. */
        std::function<void (const juce::AudioBuffer<float>* rendered)> done;
    };

    ChainRenderWorker();
    /** Drops the waiting jobs and waits for a render in progress, whose done is still posted. */
    ~ChainRenderWorker();

    void submit (Kind kind, Job job);

    /** Message thread: whether a job waits or runs (its done may still be on its way). */
    bool isBusy() const;

private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::array<std::unique_ptr<Job>, 2> waiting_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;

    JUCE_DECLARE_NON_COPYABLE (ChainRenderWorker)
};

} // namespace tx5::tx4juce
