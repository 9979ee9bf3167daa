/*
 * Checks the two waits for background jobs: waitForDetachedJobs covers the jobs of all owners,
 * waitForDetachedJobsOf those of one, and both return false when time runs out first. Where a
 * timeout is expected, a flag or a HeldJob keeps a job running until the test releases it.
 */
#include "core/DetachedJobs.h"

#include "core/ServiceRegistry.h"
#include "support/HeldJob.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>

namespace tx5
{

TEST (DetachedJobs, WaitCoversEveryJobAndSurvivesThrowingOnes)
{
    std::atomic<int> finished { 0 };
    for (int i = 0; i < 8; ++i)
        runDetached (nullptr, [&finished, i]
                     {
                         // The count goes up before the throw, so it reaches 8 although jobs 0, 3
                         // and 6 fail.
                         juce::Thread::sleep (10 + i);
                         ++finished;
                         if (i % 3 == 0)
                             throw std::runtime_error ("job failed");
                     });
    // An int is no std::exception, so a handler for that type alone would miss it.
    runDetached (nullptr, [] { throw 42; });

    EXPECT_TRUE (waitForDetachedJobs (5000));
    EXPECT_EQ (finished.load(), 8);
}

TEST (DetachedJobs, WaitTimesOutWhileAJobRuns)
{
    std::atomic<bool> release { false };
    runDetached (nullptr, [&release]
                 {
                     while (! release)
                         juce::Thread::sleep (1);
                 });
    EXPECT_FALSE (waitForDetachedJobs (20));
    release = true;
    // The job reads a local by reference, so it must have ended before the test returns.
    EXPECT_TRUE (waitForDetachedJobs (5000));
}

TEST (DetachedJobs, AnOwnersWaitCoversTheJobsItsJobsStartAndNoOtherOwnersJobs)
{
    ServiceRegistry mine, theirs;
    juce::WaitableEvent startNested;
    std::shared_ptr<test::HeldJob> nested;
    std::atomic<bool> nestedStarted { false };
    runDetached (&mine, [&]
                 {
                     startNested.wait (20000);
                     nested = test::HeldJob::start (&mine); // started once the other owner's job runs
                     nestedStarted = true;
                 });

    const auto other = test::HeldJob::start (&theirs);
    startNested.signal();
    ASSERT_TRUE (test::pumpUntil ([&] { return nestedStarted.load(); }, 5000));

    EXPECT_FALSE (waitForDetachedJobsOf (&mine, 20)) << "the nested job belongs to its parent's owner";
    nested->release.signal();
    EXPECT_TRUE (waitForDetachedJobsOf (&mine, 5000));
    EXPECT_FALSE (other->ended) << "the other owner's job still runs";
    EXPECT_FALSE (waitForDetachedJobs (20));

    // Only the other owner's job is left now, and once it ends the wait for all owners succeeds
    // too.
    other->release.signal();
    EXPECT_TRUE (waitForDetachedJobsOf (&theirs, 5000));
    EXPECT_TRUE (waitForDetachedJobs (5000));
}

} // namespace tx5
