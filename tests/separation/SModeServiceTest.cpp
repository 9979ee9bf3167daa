/*
 * Tests the path from a song file to a session of named stems, mostly with a scripted separation
 * in place of the real one. Starting a workflow empties the session and runs the separation on a
 * worker. Its progress and result come back as bus events when the test pumps messages, and the
 * service then loads the stem files and publishes one workflow event, ready or error. Further
 * cases call the loading step directly, as restoring a session does, and the last one runs the
 * real backend on a small model. The worker shares the script with the test thread, so it has to
 * end before the fixture goes.
 */
#include "separation/SModeService.h"

#include "core/AudioFiles.h"
#include "core/EventBus.h"
#include "core/platform/UserFolders.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/MemoryLimit.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>

namespace tx5
{
namespace
{

// The build supplies this folder of model files through a macro; only the real separation at the
// end reads it.
const juce::File modelsDir (TX5_TEST_MODELS_DIR);

/** What the scripted separation does. While `held` is set it waits, polling the cancel query. */
struct StemScript
{
    // By default the four files carry part names that the service can match. Cases replace the
    // list to test naming by position and results with too few files.
    std::vector<juce::String> stemNames { "song_Vocals.wav", "song_Bass.wav", "song_Drums.wav", "song_Other.wav" };
    juce::String drumStemName;  // the result's drum stem, when not empty
    // When set, the run ends with this text before any stem file is written.
    juce::String error;
    bool throws = false;
    // These are atomic because the test thread and the worker use them at the same time: the test
    // clears held to let the run finish, and reads the other two to follow it.
    std::atomic<bool> held { false };
    std::atomic<int> calls { 0 };
    std::atomic<bool> sawCancel { false };
    // Guards the two vectors below while the worker appends to them.
    std::mutex mutex;
    std::vector<juce::String> prefixes;
    std::vector<bool> drumsOnly;
};

// Takes the place of the real separation for one run. It keeps a reference to the script, so the
// script must outlive the worker.
class ScriptedRunner final : public SeparationJobRunner
{
public:
    ScriptedRunner (StemScript& script, juce::File outputRoot, std::function<bool()> isCancelled)
        : script_ (script), outputRoot_ (std::move (outputRoot)), isCancelled_ (std::move (isCancelled))
    {
    }

    SeparationResult separateDrums (const juce::File& song, const SeparationRequest& request,
                                    const juce::String& folderPrefix) override
    {
        // Counted before anything else, so a test that sees one call knows that the worker is
        // inside the runner and a cancel will meet a run in progress.
        ++script_.calls;
        {
            const std::lock_guard<std::mutex> lock (script_.mutex);
            script_.prefixes.push_back (folderPrefix);
            script_.drumsOnly.push_back (request.drumsOnly);
        }
        request.onProgress (40, "Separating " + song.getFileName());
        // The loop ends either because the test releases it or because a cancel is requested. The
        // next line records which one it was, for the shutdown test.
        while (script_.held && ! isCancelled_())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        script_.sawCancel = isCancelled_();

        if (script_.throws)
            throw std::runtime_error ("model exploded");

        SeparationResult result;
        result.error = script_.error;
        if (result.error.isNotEmpty())
            return result;

        // One folder per song; stem i lasts 100 * (i + 1) frames at 48 kHz.
        result.outputFolder = outputRoot_.getChildFile (folderPrefix + song.getFileNameWithoutExtension());
        result.outputFolder.createDirectory();
        // Each stem gets a different length, so a loaded stem can be traced to its file: the
        // fourth lasts 400 frames.
        for (size_t i = 0; i < script_.stemNames.size(); ++i)
            test::writeAudioFile (result.outputFolder.getChildFile (script_.stemNames[i]),
                                  test::makeSine (220.0, 48000.0, 100.0 * (double) (i + 1) / 48000.0, 2), 48000.0);
        if (script_.drumStemName.isNotEmpty())
            result.drumStem = result.outputFolder.getChildFile (script_.drumStemName);
        return result;
    }

private:
    StemScript& script_;
    juce::File outputRoot_;
    std::function<bool()> isCancelled_;
};

struct Event
{
    std::string topic;
    juce::var payload;
};

// Records every separation and workflow event in order of delivery, so tests can check the full
// sequence as well as single payloads.
class SModeServiceEvents : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The recorder subscribes before the service is initialised, so it misses none of the
        // service's events.
        for (const auto* topic : { "smode.separation.progress", "smode.separation.message", "smode.separation.complete",
                                   "smode.separation.error", "smode.workflow.ready", "smode.workflow.error" })
            bus_.subscribe (topic, [this, topic] (const juce::var& payload) { events_.push_back ({ topic, payload }); });

