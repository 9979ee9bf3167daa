/*
 * Runs jobs on a PatternAnalysisWorker and checks error handling, replacement of waiting jobs,
 * stopping and delivery of results. A job consists of a kind, a name, the work and an optional
 * error handler. Promises and flags hold the worker at known points, so the order of events is
 * forced rather than timed with sleeps. The last test pumps the message loop, because its results
 * arrive there.
 */
#include "patterns/PatternAnalysisWorker.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

namespace tx5
{
namespace
{

TEST (PatternAnalysisWorker, AThrowingJobIsCaughtAndTheNextOneStillRuns)
{
    test::LogCapture logs;
    PatternAnalysisWorker worker;
    std::promise<juce::String> failure;
    std::promise<void> next;
    worker.post ({ 0, "exploding job", [] { throw std::runtime_error ("boom"); },
                   [&] (const juce::String& error) { failure.set_value (error); } });
    // Its kind differs from the first job's, so it cannot replace that one if it is still waiting.
    // Its completion shows that the thread survived the exception.
    worker.post ({ 1, "next job", [&] { next.set_value(); }, {} });
    EXPECT_EQ (failure.get_future().get(), "boom");
    next.get_future().get();
    // The promises are declared after the worker and are therefore destroyed before it. Stopping
    // here makes sure no job still uses them.
    worker.stop();
    EXPECT_TRUE (logs.contains ("[PatternPreviewDialog] exploding job threw: boom"));
    EXPECT_FALSE (worker.isBusy());
}

TEST (PatternAnalysisWorker, ALaterJobOfTheSameKindReplacesAWaitingOne)
{
    PatternAnalysisWorker worker;
    std::promise<void> started, release;
    // A shared_future can be copied, so the blocker holds its own handle to the release signal; a
    // plain future could not be captured by value.
    auto releaseFuture = release.get_future().share();
    std::vector<int> ran;
    std::mutex ranMutex;
    // Builds a job that notes its number. The value is captured by copy, since the parameter is
    // gone once this lambda returns.
    const auto record = [&] (int value) { return [&, value] { std::lock_guard lock (ranMutex); ran.push_back (value); }; };

    worker.post ({ 9, "blocker", [&, releaseFuture] { started.set_value(); releaseFuture.wait(); }, {} });
    // Waits until the blocker is running and thus out of the queue, so the next posts are certain
    // to wait behind it.
    started.get_future().get();
    worker.post ({ 0, "first tempo", record (1), {} });
    worker.post ({ 1, "spectral", record (2), {} });
    worker.post ({ 0, "second tempo", record (3), {} });
    EXPECT_TRUE (worker.isBusy());
    release.set_value();

    std::promise<void> done;
    // Has a kind of its own, so it replaces nothing, and it was posted last: when it runs, the
    // earlier jobs are done. The expected order 2, 3 shows that the replacement queues behind the
    // spectral job instead of taking the old place.
    worker.post ({ 5, "last", [&] { done.set_value(); }, {} });
    done.get_future().get();
    worker.stop();
    std::lock_guard lock (ranMutex);
    EXPECT_EQ (ran, (std::vector<int> { 2, 3 }));
}

TEST (PatternAnalysisWorker, StopDropsWaitingJobsAndLaterPosts)
{
    PatternAnalysisWorker worker;
    std::promise<void> started;
    // Without this flag the running job could see an empty queue before the waiting job was
    // posted, and end too soon.
    std::atomic<bool> posted { false };
    // The jobs add 1, 10 and 100, so the total reveals which of them ran.
    std::atomic<int> ran { 0 };
    // The running job ends only once stop has emptied the queue, so the waiting job cannot slip in.
    worker.post ({ 0, "running", [&] {
                      started.set_value();
                      while (! posted || worker.waitingJobs() != 0)
                          std::this_thread::yield();
                      ++ran;
                  }, {} });
    started.get_future().get();
    worker.post ({ 1, "waiting", [&] { ran += 10; }, {} });
    posted = true;
    std::async (std::launch::async, [&] { worker.stop(); }).get(); // joins after the running job ends
    EXPECT_EQ (ran.load(), 1);
    worker.post ({ 2, "after stop", [&] { ran += 100; }, {} });
    worker.stop();
    EXPECT_EQ (ran.load(), 1);
    EXPECT_FALSE (worker.isBusy());
}

TEST (PatternAnalysisWorker, ReanalysisAndSpectralResultsArriveOnTheMessageThread)
{
    PatternAnalysisWorker worker;
    auto shortLoop = std::make_shared<const juce::AudioBuffer<float>> (1, 100); // too short to extract
    std::optional<MultiBandExtractor::Result> extraction;
    // The outer optional says whether the callback came, the inner one whether it brought an
    // image.
    std::optional<std::optional<std::vector<SpectralSlice>>> image;
    bool onMessageThread = true;
    worker.requestReanalysis (shortLoop, 8000.0, 100.0f, [&] (const MultiBandExtractor::Result& r) {
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        extraction = r;
    });
    worker.requestSpectralData (shortLoop, 8000.0, [&] (const auto& slices) {
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        image = slices;
    });
    // Callbacks are delivered only while messages are pumped, and either may come first, so this
    // waits for both.
    ASSERT_TRUE (test::pumpUntil ([&] { return extraction.has_value() && image.has_value(); }));
    EXPECT_TRUE (onMessageThread);
    EXPECT_FALSE (extraction->success);
    EXPECT_EQ (extraction->errorMessage, "Sample too short for pattern extraction.");
    ASSERT_TRUE (image->has_value());
    EXPECT_EQ ((*image)->size(), 256u);
}

} // namespace
} // namespace tx5
