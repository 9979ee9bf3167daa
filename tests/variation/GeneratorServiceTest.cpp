/*
 * Sends jobs through GeneratorService and checks the events, log lines and WAV files that come
 * out. Work happens on the service's own threads, so a test enqueues a job, waits until the event
 * log has seen enough jobs end, and just then looks at the results. A job ends in one ready or one
 * error event, except when shutdown cuts it off. The session id names the output folder, and the
 * tests use different ids so that they do not meet each other's files.
 */
#include "variation/GeneratorService.h"

#include "core/platform/UserFolders.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/MemoryLimit.h"
#include "support/TestEnvironment.h"
#include "VariationTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <limits>
#include <sys/resource.h>

namespace tx5
{

namespace
{
class GeneratorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = test::makeTempFolder ("generator");
        input = folder.getChildFile ("hit.wav");
        ASSERT_TRUE (test::writeAudioFile (input, test::makeSine (220.0, 44100.0, 0.1, 2, 0.5f), 44100.0));
    }

    // Stops the workers while the bus and the event log still exist. Some tests have already shut
    // the service down, so a second call must do no harm.
    void TearDown() override { generator.shutdown(); }

    VariationJob makeJob (const juce::String& sessionId, int count = 3, const juce::String& engine = "simple") const
    {
        VariationJob job;
        // An arbitrary index that the events must carry back unchanged.
        job.sampleIndex = 7;
        job.samplePath = input.getFullPathName();
        job.engine = engine;
        job.count = count;
        job.sessionId = sessionId;
        return job;
    }

    // Flattens the events into one line, such as "0/3, 1/3, ready 1", so that one comparison
    // covers their kinds, numbers and order. A topic other than progress and ready is written as
    // an error.
    juce::String summary() const
    {
        juce::StringArray lines;
        for (const auto& e : events.events())
        {
            if (e.topic == "tx5.variation.progress")
                lines.add (e.payload["current"].toString() + "/" + e.payload["total"].toString());
            else if (e.topic == "tx5.variation.ready")
                lines.add ("ready " + juce::String (e.payload["files"].size()));
            else
                lines.add ("error " + e.payload["error"].toString());
        }
        return lines.joinIntoString (", ");
    }

    // The order of these members matters: the event log and the service both use the bus, and
    // members are destroyed in reverse, so the bus goes last.
    EventBus bus;
    test::VariationEventLog events { bus };
    GeneratorService generator { &bus };
    juce::File folder, input;
};

using GeneratorService_ = GeneratorFixture;
} // namespace

TEST_F (GeneratorService_, WritesFloatWavFilesAndReportsEachOne)
{
    generator.initialise();
    generator.enqueue (makeJob ("session_a", 3));
    ASSERT_TRUE (events.waitForEnds (1));

    // Progress starts at 0 and follows each written file, so 3 variations give 4 progress events.
    EXPECT_EQ (summary(), "0/3, 1/3, 2/3, 3/3, ready 3");
    const auto progress = events.of ("tx5.variation.progress");
    const double expectedProgress[] = { 0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0 };
    for (size_t i = 0; i < progress.size(); ++i)
    {
        EXPECT_NEAR ((double) progress[i].payload["progress"], expectedProgress[i], 1.0e-6);
        // Three variations at a tenth of a second each are 0.3 s, which comes out as 0.
        EXPECT_EQ ((int) progress[i].payload["etaSeconds"], 0);
        EXPECT_EQ ((int) progress[i].payload["sampleIndex"], 7);
        EXPECT_EQ (progress[i].payload["sessionId"].toString(), "session_a");
    }

    const auto ready = events.of ("tx5.variation.ready")[0].payload;
    EXPECT_EQ (ready["engine"].toString(), "simple");
    const auto session = GeneratorService::getVariationsFolder().getChildFile ("session_a");
    EXPECT_EQ (GeneratorService::getVariationsFolder().getParentDirectory(), getPrivateTempFolder());
    for (int i = 0; i < 3; ++i)
    {
        const auto file = session.getChildFile (juce::String::formatted ("var_%02d.wav", i));
        EXPECT_EQ (ready["files"][i].toString(), file.getFullPathName());

        juce::WavAudioFormat wav;
        // The reader takes over the released stream; the true argument makes createReaderFor
        // delete it if opening fails.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_TRUE (reader->usesFloatingPointData);
        EXPECT_EQ (reader->bitsPerSample, 32u);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->lengthInSamples, 4410);
        EXPECT_EQ (reader->sampleRate, 44100.0);
    }
}