        // The factory must be in place before a workflow starts, since it supplies the runner for
        // that run. The cancel query is moved into the runner, which polls it while held.
        service_->getSeparation().setRunnerFactory (
            [this] (EventBus*, std::function<bool()> isCancelled) -> std::unique_ptr<SeparationJobRunner> {
                return std::make_unique<ScriptedRunner> (script_, outputRoot_, std::move (isCancelled));
            });
        service_->initialise();
    }

    // Shutdown waits for the worker, which uses members of this fixture. It needs a live service,
    // so a test that destroys the service has to put a new one back.
    void TearDown() override { service_->shutdown(); }

    // Pumps messages until the topic has been seen at least once. An event that is already
    // recorded satisfies it at once, so waiting for a second one needs a check on the count.
    bool waitFor (const std::string& topic)
    {
        return test::pumpUntil ([&] { return count (topic) > 0; });
    }

    int count (const std::string& topic) const
    {
        return (int) std::count_if (events_.begin(), events_.end(), [&] (const Event& e) { return e.topic == topic; });
    }

    // Searches from the newest event back and returns null when the topic never came. The pointer
    // refers into events_, so it must not be kept across further deliveries.
    const Event* last (const std::string& topic) const
    {
        for (auto it = events_.rbegin(); it != events_.rend(); ++it)
            if (it->topic == topic)
                return &*it;
        return nullptr;
    }

    std::vector<std::string> topics() const
    {
        std::vector<std::string> result;
        for (const auto& e : events_)
            result.push_back (e.topic);
        return result;
    }

    juce::StringArray stemNames() const
    {
        juce::StringArray names;
        for (const auto& stem : service_->model.stems)
            names.add (stem.name);
        return names;
    }

    // Gives only a path; no file is created. The scripted runner uses nothing but its name.
    juce::File song (const juce::String& name) const { return songs_.getChildFile (name); }

    juce::File songs_ = test::makeTempFolder ("songs");
    juce::File outputRoot_ = test::makeTempFolder ("out");
    EventBus bus_;
    StemScript script_;
    std::vector<Event> events_;
    // Declared last so that it is destroyed first, while the bus, the script and the event list it
    // works with still exist.
    std::unique_ptr<SModeService> service_ = std::make_unique<SModeService> (&bus_);
};

TEST_F (SModeServiceEvents, ASeparationLoadsItsFourStems)
{
    // Leaves an old session of two stems and a tempo behind, to show that starting a workflow
    // empties the model before any result arrives.
    service_->model.setStemCount (2);
    service_->model.bpm = 100.0;
    ASSERT_TRUE (service_->startWorkflow (song ("One.wav")));
    EXPECT_EQ (service_->sourceFile, song ("One.wav"));
    EXPECT_EQ (service_->model.getNumStems(), 0) << "the session starts empty";
    EXPECT_EQ (topics(), (std::vector<std::string> { "smode.separation.progress", "smode.separation.message" }))
        << "published at once on the calling thread";
    // Only the queued pair, 0 and its message, exists before the first pump. The runner's 40 and
    // the final 100 follow as messages are delivered, and the workflow event comes after the
    // separation's own.
    EXPECT_EQ ((int) events_[0].payload, 0);
    EXPECT_EQ (events_[1].payload.toString(), "Queued");

    ASSERT_TRUE (waitFor ("smode.workflow.ready"));
    EXPECT_EQ (topics(), (std::vector<std::string> { "smode.separation.progress", "smode.separation.message",
                                                     "smode.separation.progress", "smode.separation.message",
                                                     "smode.separation.progress", "smode.separation.message",
                                                     "smode.separation.complete", "smode.workflow.ready" }));
    EXPECT_EQ ((int) events_[2].payload, 40);
    EXPECT_EQ (events_[3].payload.toString(), "Separating One.wav");
    EXPECT_EQ ((int) events_[4].payload, 100);
    EXPECT_EQ (events_[5].payload.toString(), "Stems ready");
    EXPECT_EQ ((int) last ("smode.workflow.ready")->payload, 4);
    EXPECT_EQ (script_.prefixes, std::vector<juce::String> { "smode_" });
    EXPECT_EQ (script_.drumsOnly, std::vector<bool> { false }) << "all four stems are needed";

    // The payload lists full paths in part order, so "song_Other.wav" is last. The service loads
    // it as "Melody", since the stem names are its own and not the file's words.
    const auto* paths = last ("smode.separation.complete")->payload.getArray();
    ASSERT_NE (paths, nullptr);
    ASSERT_EQ (paths->size(), 4);
    const auto folder = outputRoot_.getChildFile ("smode_One");
    EXPECT_EQ ((*paths)[3].toString(), folder.getChildFile ("song_Other.wav").getFullPathName());
    EXPECT_EQ (service_->getSeparation().stemFiles.size(), 4);
    EXPECT_EQ (service_->getLoadedStemFiles(), service_->getSeparation().stemFiles);

    EXPECT_TRUE (service_->hasAudio);
    EXPECT_FALSE (service_->getSeparation().isRunning());
    EXPECT_EQ (stemNames(), juce::StringArray ({ "Vocals", "Bass", "Drums", "Melody" }));
    // The fourth stem was written with 100 * 4 frames at 48 kHz, so both the length and the
    // session's rate come from the files.
    EXPECT_EQ (service_->model.stems[3].getNumSamples(), 400);
    EXPECT_EQ (service_->model.stems[0].audio->getNumChannels(), 2);
    EXPECT_EQ (service_->model.sampleRate, 48000.0);
    EXPECT_EQ (service_->getPlaybackSource(), &service_->model);
}

