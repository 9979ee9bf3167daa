/*
 * Checks how ChainRenderWorker orders, replaces, fails and finishes jobs, using constant audio so
 * that one sample identifies a result. A job carries a source, an optional effect chain, a finish
 * step that runs on the worker and a done callback that arrives when the test pumps messages. The
 * fixture can hold the worker inside a finish step, which lets a test queue further jobs at a
 * known moment. Tests therefore wait with pumpUntil; without pumping, no result would show up in
 * done.
 */
#include "editor/ChainRenderWorker.h"

#include "support/TestEnvironment.h"
#include "support/TraceCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

namespace tx5::tx4juce
{
namespace
{

// Every sample has the same value, so reading sample 0 of channel 0 is enough to tell which job a
// rendered buffer came from.
std::shared_ptr<const juce::AudioBuffer<float>> constantAudio (int length, float value)
{
    auto audio = std::make_shared<juce::AudioBuffer<float>> (2, length);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (audio->getWritePointer (c), value, length);
    return audio;
}

/** Jobs that record, on the message thread, the name they were given and the first sample they got back. */
struct ChainRenderWorkerFixture : ::testing::Test
{
    std::vector<std::pair<std::string, float>> done;
    std::promise<void> release;
    // Built from release, so it must stay declared after it: members are initialised in order of
    // declaration.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> holding { false };

    // With holdWorker set, finish raises holding and then blocks the worker until the test calls
    // release.set_value(). A test that holds the worker has to release it before the worker is
    // destroyed, since destruction waits for the running job. The callbacks capture this, so the
    // fixture must outlive them.
    ChainRenderWorker::Job job (const std::string& name, float value, bool holdWorker = false)
    {
        ChainRenderWorker::Job made;
        made.source = constantAudio (16, value);
        if (holdWorker)
            made.finish = [this] (juce::AudioBuffer<float>&)
            {
                holding = true;
                released.wait();
            };
        // A null result is recorded as -1, which cannot be mistaken for audio because the jobs
        // here use positive values.
        made.done = [this, name] (const juce::AudioBuffer<float>* rendered)
        { done.emplace_back (name, rendered != nullptr ? rendered->getSample (0, 0) : -1.0f); };
        return made;
    }
};

TEST_F (ChainRenderWorkerFixture, ANewerJobReplacesTheWaitingOneAndFinalEditsGoFirst)
{
    ChainRenderWorker worker;
    worker.submit (ChainRenderWorker::Kind::preview, job ("held", 1.0f, true));
    // Waits until the first job is really running. Were it still queued, the next preview would
    // replace it and "held" would never be reported.
    ASSERT_TRUE (test::pumpUntil ([&] { return holding.load() && worker.isBusy(); }));
    worker.submit (ChainRenderWorker::Kind::preview, job ("old preview", 2.0f));
    worker.submit (ChainRenderWorker::Kind::preview, job ("new preview", 3.0f));
    worker.submit (ChainRenderWorker::Kind::finalEdit, job ("final", 4.0f));
    // At this point one preview and one final edit are waiting; "old preview" has already been
    // replaced and must never report.
    release.set_value();

    ASSERT_TRUE (test::pumpUntil ([&] { return done.size() == 3 && ! worker.isBusy(); }));
    // Pumps a little longer so that an unexpected fourth result would still arrive and fail the
    // comparison.
    test::pumpMessages (20);
    EXPECT_EQ (done, (std::vector<std::pair<std::string, float>> { { "held", 1.0f }, { "final", 4.0f },
                                                                   { "new preview", 3.0f } }));
}

TEST_F (ChainRenderWorkerFixture, ARenderThatThrowsReportsNoResultAndTheWorkerGoesOn)
{
    test::TraceCapture trace;
    ChainRenderWorker worker;
    auto failing = job ("failing", 1.0f);
    failing.finish = [] (juce::AudioBuffer<float>&) { throw std::runtime_error ("boom"); };
    worker.submit (ChainRenderWorker::Kind::finalEdit, std::move (failing));
    // The failed job still calls done, with null, so whoever waits for a result is not left
    // waiting.
    ASSERT_TRUE (test::pumpUntil ([&] { return done.size() == 1; }));
    worker.submit (ChainRenderWorker::Kind::preview, job ("next", 2.0f));
    ASSERT_TRUE (test::pumpUntil ([&] { return done.size() == 2; }));

    EXPECT_EQ (done, (std::vector<std::pair<std::string, float>> { { "failing", -1.0f }, { "next", 2.0f } }));
    EXPECT_EQ (trace.count ("[ChainRenderWorker] Render failed: boom"), 1);
}

TEST_F (ChainRenderWorkerFixture, TheChainRunsBeforeTheFinishStep)
{
    ChainRenderWorker worker;
    auto rendered = job ("chain", 0.5f);
    rendered.chain = std::make_unique<DynamicEffectsProcessor>();
    rendered.chain->prepare ({ 44100.0, 16, 2 });
    rendered.chain->addEffect ("g", "limiter");
    // The gain makes the chain's output differ from the 0.5 input. A finish step that ran before
    // the chain would see exactly 0.5.
    rendered.chain->setEffectParameter ("g", "gain", 6.0f);
    rendered.chain->setEffectEnabled ("g", true);
    std::vector<float> seenByFinish;
    // Written on the worker thread and read by the test only once done has been delivered, so the
    // vector needs no lock.
    rendered.finish = [&seenByFinish] (juce::AudioBuffer<float>& audio) { seenByFinish.push_back (audio.getSample (0, 0)); };
    worker.submit (ChainRenderWorker::Kind::finalEdit, std::move (rendered));
    ASSERT_TRUE (test::pumpUntil ([&] { return done.size() == 1; }));

    ASSERT_EQ (seenByFinish.size(), 1u);
    EXPECT_NE (seenByFinish[0], 0.5f);
    // This finish step leaves the audio as it is, so done has to receive the very value that
    // finish saw.
    EXPECT_EQ (done[0].second, seenByFinish[0]);
}

TEST_F (ChainRenderWorkerFixture, DestroyingWaitsForTheRunningRenderWhoseResultIsStillPosted)
{
    {
        ChainRenderWorker worker;
        worker.submit (ChainRenderWorker::Kind::preview, job ("held", 1.0f, true));
        ASSERT_TRUE (test::pumpUntil ([&] { return holding.load(); }));
        release.set_value(); // the worker is most likely still inside the job when it is destroyed
    }
    // Nothing has pumped messages since the release, so the result can only be waiting in the
    // queue, although the worker itself is gone.
    EXPECT_TRUE (done.empty()); // posted, not yet delivered
    test::pumpMessages (20);
    EXPECT_EQ (done, (std::vector<std::pair<std::string, float>> { { "held", 1.0f } }));
}

} // namespace
} // namespace tx5::tx4juce