TEST_F (GeneratorService_, EtaCountsATenthOfASecondPerRemainingVariation)
{
    generator.initialise();
    generator.enqueue (makeJob ("eta", 20));
    ASSERT_TRUE (events.waitForEnds (1));
    const auto progress = events.of ("tx5.variation.progress");
    ASSERT_EQ (progress.size(), 21u);
    // 20 variations left give 2 s and 10 left give 1 s. With 9 left, 0.9 s is cut to 0 and not
    // rounded up.
    EXPECT_EQ ((int) progress[0].payload["etaSeconds"], 2);
    EXPECT_EQ ((int) progress[10].payload["etaSeconds"], 1);
    EXPECT_EQ ((int) progress[11].payload["etaSeconds"], 0);
}

TEST_F (GeneratorService_, NamesThatAreNoEngineWriteCopiesOfTheInput)
{
    generator.initialise();
    // Engine names are compared with case, so "Simple" is not "simple". The ready event still
    // reports the name as it was given.
    for (const auto* name : { "Simple", "" })
    {
        generator.enqueue (makeJob (juce::String ("copies_") + (*name == 0 ? "empty" : name), 2, name));
        // waitForEnds counts from the start of the log, so the second pass waits for a total of 2.
        ASSERT_TRUE (events.waitForEnds (*name == 0 ? 2 : 1));
        const auto ready = events.of ("tx5.variation.ready").back().payload;
        EXPECT_EQ (ready["engine"].toString(), name);
        ASSERT_EQ (ready["files"].size(), 2);

        juce::AudioBuffer<float> original, copy;
        double rate = 0.0;
        // The reference is the input file read back, not the generated sine, so rounding in the
        // input's sample format cannot cause a difference.
        ASSERT_TRUE (test::readAudioFile (input, original, rate));
        ASSERT_TRUE (test::readAudioFile (juce::File (ready["files"][1].toString()), copy, rate));
        ASSERT_EQ (copy.getNumSamples(), original.getNumSamples());
        for (int i = 0; i < copy.getNumSamples(); i += 97)
            EXPECT_EQ (copy.getSample (1, i), original.getSample (1, i));
    }
}

TEST_F (GeneratorService_, FailuresPublishTheirTextsAndTheNextJobStillRuns)
{
    const auto notAudio = folder.getChildFile ("notes.wav");
    notAudio.replaceWithText ("not audio at all");
    auto missing = makeJob ("missing");
    missing.samplePath = folder.getChildFile ("absent.wav").getFullPathName();
    auto aFolder = makeJob ("folder");
    // A folder exists as a path but is not a file, so it gets the same text as a missing one.
    aFolder.samplePath = folder.getFullPathName();
    auto unreadable = makeJob ("unreadable");
    unreadable.samplePath = notAudio.getFullPathName();
    // A chunk claiming more than the file holds is refused before JUCE's reader allocates the claim.
    const auto crafted = folder.getChildFile ("crafted.wav");
    const auto craftedBytes = test::makeWavClaimingChunk ("smpl", 0xfffffff0u);
    crafted.replaceWithData (craftedBytes.getData(), craftedBytes.getSize());
    auto claiming = makeJob ("claiming");
    claiming.samplePath = crafted.getFullPathName();
    // A count of -1 is not rejected up front. It turns into a huge size when the results are
    // reserved, and the service reports the exception that follows.
    auto negative = makeJob ("negative", -1);

    // An output name taken by a folder with content cannot be replaced.
    GeneratorService::getSessionDir ("blocked").getChildFile ("var_00.wav").getChildFile ("inside").create();

    generator.initialise();
    // One job at a time: several workers could otherwise mix the events, and the summary below
    // depends on their order.
    for (const auto& job : { missing, aFolder, unreadable, claiming, negative, makeJob ("blocked", 2), makeJob ("fine", 1) })
    {
        // Taken before enqueue, because the worker may publish before the next statement runs. The
        // job is over once something new has arrived and the latest event is not progress.
        const auto before = (int) events.events().size();
        generator.enqueue (job);
        ASSERT_TRUE (events.waitFor ([before] (const auto& all)
        {
            return (int) all.size() > before && all.back().topic != "tx5.variation.progress";
        }));
    }

    std::string reserveMessage;
    try
    {
        // Provokes the same exception here, because its text belongs to the standard library and
        // differs between implementations.
        std::vector<juce::AudioBuffer<float>>().reserve ((size_t) -1);
    }
    catch (const std::length_error& e)
    {
        reserveMessage = e.what();
    }

    const auto blockedPath = GeneratorService::getVariationsFolder().getChildFile ("blocked/var_00.wav").getFullPathName();
    EXPECT_EQ (summary(), "error Input file not found, error Input file not found, error Failed to open input reader, "
                          "error Failed to open input reader, error Generator exception: " + juce::String (reserveMessage) + ", 0/2, error Failed to open output: "
                          + blockedPath + ", 0/1, 1/1, ready 1");
    // The input is looked for before the session folder is made, while an input that cannot be
    // read is found out afterwards. That is why "missing" leaves no folder and "unreadable" does.
    EXPECT_FALSE (GeneratorService::getVariationsFolder().getChildFile ("missing").exists()) << "nothing created";
    EXPECT_TRUE (GeneratorService::getVariationsFolder().getChildFile ("unreadable").isDirectory());
    for (const auto& e : events.of ("tx5.variation.error"))
    {
        EXPECT_FALSE ((bool) e.payload["recoverable"]);
        EXPECT_EQ ((int) e.payload["sampleIndex"], 7);
    }
}