TEST_F (SModeServiceEvents, ASecondStartDuringASeparationIsRefused)
{
    test::LogCapture log; // before the worker starts: it logs through the logger in place
    // Holds the first run open so that the second start is certain to arrive while it is active.
    script_.held = true;
    ASSERT_TRUE (service_->startWorkflow (song ("First.wav")));
    service_->model.setStemCount (1); // as if the page had started editing
    EXPECT_FALSE (service_->startWorkflow (song ("Second.wav")));
    EXPECT_TRUE (log.contains ("A separation is running"));
    EXPECT_EQ (service_->sourceFile, song ("First.wav"));
    EXPECT_EQ (service_->model.getNumStems(), 1) << "nothing changed";
    // The separation refuses by itself too, not only through the service, so a direct caller
    // cannot start a second run either.
    EXPECT_FALSE (service_->getSeparation().startSeparation (song ("Second.wav")));
    EXPECT_TRUE (log.contains ("[SModeSeparation] Already separating, ignoring request"));

    script_.held = false;
    ASSERT_TRUE (waitFor ("smode.workflow.ready"));
    EXPECT_EQ (script_.calls.load(), 1);
    EXPECT_EQ (service_->getLoadedStemFiles()[0].getParentDirectory().getFileName(), "smode_First");

    // Once the first has ended a new one starts.
    EXPECT_TRUE (service_->startWorkflow (song ("Second.wav")));
    EXPECT_FALSE (service_->hasAudio);
    // One ready event is already recorded from the first song, so waitFor would return at once;
    // the count has to reach 2.
    ASSERT_TRUE (test::pumpUntil ([this] { return count ("smode.workflow.ready") == 2; }));
    EXPECT_EQ (service_->getLoadedStemFiles()[0].getParentDirectory().getFileName(), "smode_Second");
}

// One scripted result and how it should end. An empty expectedNames selects the error checks and
// makes expected the text to find; otherwise the names are compared and expected is unused.
struct FailureCase
{
    // Becomes part of the test's name, so it must be unique and use only letters, digits and
    // underscores.
    const char* label;
    std::vector<juce::String> stemNames;
    const char* drumStem;
    const char* error;
    bool throws;
    const char* expected;                  // the error text, when the workflow fails
    std::vector<const char*> expectedNames; // the stems loaded, when it does not
};

// Adds the case parameter to the event fixture, so each case runs with its own service and an
// empty event list.
class SModeServiceOutcomes : public SModeServiceEvents, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P (SModeServiceOutcomes, EndAsTheWorkflowErrorOrLoadTheStemsFound)
{
    const auto& param = GetParam();
    // The script is filled in before the start, because the worker reads it without a lock once it
    // runs.
    script_.stemNames = param.stemNames;
    script_.drumStemName = param.drumStem;
    script_.error = param.error;
    script_.throws = param.throws;
    ASSERT_TRUE (service_->startWorkflow (song ("Song.wav")));

