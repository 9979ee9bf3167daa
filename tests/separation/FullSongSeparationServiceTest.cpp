/*
 * Drives the separation service with scripted runners and checks its states, its results and the
 * events it puts on the bus. The fixture installs a factory that makes FakeRunner objects, whose
 * behaviour follows from the song's name and from a Script shared with the test. A test can hold a
 * song by the released counter, then pumps messages until the event it wants is in the recorded
 * list. Worker and test run at the same time, so tests wait for an event, a progress value or the
 * end of the worker before they check what a job did. The last test runs the real backend on a
 * written audio file.
 */
#include "separation/FullSongSeparationService.h"

#include "core/EventBus.h"
#include "core/platform/UserFolders.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <limits>
#include <new>
#include <stdexcept>
#include <map>
#include <thread>

namespace tx5
{
namespace
{

using State = FullSongSeparationService::State;

/** Scripted separations: songs whose name contains "fail" fail, "oom" and "throw" throw std::bad_alloc and a
    std::runtime_error, others get a drum stem file. Call k (from 0)
    waits, polling the cancel query, until released exceeds k. */
struct Script
{
    static constexpr int all = std::numeric_limits<int>::max();
    // A call passes once released is greater than its number: 0 holds the first call, 1 lets call
    // 0 go and holds call 1.
    std::atomic<int> released { all };
    // Kept here and not in the runner, so the numbering goes on when the factory makes another
    // runner.
    std::atomic<int> calls { 0 };
    // The worker reads this and the next field without a lock, so set them before starting a job.
    int progressPercentage = -1; // reported once per song when 0 or more
    bool reportAfterCancel = false;
    // Filled in call order under the mutex; the tests read it after the job's final event.
    std::vector<juce::String> prefixes;
    std::mutex mutex;
};

class FakeRunner final : public SeparationJobRunner
{
public:
    FakeRunner (Script& script, std::function<bool()> isCancelled) : script_ (script), isCancelled_ (std::move (isCancelled)) {}

    // Needs no song on disk: it looks at the name alone and writes a small stem file beside it.
    SeparationResult separateDrums (const juce::File& song, const SeparationRequest& request,
                                    const juce::String& folderPrefix) override
    {
        // Takes the old value, so the first call gets number 0.
        const auto call = script_.calls++;
        {
            const std::lock_guard<std::mutex> lock (script_.mutex);
            script_.prefixes.push_back (folderPrefix);
        }
        // Reported before the wait, so a test can see the progress while the song is still held.
        if (script_.progressPercentage >= 0)
            request.onProgress (script_.progressPercentage, "Working on " + song.getFileName());
        // The cancel query has to be part of this loop, or a held song would keep the job from
        // ending on shutdown.
        while (script_.released.load() <= call && ! isCancelled_())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        // Imitates a backend that sends one more step after it was told to stop.
        if (isCancelled_() && script_.reportAfterCancel)
            request.onProgress (99, "late");

        if (song.getFileName().contains ("oom"))
            throw std::bad_alloc();
        if (song.getFileName().contains ("throw"))
            throw std::runtime_error ("tensor shape mismatch");

        SeparationResult result;
        // The names are matched with contains, so "b fail.wav" fails as well as "fail.wav".
        if (song.getFileName().contains ("fail"))
        {
            result.error = "could not separate " + song.getFileName();
            return result;
        }
        // Returns neither an error nor a stem, which leaves it to the service to notice the
        // missing file.
        if (song.getFileName().contains ("nostem"))
            return result;
        // For "one.wav" this is "one_Drums.wav" in the same folder.
        result.drumStem = song.getSiblingFile (song.getFileNameWithoutExtension() + "_Drums.wav");
        result.drumStem.replaceWithText ("stem");
        return result;
    }

private:
    Script& script_;
    std::function<bool()> isCancelled_;
};

struct Event
{
    std::string topic;
    juce::var payload;
};

// Records the events of six topics in arrival order and gives each test a service whose jobs run
// scripted. The events are posted from the job and reach the list when the test pumps messages.
class SeparationServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const auto* topic : { "progress", "message", "complete", "batch.complete", "error", "cancelled" })
        {
            // Copied into the handler, because the string ends with this turn of the loop.
            const auto name = std::string ("fullSong.separation.") + topic;
            bus_.subscribe (name, [this, name] (const juce::var& payload) { events_.push_back ({ name, payload }); });
        }
        service_->setRunnerFactory ([this] (EventBus*, std::function<bool()> isCancelled) -> std::unique_ptr<SeparationJobRunner> {
            return std::make_unique<FakeRunner> (script_, std::move (isCancelled));
        });
    }

    juce::File song (const juce::String& name) const { return folder_.getChildFile (name); }

    // Searches the whole record, not just new events. When a test runs a second job, wait for a
    // topic that has not arrived yet, or this returns at once with the old one.
    bool waitFor (const std::string& topic)
    {
        return test::pumpUntil ([&] {
            return std::any_of (events_.begin(), events_.end(), [&] (const Event& e) { return e.topic == topic; });
        });
    }

    std::vector<juce::String> messages() const
    {
        std::vector<juce::String> result;
        for (const auto& e : events_)
            if (e.topic == "fullSong.separation.message")
                result.push_back (e.payload.toString());
        return result;
    }

    std::vector<int> progressValues() const
    {
        std::vector<int> result;
        for (const auto& e : events_)
            if (e.topic == "fullSong.separation.progress")
                result.push_back ((int) e.payload);
        return result;
    }

    juce::File folder_ = test::makeTempFolder ("songs");
    EventBus bus_;
    Script script_;
    std::vector<Event> events_;
    // Declared last so that it is destroyed first, while the bus, the script and the event list
    // used by its jobs and handlers still exist.
    std::unique_ptr<FullSongSeparationService> service_ = std::make_unique<FullSongSeparationService> (&bus_);
};