TEST_F (GeneratorService_, SessionIdsThatLeaveTheVariationsFolderFailBeforeAnythingIsCreated)
{
    generator.initialise();
    const juce::String unsafe[] = { "..", "~", "~user", "a/b", "../escape", "a\\b", "/tmp/abs" };
    for (const auto& id : unsafe)
        generator.enqueue (makeJob (id, 1));
    ASSERT_TRUE (events.waitForEnds ((int) std::size (unsafe)));
    // Loops over the whole log, so a stray progress event would fail too. The jobs may end in any
    // order, since they share one text.
    for (const auto& e : events.events())
        EXPECT_EQ (e.payload["error"].toString(), "Invalid session id") << e.payload["sessionId"].toString();
    EXPECT_FALSE (GeneratorService::getVariationsFolder().getChildFile ("a").exists());

    // An empty id is accepted as well, and a dot inside a name does no harm.
    for (const juce::String safe : { "sample3_52341", "", "lab.session-1" })
        EXPECT_TRUE (GeneratorService::isSafeSessionId (safe)) << safe;
}

TEST_F (GeneratorService_, AReusedSessionIdLeavesOnlyTheNewVariation)
{
    generator.initialise();
    // "copies" is no engine name, so the output has exactly the length and channels of the input.
    generator.enqueue (makeJob ("reused", 2, "copies"));
    ASSERT_TRUE (events.waitForEnds (1));

    // A shorter input the second time: an appended file would still hold the first one's samples.
    ASSERT_TRUE (test::writeAudioFile (input, test::makeSine (440.0, 44100.0, 0.02, 1, 0.5f), 44100.0));
    generator.enqueue (makeJob ("reused", 1, "copies"));
    ASSERT_TRUE (events.waitForEnds (2));

    juce::AudioBuffer<float> written;
    double rate = 0.0;
    const auto file = GeneratorService::getVariationsFolder().getChildFile ("reused/var_00.wav");
    ASSERT_TRUE (test::readAudioFile (file, written, rate));
    EXPECT_EQ (written.getNumChannels(), 1);
    // 0.02 s at 44100 Hz is 882 samples, against 4410 in the first file.
    EXPECT_EQ (written.getNumSamples(), 882) << "the new variation only";
}