    if (param.expectedNames.empty())
    {
        // A failure reaches the page twice with the same text: first as the separation's error,
        // then as the workflow's. No complete event is sent and no stem files are kept.
        ASSERT_TRUE (waitFor ("smode.workflow.error"));
        EXPECT_EQ (last ("smode.separation.error")->payload.toString(), param.expected);
        EXPECT_EQ (last ("smode.workflow.error")->payload.toString(), param.expected);
        EXPECT_FALSE (service_->hasAudio);
        EXPECT_EQ (count ("smode.separation.complete"), 0);
        EXPECT_TRUE (service_->getSeparation().stemFiles.isEmpty());
    }
    else
    {
        ASSERT_TRUE (waitFor ("smode.workflow.ready"));
        juce::StringArray expected;
        for (const auto* name : param.expectedNames)
            expected.add (name);
        EXPECT_EQ (stemNames(), expected);
        EXPECT_TRUE (service_->hasAudio);
    }
    EXPECT_FALSE (service_->getSeparation().isRunning());

    // Progress posted before the end is dropped at delivery, so nothing follows the final event.
    test::pumpMessages (20);
    // Each run ends with exactly one of the two separation events, whichever way it went.
    EXPECT_EQ (count ("smode.separation.error") + count ("smode.separation.complete"), 1);
}

// The cases mark out when files without part names are accepted. One file fails even when it is
// the drum stem, three load only if the result also names a drum stem, and five load without one.
// Unnamed files take their names by position, and the fifth becomes "Stem 5". Files with part
// names are sorted into part order, so Other, Drums, Bass load as Bass, Drums, Melody, and the
// absent vocals do not shift the others.
INSTANTIATE_TEST_SUITE_P (
    Cases, SModeServiceOutcomes,
    ::testing::Values (
        FailureCase { "separation_error", {}, "", "ONNX model not found: htdemucs.onnx", false,
                      "ONNX model not found: htdemucs.onnx", {} },
        FailureCase { "exception", {}, "", "", true, "Separation failed: model exploded", {} },
        FailureCase { "one_unnamed_file", { "drums_track.wav" }, "drums_track.wav", "", false, "No stems produced", {} },
        FailureCase { "no_files", {}, "", "", false, "No stems produced", {} },
        FailureCase { "three_unnamed_with_the_drum_stem", { "a.wav", "b.wav", "c.wav" }, "a.wav", "", false, "",
                      { "Vocals", "Bass", "Drums" } },
        FailureCase { "three_unnamed_without_a_drum_stem", { "a.wav", "b.wav", "c.wav" }, "", "", false,
                      "No stems produced", {} },
        FailureCase { "five_unnamed", { "1.wav", "2.wav", "3.wav", "4.wav", "5.wav" }, "", "", false, "",
                      { "Vocals", "Bass", "Drums", "Melody", "Stem 5" } },
        FailureCase { "no_vocals_keeps_the_drums_named", { "s_Other.wav", "s_Drums.wav", "s_Bass.wav" }, "", "", false,
                      "", { "Bass", "Drums", "Melody" } }),
    [] (const auto& info) { return std::string (info.param.label); });

TEST_F (SModeServiceEvents, ShutdownDuringASeparationCancelsAndForwardsNothing)
{
    script_.held = true;
    ASSERT_TRUE (service_->startWorkflow (song ("Long.wav")));
    // Waits until the runner is in its held loop. It is never released here, so only the cancel
    // from shutdown can end it.
    ASSERT_TRUE (test::pumpUntil ([this] { return script_.calls.load() == 1; }));

    test::LogCapture log;
    service_->shutdown(); // returns once the worker has ended
    EXPECT_TRUE (script_.sawCancel.load());
    EXPECT_TRUE (log.contains ("[SModeSeparation] Cancel requested"));

    test::pumpMessages (30);
    // The separation still reports "Cancelled" through its posted call when messages are pumped.
    // The service no longer listens by then, so no workflow error follows.
    EXPECT_EQ (count ("smode.separation.error"), 1);
    EXPECT_EQ (last ("smode.separation.error")->payload.toString(), "Cancelled");
    EXPECT_EQ (count ("smode.workflow.error"), 0) << "the service unsubscribed before";
    EXPECT_FALSE (service_->hasAudio);
    service_->shutdown(); // twice is harmless
}

