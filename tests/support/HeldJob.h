#pragma once

#include "core/DetachedJobs.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <thread>

namespace tx5::test
{

/** A detached job that runs until released; shared, since the job may outlive a failed test's locals. */
struct HeldJob
{
    juce::WaitableEvent release;
    std::atomic<bool> ended { false };

    /** Starts it with runDetached for the owner. */
    static std::shared_ptr<HeldJob> start (const ServiceRegistry* owner)
    {
        auto job = std::make_shared<HeldJob>();
        runDetached (owner, [job]
                     {
                         job->release.wait (20000);
                         job->ended = true;
                     });
        return job;
    }

    /** Releases the job a while from now, from another thread, so a wait already under way sees it end. */
    std::thread releaseSoon()
    {
        return std::thread ([this]
                            {
                                juce::Thread::sleep (200);
                                release.signal();
                            });
    }
};

} // namespace tx5::test
