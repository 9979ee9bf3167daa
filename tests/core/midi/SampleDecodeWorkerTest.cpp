#include "core/midi/SampleDecodeWorker.h"

#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace tx5
{
namespace
{

using Outcome = SampleDecodeWorker::Outcome;

class SampleDecodeWorkerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder_ = test::makeTempFolder ("decodeWorker");
        file_ = folder_.getChildFile ("hit.wav");
        ASSERT_TRUE (test::writeAudioFile (file_, test::makeSine (220.0, 8000.0, 0.5), 8000.0));
    }

    /** Waits until the worker has taken every job and finished it. */
    std::vector<SampleDecodeWorker::Result> resultsOf (SampleDecodeWorker& worker)
    {
        EXPECT_TRUE (test::pumpUntil ([&] { return ! worker.isBusy(); }));
        return worker.takeResults();
    }

    juce::File folder_, file_;
};

// A throw inside the decode (out of memory, say) is caught at the thread's boundary: the job answers as failed
// and the next one is decoded by the same thread.
TEST_F (SampleDecodeWorkerTest, AJobThatThrowsAnswersFailedAndTheThreadGoesOn)
{
    test::LogCapture logs;
    SampleDecodeWorker worker (60000);
    worker.start ([] (const SampleDecodeWorker::Job& job)
                  {
                      if (job.note == 1)
                          throw std::bad_alloc();
                      return true;
                  });
    worker.enqueue ({ 1, file_, 7 });
    worker.enqueue ({ 2, file_, 8 });
    const auto results = resultsOf (worker);
    ASSERT_EQ (results.size(), 2u);
    EXPECT_EQ (results[0].outcome, Outcome::failed);
    EXPECT_EQ (results[0].job.generation, 7u);
    EXPECT_EQ (results[0].audio, nullptr);
    EXPECT_EQ (results[1].outcome, Outcome::decoded);
    ASSERT_NE (results[1].audio, nullptr);
    EXPECT_EQ (results[1].audio->getNumSamples(), 4000);
    EXPECT_EQ (results[1].sampleRate, 8000.0);
    EXPECT_TRUE (logs.contains ("[MidiMappingService] Sample decode threw: "));
}

// A job its owner no longer wants is never decoded, and what was decoded for a worker that stopped since is
// never handed out: a restarted service would otherwise install a stale sample.
TEST_F (SampleDecodeWorkerTest, UnwantedJobsAndResultsOfAStoppedWorkerAreDropped)
{
    std::atomic<int> asked { 0 };
    SampleDecodeWorker worker (60000);
    worker.start ([&] (const SampleDecodeWorker::Job& job)
                  {
                      ++asked;
                      return job.note != 3;
                  });
    worker.enqueue ({ 3, file_, 1 });
    worker.enqueue ({ 4, file_.getSiblingFile ("missing.wav"), 1 });
    const auto results = resultsOf (worker);
    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (results[0].job.note, 4);
    EXPECT_EQ (results[0].outcome, Outcome::unreadable);
    EXPECT_EQ (asked.load(), 2);

    worker.enqueue ({ 5, file_, 1 });
    ASSERT_TRUE (test::pumpUntil ([&] { return ! worker.isBusy(); }));
    worker.stop();
    worker.start ({});
    EXPECT_TRUE (worker.takeResults().empty());
}

} // namespace
} // namespace tx5