TEST_F (SModeServiceEvents, DestroyedDuringASeparationDropsItsPostedCalls)
{
    script_.held = true;
    ASSERT_TRUE (service_->startWorkflow (song ("Gone.wav")));
    ASSERT_TRUE (test::pumpUntil ([this] { return script_.calls.load() == 1; }));
    service_->shutdown();
    // Progress events may already have been delivered during the wait above, so the test compares
    // with this count and not with zero.
    const auto before = events_.size();
    // The worker has ended, but no message has been pumped since, so its last call outlives the
    // service. Delivering it must neither touch the destroyed object nor publish anything.
    service_.reset(); // the posted "Cancelled" is still queued
    test::pumpMessages (30);
    EXPECT_EQ (events_.size(), before);
    EXPECT_EQ (count ("smode.separation.error"), 0);
    service_ = std::make_unique<SModeService> (&bus_); // for TearDown
}

// loadStemAudio on its own, as a session restore calls it ---------------------------------------------------

class SModeLoadStemAudio : public SModeServiceEvents
{
protected:
    // Writes a short sine file of the given number of frames; the duration is frames / rate, a
    // floating-point division because rate is a double. A failed write fails the test here and not
    // later as a puzzling load error.
    juce::File writeStem (const juce::String& name, int frames, double rate, int channels = 2)
    {
        const auto file = songs_.getChildFile (name);
        EXPECT_TRUE (test::writeAudioFile (file, test::makeSine (110.0, rate, frames / rate, channels), rate));
        return file;
    }
};

TEST_F (SModeLoadStemAudio, NamesStemsByTheirFilesAndKeepsWhatFailed)
{
    // The three good files differ in length, rate and channel count, so each assertion below can
    // tell which file it came from. The Bass file exists but holds text, which tests a failure of
    // the reader and not of the path.
    const auto vocals = writeStem ("x_Vocals.wav", 300, 44100.0);
    const auto other = writeStem ("x_Other.wav", 200, 22050.0, 1);
    const auto unnamed = writeStem ("loose.wav", 100, 32000.0);
    const auto broken = songs_.getChildFile ("y_Bass.wav");
    ASSERT_TRUE (broken.replaceWithText ("not audio"));

    // The two existing stems stand for a restored session. Stem 1 has a segment and a 7-sample
    // buffer, and the broken Bass file lands on that very stem.
    service_->model.setStemCount (2);
    service_->model.addSegment (1, 0, 50);
    service_->model.setStemAudio (1, std::make_shared<const juce::AudioBuffer<float>> (1, 7));

    test::LogCapture log;
    // The call does its work before it returns, so the result can be checked without pumping
    // messages. "loose.wav" is fourth and becomes "Melody" by position although "x_Other.wav"
    // already has that name. The missing fifth file gets a numbered name.
    service_->loadStemAudio ({ vocals, broken, other, unnamed, songs_.getChildFile ("missing.wav") });
    EXPECT_EQ (stemNames(), juce::StringArray ({ "Vocals", "Bass", "Melody", "Melody", "Stem 5" }))
        << "matched names first, positions for the rest";
    EXPECT_EQ (service_->model.stems[1].segments.size(), 1u) << "an existing stem keeps its segments";
    EXPECT_EQ (service_->model.stems[1].getNumSamples(), 7) << "a failed file leaves the stem's audio";
    EXPECT_EQ (service_->model.stems[4].audio, nullptr);
    EXPECT_EQ (service_->model.stems[2].audio->getNumChannels(), 1);
    // The files that load have rates of 44100, 22050 and 32000 in list order, so the last one
    // leaves 32000.
    EXPECT_EQ (service_->model.sampleRate, 32000.0) << "the last stem that loaded sets the rate";
    EXPECT_TRUE (service_->hasAudio);
    // The count covers all stems, including the two whose files failed. One stem that loads is
    // enough for the workflow to be ready.
    EXPECT_EQ ((int) last ("smode.workflow.ready")->payload, 5);
    EXPECT_TRUE (log.contains ("[SModeService] Cannot create reader for: " + broken.getFullPathName()));
    EXPECT_TRUE (log.contains ("Bass: failed to load " + broken.getFullPathName()));
    EXPECT_TRUE (log.contains ("Vocals: 300 samples, 2 ch"));
    EXPECT_EQ (service_->getLoadedStemFiles().size(), 5);
}