// Follows one job from Running through Done to Idle. The job is held at first, so the refusals
// below are tested while it surely runs.
TEST_F (SeparationServiceTest, ASingleSuccessWaitsToBeTakenOnce)
{
    script_.released = 0;
    ASSERT_TRUE (service_->startSeparation (song ("one.wav")));
    EXPECT_EQ (service_->state_.load(), State::Running);
    EXPECT_FALSE (service_->startSeparation (song ("two.wav"))) << "one job at a time";
    EXPECT_FALSE (service_->startBatchSeparation ({ song ("two.wav") }));
    EXPECT_EQ (service_->getCurrentSource(), song ("one.wav"));
    // Lets the held call and later ones through.
    script_.released = Script::all;
    ASSERT_TRUE (waitFor ("fullSong.separation.complete"));

    const auto stem = song ("one_Drums.wav");
    // The order matters to listeners: progress 0, the start text, then progress 100 directly
    // before the completion with the stem's path.
    EXPECT_EQ (events_.front().topic, "fullSong.separation.progress");
    EXPECT_EQ ((int) events_.front().payload, 0);
    EXPECT_EQ (events_[1].payload.toString(), "Starting separation...");
    ASSERT_GE (events_.size(), 4u);
    EXPECT_EQ ((int) events_[events_.size() - 2].payload, 100);
    EXPECT_EQ (events_.back().payload.toString(), stem.getFullPathName());
    EXPECT_EQ (script_.prefixes, (std::vector<juce::String> { "fullSong_" }));

    EXPECT_EQ (service_->state_.load(), State::Done);
    EXPECT_EQ (service_->progress_.load(), 100);
    EXPECT_TRUE (service_->hasPendingSingleResult());
    // Taking the result is what moves the service from Done to Idle.
    const auto taken = service_->takeSingleResult();
    EXPECT_EQ (taken.source, song ("one.wav"));
    EXPECT_EQ (taken.drumStem, stem);
    EXPECT_TRUE (taken.error.isEmpty());
    EXPECT_EQ (service_->state_.load(), State::Idle);
    EXPECT_FALSE (service_->hasPendingSingleResult());

    // A second take still returns the last stem, but nothing is pending and the state stays Idle.
    const auto again = service_->takeSingleResult();
    EXPECT_EQ (again.drumStem, stem);
    EXPECT_EQ (service_->state_.load(), State::Idle);
}

TEST_F (SeparationServiceTest, ProgressIsDroppedOnceTheJobHasEnded)
{
    script_.progressPercentage = 40;
    ASSERT_TRUE (service_->startSeparation (song ("late.wav")));
    // Joining blocks this thread without pumping, so the step of 40 is still queued when the job
    // is over. When it is delivered it must be dropped, which leaves just 0 and 100.
    service_->joinWorker(); // the job ends before any posted call is delivered
    ASSERT_TRUE (waitFor ("fullSong.separation.complete"));
    EXPECT_EQ (progressValues(), (std::vector<int> { 0, 100 }));
    EXPECT_EQ (messages(), (std::vector<juce::String> { "Starting separation..." }));
    EXPECT_EQ (service_->getStatusMessage(), "Working on late.wav") << "the state still holds the last text";
}

