/*
 * Renders audio through an effect chain on one background thread, holding at most one waiting job
 * per kind. submit puts a job in its slot and wakes run, which copies the source, processes the
 * copy and posts the result to the message thread. mutex_ guards the slots and the two flags;
 * rendering runs outside the lock, so submit does not wait for it.
 */
#include "editor/ChainRenderWorker.h"

#include "editor/EditorTrace.h"

#include <juce_events/juce_events.h>

namespace tx5::tx4juce
{

// run starts at once and uses the mutex, the condition variable and the slots, so these must be
// constructed before thread_.
ChainRenderWorker::ChainRenderWorker()
    : thread_ ([this] { run(); })
{
}

ChainRenderWorker::~ChainRenderWorker()
{
    {
        std::lock_guard lock (mutex_);
        // Waiting jobs are dropped without a call to done, while join waits for a job already
        // running.
        stopping_ = true;
        for (auto& job : waiting_)
            job.reset();
    }
    wake_.notify_all();
    thread_.join();
}

void ChainRenderWorker::submit (Kind kind, Job job)
{
    {
        std::lock_guard lock (mutex_);
        // Replaces a waiting job of the same kind, whose done is then not called; a job already
        // running is not interrupted.
        waiting_[(size_t) kind] = std::make_unique<Job> (std::move (job));
    }
    wake_.notify_all();
}

bool ChainRenderWorker::isBusy() const
{
    std::lock_guard lock (mutex_);
    return running_ || waiting_[0] != nullptr || waiting_[1] != nullptr;
}

void ChainRenderWorker::run()
{
    for (;;)
    {
        std::unique_ptr<Job> job;
        {
            std::unique_lock lock (mutex_);
            running_ = false;
            wake_.wait (lock, [this] { return stopping_ || waiting_[0] != nullptr || waiting_[1] != nullptr; });
            if (stopping_)
                return;
            // Slot 0 goes first when both are filled. running_ is set under the same lock, so
            // isBusy cannot miss a job between waiting and running.
            job = std::move (waiting_[0] != nullptr ? waiting_[0] : waiting_[1]);
            running_ = true;
        }

        std::shared_ptr<juce::AudioBuffer<float>> rendered;
        try
        {
            rendered = std::make_shared<juce::AudioBuffer<float>>();
            if (job->source != nullptr)
            {
                const auto& source = *job->source;
                rendered->setSize (source.getNumChannels(), source.getNumSamples());
                for (int channel = 0; channel < source.getNumChannels(); ++channel)
                {
                    if (source.hasBeenCleared())
                        rendered->clear (channel, 0, source.getNumSamples());
                    else
                        rendered->copyFrom (channel, 0, source, channel, 0, source.getNumSamples());
                }
            }
            if (job->chain != nullptr)
                job->chain->process (*rendered);
            if (job->finish)
                job->finish (*rendered);
        }
        catch (const std::exception& error)
        {
            trace ("[ChainRenderWorker] Render failed: ", error.what());
            rendered.reset();
        }
        catch (...)
        {
            trace ("[ChainRenderWorker] Render failed");
            rendered.reset();
        }

        // The chain holds processors that may be large: freed here, not on the message thread.
        job->chain.reset();
        // After a failed render, done receives null. The lambda holds the buffer, so the pointer
        // stays valid throughout the call.
        if (job->done)
            juce::MessageManager::callAsync ([done = std::move (job->done), rendered] { done (rendered.get()); });
    }
}

} // namespace tx5::tx4juce