TEST_F (SModeLoadStemAudio, NoAudioAtAllIsAnError)
{
    // The file name matches a part, but nothing loads. The workflow then ends in an error and the
    // sample rate stays at 44100.
    service_->loadStemAudio ({ songs_.getChildFile ("missing_Drums.wav") });
    EXPECT_FALSE (service_->hasAudio);
    EXPECT_EQ (count ("smode.workflow.ready"), 0);
    ASSERT_NE (last ("smode.workflow.error"), nullptr);
    EXPECT_EQ (last ("smode.workflow.error")->payload.toString(), "No stems produced");
    EXPECT_EQ (service_->model.sampleRate, 44100.0);

    // A payload that is not an array and an empty array take the same way out: a single workflow
    // error, published before the call returns. The list of events is emptied each time so that
    // only this call's event is compared.
    for (const auto& payload : { juce::var ("not a list"), juce::var (juce::Array<juce::var>()) })
    {
        events_.clear();
        service_->onSeparationComplete (payload);
        EXPECT_EQ (topics(), std::vector<std::string> { "smode.workflow.error" });
    }
}

TEST_F (SModeLoadStemAudio, ResetEmptiesTheSession)
{
    service_->sourceFile = song ("s.wav");
    // Loads one real stem first, so that the reset has audio, a source, a tempo and a file list to
    // remove.
    service_->loadStemAudio ({ writeStem ("s_Drums.wav", 100, 44100.0) });
    service_->model.bpm = 120.0;
    ASSERT_TRUE (service_->hasAudio);
    service_->reset();
    EXPECT_FALSE (service_->hasAudio);
    EXPECT_EQ (service_->sourceFile, juce::File());
    EXPECT_EQ (service_->model.getNumStems(), 0);
    EXPECT_EQ (service_->model.bpm, 0.0);
    EXPECT_TRUE (service_->getLoadedStemFiles().isEmpty());
}

// A restored state may name one file any number of times (a few bytes per entry): it is decoded once, and the
// stems that share it count against the session's total, so a thousand entries of a five-minute stem hold one
// decode and give audio to no more stems than four songs' worth.
TEST_F (SModeLoadStemAudio, AListNamingOneStemOverAndOverDecodesItOnceWithinTheTotalBound)
{
    constexpr int entries = 1000;
    // Five minutes at 44.1 kHz are 13,230,000 frames. With two channels of 4-byte floats one
    // decode takes 105,840,000 bytes, so a decode for each entry would need over 100 GB.
    constexpr juce::int64 frames = 5 * 60 * 44100;
    const auto stem = songs_.getChildFile ("long_Drums.wav");
    ASSERT_TRUE (test::writeSparseWav (stem, 2, 44100, frames));
    juce::Array<juce::File> files;
    for (int i = 0; i < entries; ++i)
        files.add (stem);

    const auto stemBytes = frames * 2 * (juce::int64) sizeof (float);
    const auto totalBytes = 4 * DecodeBudget::song().maxBytes;
    // Whole stems that fit in the total, rounded down. The check below makes sure that the list is
    // longer than that, or the bound would never be reached.
    const auto fitting = (int) (totalBytes / stemBytes);
    ASSERT_LT (fitting, entries);

    test::LogCapture log;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    {
        // The peak may grow by less than three decodes, which leaves room for working memory but
        // not for a copy per entry. The 1 GiB limit stops a runaway load early, and both guards
        // end with this block, before the results are checked.
        const test::PeakMemoryGrowth peak;
        const test::ScopedMemoryLimit limit (1024u << 20);
        service_->loadStemAudio (files);
        EXPECT_LT (peak.bytes(), (size_t) (3 * stemBytes) * test::residentMemoryScale) << "more than one decode held";
    }
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 60000.0);

    ASSERT_EQ (service_->model.getNumStems(), entries);
    const auto* decoded = service_->model.stems[0].audio.get();
    ASSERT_NE (decoded, nullptr);
    EXPECT_EQ (decoded->getNumSamples(), frames);
    // Stems up to the bound point at the very same buffer; those after it have none. Sharing saves
    // memory, but each stem that shares still uses up its part of the total.
    for (int i = 0; i < entries; ++i)
        EXPECT_EQ (service_->model.stems[(size_t) i].audio.get(), i < fitting ? decoded : nullptr) << "stem " << i;
    // One success line is logged for each stem that got audio, even though the file was decoded
    // once. Every other entry logs both the bound and the failed load, so the two groups add up to
    // the full list.
    EXPECT_EQ (log.count ("Drums: " + juce::String (frames) + " samples, 2 ch"), fitting);
    EXPECT_EQ (log.count ("[SModeService] Past the stems' total bound of " + juce::String (totalBytes) + " bytes: "
                          + stem.getFullPathName()),
               entries - fitting);
    EXPECT_EQ (log.count ("Drums: failed to load " + stem.getFullPathName()), entries - fitting);
    EXPECT_TRUE (service_->hasAudio);
    EXPECT_EQ ((int) last ("smode.workflow.ready")->payload, entries);
}

