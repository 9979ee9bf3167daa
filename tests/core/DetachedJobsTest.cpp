#include "core/DetachedJobs.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace tx5
{

TEST (DetachedJobs, WaitCoversEveryJobAndSurvivesThrowingOnes)
{
    std::atomic<int> finished { 0 };
    for (int i = 0; i < 8; ++i)
        runDetached ([&finished, i]
                     {
                         juce::Thread::sleep (10 + i);
                         ++finished;
                         if (i % 3 == 0)
                             throw std::runtime_error ("job failed");
                     });
    runDetached ([] { throw 42; });

    EXPECT_TRUE (waitForDetachedJobs (5000));
    EXPECT_EQ (finished.load(), 8);
}

TEST (DetachedJobs, WaitTimesOutWhileAJobRuns)
{
    std::atomic<bool> release { false };
    runDetached ([&release]
                 {
                     while (! release)
                         juce::Thread::sleep (1);
                 });
    EXPECT_FALSE (waitForDetachedJobs (20));
    release = true;
    EXPECT_TRUE (waitForDetachedJobs (5000));
}

} // namespace tx5