// The label becomes the last part of the test's name, so it may hold only letters, digits and
// underscores.
struct FailureCase
{
    const char* label;
    const char* songName;
    const char* expectedError;
};

class SingleFailure : public SeparationServiceTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P (SingleFailure, EndsFailedWithNothingPending)
{
    ASSERT_TRUE (service_->startSeparation (song (GetParam().songName)));
    ASSERT_TRUE (waitFor ("fullSong.separation.error"));
    EXPECT_EQ (events_.back().payload.toString(), GetParam().expectedError);
    EXPECT_EQ (service_->state_.load(), State::Failed);
    EXPECT_FALSE (service_->hasPendingSingleResult());
    // Taking a failed result yields the error text and an empty file, and unlike a success it
    // leaves the state at Failed.
    const auto taken = service_->takeSingleResult();
    EXPECT_EQ (taken.error, GetParam().expectedError);
    EXPECT_EQ (taken.drumStem, juce::File());
    EXPECT_EQ (service_->state_.load(), State::Failed);
}

// The first text comes from the runner, the second from the service itself, as the runner returned
// an empty result.
INSTANTIATE_TEST_SUITE_P (Cases, SingleFailure,
                          ::testing::Values (FailureCase { "error", "fail.wav", "could not separate fail.wav" },
                                             FailureCase { "missing_stem", "nostem.wav", "Drum stem file missing after separation" }),
                          [] (const auto& info) { return std::string (info.param.label); });

TEST_F (SeparationServiceTest, ABatchSkipsItsFailedSongAndReportsEachFile)
{
    EXPECT_FALSE (service_->startBatchSeparation ({})) << "an empty batch is refused";
    const juce::Array<juce::File> songs { song ("a.wav"), song ("b fail.wav"), song ("c.wav") };
    // Holding the first song lets the total and the sources be read while the batch is still
    // running.
    script_.released = 0;
    ASSERT_TRUE (service_->startBatchSeparation (songs));
    EXPECT_EQ (service_->batchTotal_.load(), 3);
    EXPECT_EQ (service_->getBatchSources(), songs);
    // Messages reach the bus only while the batch runs: each song waits until its message is out.
    for (int i = 0; i < 3; ++i)
    {
        const auto expected = "File " + juce::String (i + 1) + " of 3: " + songs[i].getFileName();
        ASSERT_TRUE (test::pumpUntil ([&] { return ! messages().empty() && messages().back() == expected; })) << i;
        // Lets call i finish and keeps the next one waiting: after the first turn released is 1,
        // so call 0 ends and call 1 holds.
        script_.released = i + 1;
    }
    ASSERT_TRUE (waitFor ("fullSong.separation.batch.complete"));

    EXPECT_EQ (messages(), (std::vector<juce::String> { "Starting batch separation...", "File 1 of 3: a.wav",
                                                         "File 2 of 3: b fail.wav", "File 3 of 3: c.wav" }));
    // The failed song leaves no gap or empty entry; the two stems follow each other in song order.
    const auto& stems = *events_.back().payload.getArray();
    ASSERT_EQ (stems.size(), 2);
    EXPECT_EQ (stems[0].toString(), song ("a_Drums.wav").getFullPathName());
    EXPECT_EQ (stems[1].toString(), song ("c_Drums.wav").getFullPathName());
    // The number is the song's place in the batch, failed songs included, so the second stem comes
    // from "batch_2_".
    EXPECT_EQ (script_.prefixes, (std::vector<juce::String> { "batch_0_", "batch_1_", "batch_2_" }));

    EXPECT_TRUE (service_->hasPendingBatchResult());
    EXPECT_FALSE (service_->hasPendingSingleResult());
    // Taking the batch returns the service to Idle and clears the batch flag, so the pending check
    // below turns false.
    EXPECT_EQ (service_->takeBatchResults(), (juce::Array<juce::File> { song ("a_Drums.wav"), song ("c_Drums.wav") }));
    EXPECT_EQ (service_->state_.load(), State::Idle);
    EXPECT_FALSE (service_->isBatch_.load());
    EXPECT_FALSE (service_->hasPendingBatchResult());
}