// The real backend on a contract model ------------------------------------------------------------------------

TEST (SModeRealSeparation, FourScaledSourcesLoadUnderTheirNames)
{
    // The backend looks for its model in this folder under the name "htdemucs.onnx", so the small
    // test model is copied there under that name before the service starts.
    const auto models = getUserDataFolder().getChildFile ("models");
    ASSERT_TRUE (models.createDirectory());
    ASSERT_TRUE (modelsDir.getChildFile ("separation_scaled_sources.onnx").copyFileTo (models.getChildFile ("htdemucs.onnx")));

    // 1.5 s of stereo noise bursts: one chunk of the model.
    const auto songFile = test::makeTempFolder ("songs").getChildFile ("Scaled Sources.wav");
    ASSERT_TRUE (test::writeAudioFile (songFile, test::makeNoiseBursts ({ 0.1, 0.6, 1.1 }, 0.2, 44100.0, 1.5, 2, 0.6f), 44100.0));

    // The bus is declared before the service so that it outlives it. A ready value of -1 means
    // that no event has come yet, since a real count cannot be negative.
    EventBus bus;
    juce::String error;
    int ready = -1;
    bus.subscribe ("smode.workflow.ready", [&] (const juce::var& n) { ready = (int) n; });
    bus.subscribe ("smode.workflow.error", [&] (const juce::var& text) { error = text.toString(); });
    SModeService service (&bus);
    service.initialise();
    ASSERT_TRUE (service.startWorkflow (songFile));
    // Waits for either outcome, so a failure ends the wait early and the next line prints its
    // text. The longer limit of 60 seconds leaves time for real inference.
    ASSERT_TRUE (test::pumpUntil ([&] { return ready >= 0 || error.isNotEmpty(); }, 60000));
    ASSERT_TRUE (error.isEmpty()) << error;
    EXPECT_EQ (ready, 4);

    const auto& stems = service.model.stems;
    ASSERT_EQ (stems.size(), 4u);
    EXPECT_EQ (stems[0].name, "Vocals");
    EXPECT_EQ (stems[3].name, "Melody");
    EXPECT_EQ (service.model.sampleRate, 44100.0);

    // The model gives Drums, Bass, Other and Vocals the input times 1, 0.5, 0.25 and 0.125.
    const auto peak = [&] (int stem) { return stems[(size_t) stem].audio->getMagnitude (0, stems[(size_t) stem].getNumSamples()); };
    // Stems are stored as Vocals, Bass, Drums, Melody, which differs from the order of the model's
    // outputs. Index 2 is therefore the unscaled source and the reference for the others.
    // Comparing peaks as ratios shows that each source landed under its own name, and the minimum
    // of 0.1 keeps near-silence from passing as a valid reference.
    const auto drums = peak (2);
    ASSERT_GT (drums, 0.1f);
    EXPECT_NEAR (peak (1) / drums, 0.5f, 0.01f);
    EXPECT_NEAR (peak (3) / drums, 0.25f, 0.01f);
    EXPECT_NEAR (peak (0) / drums, 0.125f, 0.01f);
    // 1.5 s at 44100 Hz is 66,150 samples, so the stem keeps the song's exact length whatever the
    // size of the model's chunk.
    EXPECT_EQ (stems[2].getNumSamples(), 66150);
    service.shutdown();
}

} // namespace
} // namespace tx5