TEST_F (GeneratorService_, AWriteThatFailsIsAnErrorAndNoFile)
{
    // A file size limit below one variation makes the write itself fail once the file is open.
    ASSERT_TRUE (test::writeAudioFile (input, test::makeSine (220.0, 44100.0, 0.5, 2, 0.5f), 44100.0));
    generator.initialise();

    rlimit previous {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &previous), 0);
    auto limited = previous;
    limited.rlim_cur = 64 * 1024;
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write just returns an error.
    const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);
    generator.enqueue (makeJob ("too_large", 2, "copies"));
    const auto ended = events.waitForEnds (1);
    // The limit covers the whole process, so it is lifted before any assertion can leave the test
    // early.
    setrlimit (RLIMIT_FSIZE, &previous);
    std::signal (SIGXFSZ, previousHandler);

    ASSERT_TRUE (ended);
    const auto file = GeneratorService::getVariationsFolder().getChildFile ("too_large/var_00.wav");
    EXPECT_EQ (summary(), "0/2, error Failed to write output: " + file.getFullPathName());
    // The part that was written before the failure is removed again.
    EXPECT_FALSE (file.exists());
}

TEST_F (GeneratorService_, AnEmptyTargetAndAZeroCountGiveOneProgressAndNoFiles)
{
    // A valid file with one channel and no samples. It leads to no variations, so the job goes
    // straight to 3/3 and ends as ready with no files, not as an error.
    ASSERT_TRUE (test::writeAudioFile (input, juce::AudioBuffer<float> (1, 0), 44100.0));
    generator.initialise();
    generator.enqueue (makeJob ("empty_target", 3));
    ASSERT_TRUE (events.waitForEnds (1));
    EXPECT_EQ (summary(), "3/3, ready 0");
}

TEST_F (GeneratorService_, AFullQueueDropsTheOldestJob)
{
    test::LogCapture log;
    // The service is not initialised yet, so no worker empties the queue. 101 jobs go into 100
    // places, which pushes out queued_0. A count of 0 keeps the jobs quick once they run.
    for (int i = 0; i <= 100; ++i)
        generator.enqueue (makeJob ("queued_" + juce::String (i), 0));
    const auto queued = generator.getQueuedJobs();
    ASSERT_EQ (queued.size(), 100u);
    EXPECT_EQ (queued.front().sessionId, "queued_1");
    EXPECT_TRUE (log.contains ("[GeneratorService] WARNING: Queue full (100/100), dropping oldest job"));

    generator.initialise();
    ASSERT_TRUE (events.waitForEnds (100));
    // Four workers may finish in any order, so the test asks which sessions ran and not when.
    juce::StringArray sessions;
    for (const auto& e : events.of ("tx5.variation.ready"))
        sessions.add (e.payload["sessionId"].toString());
    EXPECT_FALSE (sessions.contains ("queued_0"));
    EXPECT_TRUE (sessions.contains ("queued_1"));
    EXPECT_TRUE (sessions.contains ("queued_100"));

    // At most four jobs ever ran at once.
    for (const auto& line : log.lines())
    {
        if (line.startsWith ("[GeneratorService] Starting job (active: "))
        {
            EXPECT_LE (line.fromFirstOccurrenceOf ("active: ", false, false).getIntValue(), 4) << line;
        }
    }
}

TEST (GeneratorServicePool, WorkerCountIsCappedAtFourAndAtLeastOne)
{
    // Even a count of zero gives one worker, as a service without workers would never empty its
    // queue.
    EXPECT_EQ (GeneratorService::workerCountFor (0), 1);
    EXPECT_EQ (GeneratorService::workerCountFor (1), 1);
    EXPECT_EQ (GeneratorService::workerCountFor (3), 3);
    EXPECT_EQ (GeneratorService::workerCountFor (4), 4);
    EXPECT_EQ (GeneratorService::workerCountFor (64), 4);
}

TEST_F (GeneratorService_, OldSessionFoldersAreDeletedAtInitialiseAndShutdown)
{
    const auto root = GeneratorService::getVariationsFolder();
    auto makeAged = [&root] (const juce::String& name, int hours)
    {
        const auto session = GeneratorService::getSessionDir (name);
        // Creating the file updates the folder's own modification time, so the ageing has to come
        // after it.
        session.getChildFile ("var_00.wav").create();
        session.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (hours));
        return session;
    };
    const auto loose = root.getChildFile ("loose.txt");
    // 25 and 23 hours lie on either side of the age at which a session is deleted.
    auto old = makeAged ("old", 25);
    const auto young = makeAged ("young", 23);
    loose.replaceWithText ("x");
    // Older than the folder that gets deleted, yet it stays: the sweep removes session folders and
    // leaves loose files alone.
    loose.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (48));

    generator.initialise();
    EXPECT_FALSE (old.exists());
    EXPECT_TRUE (young.isDirectory());
    EXPECT_TRUE (loose.existsAsFile());

    // Made after initialise has swept, so shutdown is what removes it.
    old = makeAged ("old_again", 30);
    generator.shutdown();
    EXPECT_FALSE (old.exists());
    EXPECT_TRUE (young.isDirectory());
}