// Each of four songs reports 50, which the service turns into (50 + 100 * i) / 4 in whole numbers:
// 12, 37, 62 and 87.
TEST_F (SeparationServiceTest, BatchProgressSpreadsEachSongOverItsShare)
{
    script_.progressPercentage = 50;
    script_.released = 0;
    const juce::Array<juce::File> songs { song ("1.wav"), song ("2.wav"), song ("3.wav"), song ("4.wav") };
    ASSERT_TRUE (service_->startBatchSeparation (songs));
    for (int i = 0; i < 4; ++i)
    {
        // Each song holds until its progress has been delivered.
        const auto expected = (50 + 100 * i) / 4;
        ASSERT_TRUE (test::pumpUntil ([&] { return ! progressValues().empty() && progressValues().back() == expected; }))
            << "song " << i;
        // Safe to compare exactly, since the song is held and the batch cannot move on until
        // released grows.
        EXPECT_EQ (service_->batchIndex_.load(), i);
        EXPECT_EQ (service_->getCurrentSource(), songs[i]);
        EXPECT_EQ (service_->getStatusMessage(), "Working on " + songs[i].getFileName());
        EXPECT_EQ (messages().back(), "Working on " + songs[i].getFileName());
        script_.released = i + 1;
    }
    ASSERT_TRUE (waitFor ("fullSong.separation.batch.complete"));
    // Index 0 holds the 0 sent at the start, so the first song's value is at index 1.
    EXPECT_EQ (progressValues()[1], 12);
    EXPECT_EQ (progressValues()[2], 37) << "(50 + 100) / 4";
}

// One stem is enough for a batch to succeed; with none it ends in Failed with a text of its own
// and nothing to take.
TEST_F (SeparationServiceTest, ABatchWithoutAnyStemFails)
{
    ASSERT_TRUE (service_->startBatchSeparation ({ song ("x fail.wav"), song ("y fail.wav") }));
    ASSERT_TRUE (waitFor ("fullSong.separation.error"));
    EXPECT_EQ (events_.back().payload.toString(), "No drum stems were extracted from the batch.");
    EXPECT_EQ (service_->state_.load(), State::Failed);
    EXPECT_FALSE (service_->hasPendingBatchResult());
}

// A job that ends by an exception, thrown either while separating or while its runner is being
// made.
struct ThrowCase
{
    const char* label;
    bool batch;
    const char* songName;
    // The songs of these cases would succeed by name, so the factory is the only source of the
    // error.
    bool factoryThrows;
    const char* expectedError;
};

class JobThatThrows : public SeparationServiceTest, public ::testing::WithParamInterface<ThrowCase>
{
};

TEST_P (JobThatThrows, EndsFailedWithTheErrorEventAndLetsTheNextJobRun)
{
    const auto& param = GetParam();
    // Replaces the fixture's factory, and stays in place until the test installs another.
    if (param.factoryThrows)
        service_->setRunnerFactory ([] (EventBus*, std::function<bool()>) -> std::unique_ptr<SeparationJobRunner> {
            throw std::bad_alloc();
        });
    // In a batch the throwing song comes second, after "a.wav" could already give a stem. The
    // batch still fails as a whole, whereas an error returned by the runner skips just that song.
    const auto started = param.batch ? service_->startBatchSeparation ({ song ("a.wav"), song (param.songName) })
                                     : service_->startSeparation (song (param.songName));
    ASSERT_TRUE (started);
    ASSERT_TRUE (waitFor ("fullSong.separation.error"));
    EXPECT_EQ (events_.back().payload.toString(), param.expectedError);
    EXPECT_EQ (service_->state_.load(), State::Failed);
    EXPECT_FALSE (service_->hasPendingSingleResult());
    EXPECT_FALSE (service_->hasPendingBatchResult());
    if (! param.batch)
    {
        EXPECT_EQ (service_->takeSingleResult().error, param.expectedError);
    }

    // The throwing factory would otherwise serve the next job too. The start below shows that
    // Failed does not block a new job.
    service_->setRunnerFactory ([this] (EventBus*, std::function<bool()> isCancelled) -> std::unique_ptr<SeparationJobRunner> {
        return std::make_unique<FakeRunner> (script_, std::move (isCancelled));
    });
    ASSERT_TRUE (service_->startSeparation (song ("after.wav")));
    EXPECT_TRUE (waitFor ("fullSong.separation.complete"));
}

