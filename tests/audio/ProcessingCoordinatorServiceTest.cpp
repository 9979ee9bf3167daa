/*
 * Drives the processing coordinator through its event bus and checks which events come back and in
 * what order. Requests go in by enqueue or the "processing.enqueue" topic; progress,
 * visualisation, errors and results come out as events that the log records. Accepted jobs run on
 * another thread, so a test waits on the log before it reads their outcome. The backend's fields
 * make a job fail, throw or stop at a gate. The number given to waitForEnd counts errors and
 * results over the whole test, not per job.
 */
#include "ProcessingTestSupport.h"

#include <thread>

namespace tx5
{

using test::CoordinatorFixture;

namespace
{
// One percentage and the step name it must be published with.
struct StepCase
{
    int pct;
    const char* step;
};

class ProgressStep : public ::testing::TestWithParam<StepCase>
{
};
} // namespace

TEST_P (ProgressStep, FollowsThePercentage)
{
    // The log is built on the bus, so it has to be declared after it and before the publish it
    // should hear. No service takes part; the helper is tested alone.
    EventBus bus;
    test::ProcessingEventLog log (bus);
    publishProcessingProgress (bus, GetParam().pct, "x");
    EXPECT_EQ (log.lastOf ("processing.progress")["step"].toString(), GetParam().step);
    EXPECT_EQ ((int) log.lastOf ("processing.progress")["pct"], GetParam().pct);
}

// The values sit on both sides of each limit: 79 is still "separate", 80 to 99 is "detect", and
// only 100 is "done".
INSTANTIATE_TEST_SUITE_P (Percentages, ProgressStep,
                          ::testing::Values (StepCase { 0, "separate" }, StepCase { 79, "separate" },
                                             StepCase { 80, "detect" }, StepCase { 99, "detect" },
                                             StepCase { 100, "done" }));

using ProcessingCoordinatorService_ = CoordinatorFixture;

TEST_F (ProcessingCoordinatorService_, RefusesBadPayloadsAndMissingInputsAndAcceptsTheNextRequest)
{
    bus.publish ("processing.enqueue", juce::var ("not an object"));
    // A folder exists but is not an input file, so it is refused like a missing path.
    service->enqueue (folder, 1, {});
    service->enqueue (folder.getChildFile ("missing.wav"), 1, {});
    bus.publish ("processing.enqueue", test::makeTempFolder().getFullPathName()); // a string, not an object
    bus.publish ("processing.enqueue", []
                 {
                     auto* object = new juce::DynamicObject();
                     object->setProperty ("file", "relative/path.wav");
                     object->setProperty ("mode", 1);
                     return juce::var (object);
                 }());

    // No wait is needed, because these refusals are published before the request call returns. The
    // order of the list is therefore the order of the calls above.
    EXPECT_EQ (log.summary(), juce::StringArray ({ "error bad_payload", "error no_input", "error no_input",
                                                   "error bad_payload", "error no_input" }));
    EXPECT_EQ (log.lastOf ("processing.error")["msg"].toString(), "Input file not found");

    const auto input = writeInput ("loop.wav", test::makeClickTrack (120.0, 44100.0, 1.0));
    service->enqueue (input, 1, {});
    // Five errors have already counted as ends, so this waits for the result itself. Reading
    // back() needs a log that is not empty, which those errors guarantee.
    ASSERT_TRUE (log.waitFor ([] (const auto& events) { return events.back().topic == "processing.result"; }));
}

// CoordinatorFixture is already a gtest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class UnknownMode : public CoordinatorFixture, public ::testing::WithParamInterface<int>
{
};

TEST_P (UnknownMode, IsQueuedThenRefused)
{
    const auto input = writeInput ("loop.wav", test::makeClickTrack (120.0, 44100.0, 1.0));
    service->enqueue (input, GetParam(), {});
    ASSERT_TRUE (log.waitForEnd());
    // The mode is checked after the request is accepted, so "Queued" comes before the refusal,
    // unlike a missing input, which is refused at once.
    EXPECT_EQ (log.summary(), juce::StringArray ({ "5 Queued", "error invalid_mode" }));
    EXPECT_EQ (log.lastOf ("processing.error")["msg"].toString(), "Unknown processing mode: " + juce::String (GetParam()));

    enqueueWhenIdle (input, 1);
    // The refusal was the first end, so the valid job's result is the second.
    ASSERT_TRUE (log.waitForEnd (2));
    EXPECT_EQ (log.summary().joinIntoString ("|"),
               "5 Queued|error invalid_mode|5 Queued|10 Analyzing drum stem...|90 Finalizing...|100 Done|result");
}

INSTANTIATE_TEST_SUITE_P (Modes, UnknownMode, ::testing::Values (0, 5, -1));

TEST_F (ProcessingCoordinatorService_, DrumSliceForwardsVisualisationAndPublishesTheSlicerFiles)
{
    const auto input = writeInput ("loop.wav", test::makeClickTrack (120.0, 44100.0, 1.0));
    // This request with an empty path is an end of its own, which is why the wait below asks for
    // two.
    bus.publish ("processing.enqueue", []
                 {
                     auto* object = new juce::DynamicObject();
                     object->setProperty ("file", "");
                     return juce::var (object);
                 }());
    service->enqueue (input, ProcessingCoordinatorService::drumSlice, {});
    ASSERT_TRUE (log.waitForEnd (2));

    // Kept in one local so that begin and end belong to the same container. The raw events are
    // searched because summary() does not list visualisation events.
    const auto events = log.events();
    const auto viz = std::find_if (events.begin(), events.end(), [] (const auto& e) { return e.topic == "processing.viz"; });
    ASSERT_NE (viz, events.end());
    EXPECT_EQ (viz->payload.toString(), "slices");

    const auto result = log.lastOf ("processing.result");
    EXPECT_EQ (CoordinatorFixture::namesOf (result["outputs"]),
               juce::StringArray ({ "sample_000.wav", "sample_001.wav", "sample_002.wav" }));
    EXPECT_TRUE (juce::File (result["outputDir"].toString()).getFileName().startsWith ("tobrix_"));
    // A plain drum slice has no tempo to report; the jobs given a beat grid do return "bpm".
    EXPECT_FALSE (result.hasProperty ("bpm"));
}

TEST_F (ProcessingCoordinatorService_, SlicerErrorsBecomeSliceFailedWithoutAResult)
{
    backend->sliceError = "No slices produced";
    const auto input = writeInput ("loop.wav", test::makeClickTrack (120.0, 44100.0, 1.0));
    int ends = 0;
    // Both modes use the slicer, so both must pass its message on unchanged under the same code.
    // They stop after the 10 percent step, with no "Finalizing" in between.
    for (const auto mode : { 1, 3 })
    {
        enqueueWhenIdle (input, mode);
        ASSERT_TRUE (log.waitForEnd (++ends));
        EXPECT_EQ (log.lastOf ("processing.error")["msg"].toString(), "No slices produced");
        EXPECT_EQ (log.lastOf ("processing.error")["code"].toString(), "slice_failed");
    }
    EXPECT_EQ (log.summary().joinIntoString ("|"),
               "5 Queued|10 Analyzing drum stem...|error slice_failed|5 Queued|10 Analyzing drum stem...|error slice_failed");
}

// One way for a job to throw and the message expected for it. The label becomes part of the test
// name, so it must be unique and hold only letters, digits and underscores.
struct ThrowingJob
{
    const char* label;
    int mode;
    const char* throwing;
    const char* expectedMsg;
};

class AJobThatThrows : public test::CoordinatorFixture, public ::testing::WithParamInterface<ThrowingJob>
{
};

TEST_P (AJobThatThrows, PublishesJobFailedAndFreesTheCoordinator)
{
    // Selects the kind of exception the backend raises. It must be set before the request, since
    // the job may start at once.
    backend->throwing = GetParam().throwing;
    const auto input = writeInput ("loop.wav", test::makeClickTrack (120.0, 44100.0, 2.0));
    service->enqueue (input, GetParam().mode, {});
    ASSERT_TRUE (log.waitForEnd());
    const auto error = log.lastOf ("processing.error");
    EXPECT_EQ (error["code"].toString(), "job_failed");
    EXPECT_EQ (error["msg"].toString(), GetParam().expectedMsg);
    // An empty var from lastOf means that no such event was logged.
    EXPECT_EQ (log.lastOf ("processing.result"), juce::var());

    // With the fault removed, a second job must run to its result, which shows that the exception
    // did not leave the coordinator busy.
    backend->throwing.clear();
    enqueueWhenIdle (input, ProcessingCoordinatorService::drumSlice);
    ASSERT_TRUE (log.waitForEnd (2));
    EXPECT_TRUE (log.summary().joinIntoString ("|").endsWith ("result"));
}

// Running out of memory gets a fixed text, while the other exception's own text follows
// "Processing failed: ".
INSTANTIATE_TEST_SUITE_P (
    ModesAndKinds, AJobThatThrows,
    ::testing::Values (ThrowingJob { "drumSlice_bad_alloc", 1, "bad_alloc", "Processing failed: out of memory" },
                       ThrowingJob { "fullSong_exception", 2, "runtime", "Processing failed: backend exploded" },
                       ThrowingJob { "tempoFirst_bad_alloc", 3, "bad_alloc", "Processing failed: out of memory" }),
    [] (const auto& info) { return std::string (info.param.label); });

TEST_F (ProcessingCoordinatorService_, ASubscriberThatThrowsOnTheResultEndsTheJobWithoutASecondEnd)
{
    // The exception is raised while the result is being published, when the job has already ended
    // for its listeners. Turning it into job_failed would give one job two ends.
    bus.subscribe ("processing.result", [] (const juce::var&) { throw std::runtime_error ("subscriber"); });
    const auto input = writeInput ("loop.wav", test::makeClickTrack (120.0, 44100.0, 1.0));
    service->enqueue (input, ProcessingCoordinatorService::drumSlice, {});
    ASSERT_TRUE (log.waitForEnd());
    enqueueWhenIdle (input, ProcessingCoordinatorService::drumSlice);
    ASSERT_TRUE (log.waitForEnd (2));
    // This is the deciding check: a stray job_failed would also have satisfied the wait for a
    // second end.
    EXPECT_EQ (countErrors ("job_failed"), 0);
}

TEST_F (ProcessingCoordinatorService_, FullSongQueuesTwiceAndForwardsTheSeparationProgress)
{
    const auto input = writeInput ("song.wav", test::makeClickTrack (120.0, 44100.0, 1.0));
    service->enqueue (input, ProcessingCoordinatorService::fullSong, {});
    ASSERT_TRUE (log.waitForEnd());
    // Progress goes from 5 back to 0, as the separation reports its own "Queued", so a listener
    // cannot count on rising percentages.
    EXPECT_EQ (log.summary().joinIntoString ("|"), "5 Queued|0 Queued|40 Separating...|100 Done|result");
    const auto result = log.lastOf ("processing.result");
    EXPECT_EQ (juce::File (result["drumStemFile"].toString()).getFileName(), "drums.wav");
    EXPECT_EQ (result["outputDir"].toString(), folder.getFullPathName());

    // A failed separation has its own code, full_song_failed, but its message is passed on
    // unchanged as in the slicing modes.
    backend->separationError = "Model not found";
    enqueueWhenIdle (input, ProcessingCoordinatorService::fullSong);
    ASSERT_TRUE (log.waitForEnd (2));
    EXPECT_EQ (log.lastOf ("processing.error")["code"].toString(), "full_song_failed");
    EXPECT_EQ (log.lastOf ("processing.error")["msg"].toString(), "Model not found");
}

TEST_F (ProcessingCoordinatorService_, SecondRequestWhileAJobRunsIsBusyAndLeavesTheRunningJobItsOwnGrid)
{
    const auto input = writeInput ("loop.wav", test::makeSine (100.0, 44100.0, 4.0, 2));
    BeatGridInfo grid;
    grid.bpmResult.bpm = 120.0f;
    // The 4 and the tempo of 120 come back in the output name, LOOP_001_4bar_120.0bpm.wav, which
    // ties the result to this grid.
    grid.detectedLoops.push_back ({ 0.0, 2.0, 0, 4, 0.9f });

    // The gate is closed before the request so that the job cannot run through. Waiting for
    // "entered" then proves that it is held inside the backend when the second request arrives.
    backend->gate.reset();
    service->enqueue (input, ProcessingCoordinatorService::tempoFirst, grid);
    ASSERT_TRUE (backend->entered.wait (5000));

    BeatGridInfo other;
    other.bpmResult.bpm = 90.0f;
    service->enqueue (input, ProcessingCoordinatorService::gridSlice, other, { 0.5, 1.0 });
    // The refusal is already in the log when enqueue returns, and the held job cannot add an error
    // of its own in the meantime.
    EXPECT_EQ (log.lastOf ("processing.error")["code"].toString(), "busy");
    EXPECT_EQ (log.lastOf ("processing.error")["msg"].toString(), "Already processing - please wait");

    backend->gate.signal();
    ASSERT_TRUE (log.waitFor ([] (const auto& e) { return e.back().topic == "processing.result"; }));
    const auto result = log.lastOf ("processing.result");
    // 120 and not 90: a refused request must not overwrite the grid of the job in progress.
    EXPECT_EQ ((double) result["bpm"], 120.0);
    EXPECT_TRUE (CoordinatorFixture::namesOf (result["outputs"]).contains ("LOOP_001_4bar_120.0bpm.wav"));
    EXPECT_EQ (backend->sliceCalls, 1);

    // The refused request did not stay in the hand-over slots of a later job.
    enqueueWhenIdle (input, ProcessingCoordinatorService::gridSlice, other, GridSlicePoints { 0.5, 1.0 });
    // The ends so far are the busy error, the first result and now the second result.
    ASSERT_TRUE (log.waitForEnd (3));
    EXPECT_EQ ((double) log.lastOf ("processing.result")["bpm"], 90.0);
}

class ShutdownDuringAJob : public CoordinatorFixture, public ::testing::WithParamInterface<const char*>
{
};

// The job would succeed, or fail, once released; either way it publishes nothing after shutdown began.
TEST_P (ShutdownDuringAJob, WaitsForTheJobRefusesNewRequestsAndPublishesNothingMore)
{
    backend->sliceError = GetParam();
    const auto input = writeInput ("loop.wav", test::makeClickTrack (120.0, 44100.0, 1.0));
    backend->gate.reset();
    service->enqueue (input, ProcessingCoordinatorService::drumSlice, {});
    ASSERT_TRUE (backend->entered.wait (5000));

    // shutdown() blocks until the job ends and the job waits at the gate, so another thread has to
    // open it. Opening it only after a "shutting_down" answer ensures that the job finishes after
    // shutdown began; any earlier and its result could rightly be published.
    std::thread requester ([this, input]
                           {
                               // Busy until shutdown has begun; then the refusal says so and the job may end.
                               while (log.lastOf ("processing.error")["code"].toString() != "shutting_down")
                               {
                                   service->enqueue (input, ProcessingCoordinatorService::drumSlice, {});
                                   // Keeps the loop from flooding the log, as each busy answer
                                   // adds an event.
                                   juce::Thread::sleep (2);
                               }
                               backend->gate.signal();
                           });
    service->shutdown();
    // The thread uses the fixture through this, so it has to finish before the test body does.
    requester.join();

    const auto summary = log.summary();
    // The events from before the gate, "Queued" and "Analyzing", may be there. What is ruled out
    // is everything the job would publish after slicing, on success or failure.
    EXPECT_FALSE (summary.contains ("result"));
    EXPECT_FALSE (summary.contains ("error slice_failed"));
    EXPECT_FALSE (summary.contains ("100 Done"));
    EXPECT_FALSE (summary.contains ("90 Finalizing..."));
    EXPECT_EQ (summary[summary.size() - 1], "error shutting_down");

    // Unsubscribed: nothing answers any more.
    const auto before = log.events().size();
    service->enqueue (input, ProcessingCoordinatorService::drumSlice, {});
    EXPECT_EQ (log.events().size(), before);

    service->shutdown(); // twice is harmless
    backend->sliceError = {};
    // A service that was shut down can be started again. The wait below looks for the result
    // because the number of busy errors, and so of ends, varies from run to run.
    service->initialise();
    enqueueWhenIdle (input, ProcessingCoordinatorService::drumSlice);
    EXPECT_TRUE (log.waitFor ([] (const auto& e) { return e.back().topic == "processing.result"; }));
}

INSTANTIATE_TEST_SUITE_P (Outcomes, ShutdownDuringAJob, ::testing::Values ("", "No slices produced"));

TEST_F (ProcessingCoordinatorService_, RunsManyJobsOneAfterTheOther)
{
    const auto input = writeInput ("loop.wav", test::makeClickTrack (120.0, 44100.0, 1.0));
    for (int n = 1; n <= 20; ++n)
    {
        enqueueWhenIdle (input, ProcessingCoordinatorService::drumSlice);
        // Each job has exactly one end, so after n jobs the count is n. A failed job would count
        // too, which is why the results are counted separately below.
        ASSERT_TRUE (log.waitForEnd (n));
    }
    EXPECT_EQ (backend->sliceCalls, 20);
    int results = 0;
    for (const auto& line : log.summary())
        results += line == "result" ? 1 : 0;
    EXPECT_EQ (results, 20);
}

TEST_F (ProcessingCoordinatorService_, ASubscriberMayEnqueueTheNextFileAsSoonAsItHearsTheEnd)
{
    const auto input = writeInput ("loop.wav", test::makeClickTrack (120.0, 44100.0, 1.0));
    // Shared: the job thread may still be leaving the handler when the test ends.
    auto chained = std::make_shared<std::atomic<int>> (0);
    // Runs inside the publishing of a job's end, so the next request is made before the finished
    // job's handler has returned.
    const auto chain = [this, input, chained] (const juce::var&)
    {
        // The counter reaches 1, 2 and 3 for the ends that start another job and 4 for the one
        // that stops, which makes four jobs with the first request.
        if (++*chained < 4)
            service->enqueue (input, ProcessingCoordinatorService::drumSlice, {});
    };
    // Subscribed to both topics, since a chain listening to results alone would break at the first
    // failed job.
    const auto onResult = bus.subscribe ("processing.result", chain);
    const auto onError = bus.subscribe ("processing.error", chain);

    backend->failingCalls = 2; // errors end a job as results do
    service->enqueue (input, ProcessingCoordinatorService::drumSlice, {});
    ASSERT_TRUE (log.waitForEnd (4));
    // The handlers capture the test through this, so they are removed before it goes away.
    bus.unsubscribe ("processing.result", onResult);
    bus.unsubscribe ("processing.error", onError);

    // A coordinator that became free only after publishing the end would answer the chained
    // request with busy. The four ends are two failures and two results.
    EXPECT_EQ (countErrors ("busy"), 0);
    EXPECT_EQ (countErrors ("slice_failed"), 2);
    EXPECT_EQ (backend->sliceCalls, 4);
}

} // namespace tx5