TEST_F (GeneratorService_, ShutdownDuringALongJobPublishesNoReadyAndWaitsForTheEngine)
{
    // Holds the engine inside its first variation until the shutdown has set the stop flag.
    struct Gate final : juce::Logger
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false, released = false;
        juce::StringArray lines;

        // Called from the worker and from the thread that shuts down. The first mutation line
        // parks the worker in the wait, which gives up the mutex. The "Waiting for" line of the
        // shutdown can then get in, set released and wake the worker.
        void logMessage (const juce::String& line) override
        {
            std::unique_lock<std::mutex> lock (mutex);
            lines.add (line);
            if (line.contains ("Waiting for"))
                released = true;
            if (line.startsWith ("[Genome] Mutating") && ! entered)
            {
                entered = true;
                // Wakes the test, which waits for entered before it starts the shutdown.
                changed.notify_all();
                changed.wait (lock, [this] { return released; });
            }
            changed.notify_all();
        }
    } gate;

    addLogListener (gate);
    generator.initialise();
    generator.enqueue (makeJob ("long", 50));
    bool entered = false;
    {
        std::unique_lock<std::mutex> lock (gate.mutex);
        entered = gate.changed.wait_for (lock, std::chrono::seconds (20), [&gate] { return gate.entered; });
    }
    // If the engine never arrived, the gate is opened beforehand, so that shutdown cannot hang on
    // a worker that stops there late.
    if (! entered)
    {
        const std::lock_guard<std::mutex> lock (gate.mutex);
        gate.released = true;
        gate.changed.notify_all();
    }
    generator.shutdown();
    // The gate is a local object, so it is taken off the log before an assertion can return. From
    // here on its lines can be read without the lock.
    removeLogListener (gate);

    ASSERT_TRUE (entered);
    EXPECT_TRUE (gate.lines.contains ("[GeneratorService] Aborted mid-generate on shutdown"));
    int variationsStarted = 0;
    for (const auto& line : gate.lines)
        variationsStarted += line.startsWith ("[Genome] Mutating") ? 1 : 0;
    EXPECT_EQ (variationsStarted, 1) << "the engine stopped before its second variation";
    // Not even 0/50 has been published: progress reports the writing of files, which begins after
    // the engine has returned.
    EXPECT_TRUE (events.events().empty());
    EXPECT_FALSE (GeneratorService::getVariationsFolder().getChildFile ("long/var_00.wav").exists());

    test::LogCapture log;
    // Shutdown is final, so a later job is turned away with a log line and is not queued.
    generator.enqueue (makeJob ("after", 1));
    EXPECT_TRUE (log.contains ("[GeneratorService] enqueue: Rejected - service is stopping"));
}

// A FLAC whose header claims two billion samples, in a process that could not hold the claim: the job varies
// what the file holds (or reports an error) and never allocates the claim.
TEST_F (GeneratorService_, AFileClaimingBillionsOfSamplesIsVariedAsWhatItHolds)
{
    // Replaces the fixture's WAV, since makeJob reads its path from this member.
    input = folder.getChildFile ("claim.flac");
    const auto bytes = test::makeFlacClaimingSamples (4410, std::numeric_limits<int>::max());
    ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));

    // 1 GiB for the whole process. The claimed 2147483647 samples would need about 8 GiB per
    // channel as floats, so reserving them would fail.
    const test::ScopedMemoryLimit limit (1u << 30);
    generator.initialise();
    generator.enqueue (makeJob ("claimed_length", 1));
    ASSERT_TRUE (events.waitForEnds (1)) << summary();
    // Just the varied outcome passes: one variation written, and no error.
    ASSERT_EQ (summary(), "0/1, 1/1, ready 1");
    const auto variation = juce::File (events.of ("tx5.variation.ready")[0].payload["files"][0].toString());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (variation.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 4410);
}

} // namespace tx5