// std::bad_alloc is reported with a fixed text, while for the runtime error the exception's own
// message is appended.
INSTANTIATE_TEST_SUITE_P (
    Cases, JobThatThrows,
    ::testing::Values (ThrowCase { "single_bad_alloc", false, "oom.wav", false, "Separation failed: out of memory" },
                       ThrowCase { "single_exception", false, "throw.wav", false, "Separation failed: tensor shape mismatch" },
                       ThrowCase { "batch_bad_alloc", true, "oom.wav", false, "Separation failed: out of memory" },
                       ThrowCase { "runner_creation", false, "x.wav", true, "Separation failed: out of memory" },
                       ThrowCase { "batch_runner_creation", true, "x.wav", true, "Separation failed: out of memory" }),
    [] (const auto& info) { return std::string (info.param.label); });

// Holds a job at 30 percent, shuts the service down and checks that nothing the runner does
// afterwards gets through.
TEST_F (SeparationServiceTest, ShutdownCancelsTheRunningJob)
{
    script_.released = 0;
    script_.progressPercentage = 30;
    script_.reportAfterCancel = true;
    ASSERT_TRUE (service_->startSeparation (song ("long.wav")));
    // Waits until the runner has reported, so that the cancel surely hits a running song and not
    // one about to start.
    ASSERT_TRUE (test::pumpUntil ([&] { return service_->progress_.load() == 30; }));
    // The cancel ends the runner's wait; the state is already Cancelled on return, before the
    // event has been delivered.
    service_->shutdown();
    EXPECT_EQ (service_->state_.load(), State::Cancelled);
    EXPECT_EQ (service_->progress_.load(), 30) << "progress after the cancel flag changes nothing";
    EXPECT_EQ (service_->getStatusMessage(), "Working on long.wav");
    // The runner still returned a stem after the cancel, but it must not be offered as a result.
    EXPECT_FALSE (service_->hasPendingSingleResult());
    ASSERT_TRUE (waitFor ("fullSong.separation.cancelled"));
    EXPECT_TRUE (events_.back().payload.isVoid());
    // Repeating the shutdown with no job running must leave the service able to start the one
    // below.
    service_->shutdown();

    // A new job may start after a cancelled one.
    script_.released = Script::all;
    ASSERT_TRUE (service_->startSeparation (song ("after.wav")));
    EXPECT_TRUE (waitFor ("fullSong.separation.complete"));
}

TEST_F (SeparationServiceTest, CallsPostedBeforeDestructionAreDropped)
{
    ASSERT_TRUE (service_->startSeparation (song ("gone.wav")));
    // The job is over at this point, with its events still queued since no messages were pumped.
    service_->joinWorker();
    service_.reset();
    // Gives the queued calls their chance to run. The list stays empty, which also shows that
    // startSeparation itself delivers nothing before it returns.
    test::pumpMessages (50);
    EXPECT_TRUE (events_.empty());
}

TEST_F (SeparationServiceTest, TheRealBackendSeparatesWithTheContractModel)
{
    const auto models = getUserDataFolder().getChildFile ("models");
    ASSERT_TRUE (models.createDirectory());
    // The model is copied under the name the backend looks for when no other is requested.
    ASSERT_TRUE (juce::File (TX5_TEST_MODELS_DIR).getChildFile ("separation_identity_drums.onnx").copyFileTo (models.getChildFile ("htdemucs.onnx")));
    const auto input = song ("real.wav");
    ASSERT_TRUE (test::writeAudioFile (input, test::makeNoiseBursts ({ 0.1, 0.5 }, 0.2, 44100.0, 1.0, 2), 44100.0));

    // A second service without a runner factory set by the test, so it uses its own backend. It
    // shares the bus, so its events land in the same list.
    FullSongSeparationService real (&bus_);
    real.initialise();
    ASSERT_TRUE (real.startSeparation (input));
    // The model run may take longer than the default wait, so the state is polled first with a
    // larger limit and the posted event is awaited after that.
    ASSERT_TRUE (test::pumpUntil ([&] { return real.state_.load() != State::Running; }, 20000));
    ASSERT_TRUE (waitFor ("fullSong.separation.complete"));
    const juce::File stem (events_.back().payload.toString());
    EXPECT_TRUE (stem.existsAsFile());
    EXPECT_EQ (stem.getFileName(), "real_Drums.wav");
    // Progress steps from the backend arrived while the job ran, mapped into 0..100.
    for (const auto value : progressValues())
        EXPECT_TRUE (value >= 0 && value <= 100);
    real.shutdown();
}

} // namespace
} // namespace tx5
