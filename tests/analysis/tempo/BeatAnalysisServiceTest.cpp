/*
 * Drives the analysis service through its sync call, its async call and its request handle, and
 * checks where an answer comes from and which thread delivers it. A request is refused as invalid,
 * served from the tempo cache or analysed, with a beat tracker fused in if one has loaded. Async
 * misses run one after another on a pool and come back as messages, so a test has to pump the
 * message loop before they arrive. A fake tracker that can be held in mid-run fixes the order of
 * events where a test depends on it.
 */
#include "analysis/tempo/BeatAnalysisService.h"

#include "FakeBeatTracker.h"
#include "analysis/tempo/TempoCache.h"
#include "app/ServiceSetup.h"
#include "core/EventBus.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <new>
#include <thread>

namespace tx5
{
namespace
{
    constexpr double rate = 44100.0;

    // Callbacks may outlive a test's locals, so what they record lives in shared state.
    struct Answers
    {
        // No lock guards these fields, because callbacks are expected on the message thread, which
        // also runs the tests. allOnMessageThread records whether that held.
        std::vector<std::pair<juce::String, BPMResult>> received;
        bool allOnMessageThread = true;

        // self has to point to this same object. The lambda keeps a copy of it, so a late callback
        // still has somewhere to write.
        BeatAnalysisService::Callback recorder (std::shared_ptr<Answers> self, juce::String name)
        {
            return [self, name] (BPMResult result)
            {
                // &= keeps an earlier false, so one callback on a wrong thread fails the test
                // however many correct ones follow.
                self->allOnMessageThread &= juce::MessageManager::getInstance()->isThisTheMessageThread();
                self->received.emplace_back (name, std::move (result));
            };
        }

        // Gives the names in order of arrival, which can differ from the order of the requests.
        juce::StringArray order() const
        {
            juce::StringArray names;
            for (const auto& [name, result] : received)
                names.add (name);
            return names;
        }
    };

    // Distinct audio per use, so no test finds another's cache entry.
    juce::AudioBuffer<float> clicks (double bpm, double lengthSeconds = 5.0, int channels = 1)
    {
        // The cache key is made from the audio and the rate, so another tempo is enough to get
        // another entry.
        return test::makeClickTrack (bpm, rate, lengthSeconds, channels, 0.1);
    }

    struct TrackedService
    {
        // Declared before service so that it is destroyed after it, since the service is given its
        // address.
        EventBus bus;
        // Points into the tracker that the service owns, so it is valid only while the service
        // keeps that tracker.
        test::FakeBeatTracker* tracker = nullptr;
        std::unique_ptr<BeatAnalysisService> service;

        // The click tracks in these tests run at 107 to 119 BPM, so a result of 121 shows that the
        // tracker's answer was used.
        explicit TrackedService (BeatTracker::Result answer = { true, 121.0, 0.8, {}, {} })
        {
            // The factory captures this and fills in tracker when the service calls it, so a
            // TrackedService has to stay where it was built.
            service = std::make_unique<BeatAnalysisService> (&bus, [this, answer]
                                                             {
                                                                 auto made = std::make_unique<test::FakeBeatTracker> (answer);
                                                                 // Taken before the return, because made gives up its
                                                                 // pointer there.
                                                                 tracker = made.get();
                                                                 return made;
                                                             });
            service->initialise();
        }
    };
} // namespace

// Every case starts from an empty tempo cache, also when a test program repeats its cases.
class BeatAnalysisServiceTest : public ::testing::Test
{
protected:
    void SetUp() override { TempoCache::getCacheFolder().deleteRecursively(); }
};

TEST_F (BeatAnalysisServiceTest, InvalidInputAnswersTheDefaultAtOnce)
{
    EventBus bus;
    BeatAnalysisService service (&bus);
    test::LogCapture log;

    // Three separate faults: no samples, no channels, and good audio with a rate of 0.
    for (const auto& [buffer, sampleRate] : { std::make_pair (juce::AudioBuffer<float> (1, 0), rate),
                                              std::make_pair (juce::AudioBuffer<float> (0, 100), rate),
                                              std::make_pair (clicks (119.0), 0.0) })
    {
        const auto result = service.detectBPM (buffer, sampleRate);
        EXPECT_EQ (result.bpm, 120.0f);
        EXPECT_EQ (result.confidence, 0.0f);

        auto calledBack = false;
        // Capturing a local by reference works here because the answer comes inside the call. A
        // posted answer could arrive after calledBack is gone.
        service.detectBPMAsync (buffer, sampleRate, [&calledBack] (BPMResult r)
                                {
                                    calledBack = true;
                                    EXPECT_EQ (r.bpm, 120.0f);
                                });
        EXPECT_TRUE (calledBack) << "invalid input is answered on the calling thread";
    }
    EXPECT_TRUE (log.contains ("[BeatAnalysisService] Invalid buffer for BPM detection"));
}

TEST_F (BeatAnalysisServiceTest, SecondAnalysisOfTheSameAudioComesFromTheCache)
{
    EventBus bus;
    BeatAnalysisService service (&bus);
    service.initialise();
    const auto audio = clicks (118.0);

    const auto first = service.detectBPM (audio, rate);
    EXPECT_NEAR (first.bpm, 118.0f, 0.1f);
    EXPECT_FALSE (first.ioiOnsetTimesSec.empty());

    test::LogCapture log;
    const auto second = service.detectBPM (audio, rate);
    EXPECT_TRUE (log.contains ("[BeatAnalysisService] tempo cache HIT (sync, key="
                               + TempoCache::makeKey (audio, rate).substring (0, 12)));
    EXPECT_FALSE (log.contains ("STARTING HYBRID"));
    EXPECT_EQ (second.bpm, first.bpm);
    EXPECT_EQ (second.detectorSource, first.detectorSource);
    // The cache brings back the tempo and its source, but not the onset times, ioiBPM or the
    // phase. Code that needs those cannot count on a second call for the same audio.
    EXPECT_TRUE (second.ioiOnsetTimesSec.empty());
    EXPECT_EQ (second.ioiBPM, 0.0f);
    EXPECT_EQ (second.phaseSec, 0.0);
}

TEST_F (BeatAnalysisServiceTest, AsyncAnswersArriveLaterOnTheMessageThread)
{
    EventBus bus;
    BeatAnalysisService service (&bus);
    service.initialise();
    auto answers = std::make_shared<Answers>();
    const auto audio = clicks (117.0);

    service.detectBPMAsync (audio, rate, answers->recorder (answers, "miss"));
    // The wait has to pump messages: the answer is posted to the thread that runs this test, and a
    // plain sleep would hold up its delivery.
    ASSERT_TRUE (test::pumpUntil ([&] { return answers->received.size() == 1; }));
    EXPECT_NEAR (answers->received[0].second.bpm, 117.0f, 0.1f);

    service.detectBPMAsync (audio, rate, answers->recorder (answers, "hit"));
    // Nothing has pumped messages since the request, so a count of 2 here would mean that the
    // callback ran inside detectBPMAsync.
    EXPECT_EQ (answers->received.size(), 1u) << "a cache hit is posted, not answered inside the request";
    ASSERT_TRUE (test::pumpUntil ([&] { return answers->received.size() == 2; }));
    EXPECT_EQ (answers->received[1].second.bpm, answers->received[0].second.bpm);
    EXPECT_TRUE (answers->allOnMessageThread);
    service.shutdown();
}

TEST_F (BeatAnalysisServiceTest, MissesAreAnsweredInOrderAndHitsDoNotWaitForThem)
{
    TrackedService tracked;
    auto& service = *tracked.service;
    const auto cachedAudio = clicks (116.0);
    // Has to run before holdRuns is set. This sync call would otherwise wait for a release that
    // comes later on the same thread.
    service.detectBPM (cachedAudio, rate);

    tracked.tracker->release.reset();
    tracked.tracker->holdRuns = true;
    auto answers = std::make_shared<Answers>();
    service.detectBPMAsync (clicks (115.0), rate, answers->recorder (answers, "first"));
    service.detectBPMAsync (clicks (114.0), rate, answers->recorder (answers, "second"));
    service.detectBPMAsync (cachedAudio, rate, answers->recorder (answers, "cached"));

    // Both misses are stuck behind the held tracker, so the one answer that can arrive is the hit,
    // although it was requested last.
    ASSERT_TRUE (test::pumpUntil ([&] { return answers->received.size() == 1; }));
    EXPECT_EQ (answers->order(), juce::StringArray ({ "cached" }));

    // One signal lets both held analyses go on, and they then answer in the order of their
    // requests.
    tracked.tracker->release.signal();
    ASSERT_TRUE (test::pumpUntil ([&] { return answers->received.size() == 3; }));
    EXPECT_EQ (answers->order(), juce::StringArray ({ "cached", "first", "second" }));
    service.shutdown();
}

TEST_F (BeatAnalysisServiceTest, AnAnalysisThatThrowsAnswersTheDefaultAndThePoolGoesOn)
{
    // The detection's last report line throws on the pool thread, as a failed allocation would there.
    struct ThrowingLogger final : juce::Logger
    {
        // The logger listens for as long as it exists. It is declared before the service and so
        // outlives it, which means the pool can still report to it until the service is gone.
        ThrowingLogger() { addLogListener (*this); }
        ~ThrowingLogger() override { removeLogListener (*this); }
        void logMessage (const juce::String& message) override
        {
            // Picks the end of a detection, after the work is done but before its result reaches
            // the cache.
            if (armed && message.contains ("Hybrid BPM Detection Complete"))
                throw std::bad_alloc();
        }
        // Atomic because logMessage reads it on the pool thread while the test clears it on its
        // own.
        std::atomic<bool> armed { true };
    } logger;

    EventBus bus;
    BeatAnalysisService service (&bus);
    service.initialise();
    auto answers = std::make_shared<Answers>();
    const auto audio = clicks (109.0);
    service.detectBPMAsync (audio, rate, answers->recorder (answers, "thrown"));
    ASSERT_TRUE (test::pumpUntil ([&] { return answers->received.size() == 1; }));
    EXPECT_EQ (answers->received[0].second.bpm, BPMResult {}.bpm);
    EXPECT_TRUE (answers->allOnMessageThread);
    EXPECT_FALSE (TempoCache::load (TempoCache::makeKey (audio, rate)).has_value()) << "no failed result is cached";

    logger.armed = false;
    // The same audio is used again on purpose. An answer near 109 needs both a pool that survived
    // the exception and a cache that did not keep the default of 120.
    service.detectBPMAsync (audio, rate, answers->recorder (answers, "again"));
    ASSERT_TRUE (test::pumpUntil ([&] { return answers->received.size() == 2; }));
    EXPECT_NEAR (answers->received[1].second.bpm, 109.0, 1.0);
    service.shutdown();
}

TEST_F (BeatAnalysisServiceTest, ShutdownDropsQueuedRequestsButLetsTheRunningOneFinish)
{
    TrackedService tracked;
    auto& service = *tracked.service;
    auto* tracker = tracked.tracker;
    tracker->release.reset();
    tracker->holdRuns = true;

    auto answers = std::make_shared<Answers>();
    service.detectBPMAsync (clicks (113.0), rate, answers->recorder (answers, "running"));
    service.detectBPMAsync (clicks (112.0), rate, answers->recorder (answers, "queued 1"));
    service.detectBPMAsync (clicks (111.0), rate, answers->recorder (answers, "queued 2"));
    // Without this wait the first request might still be in the queue, and shutdown would drop it
    // with the others.
    ASSERT_TRUE (test::pumpUntil ([&] { return tracker->runs.load() == 1; }));

    // shutdown waits for the analysis in progress and blocks this thread, so the signal has to
    // come from another one. The delay gives shutdown time to begin before the tracker is
    // released.
    std::thread releaser ([tracker]
                          {
                              juce::Thread::sleep (100);
                              tracker->release.signal();
                          });
    service.shutdown();
    releaser.join();

    // The finished analysis still posts its answer, which has to be pumped after shutdown has
    // returned. The further 200 ms give a request that was wrongly kept time to show up.
    ASSERT_TRUE (test::pumpUntil ([&] { return answers->received.size() == 1; }));
    test::pumpMessages (200);
    EXPECT_EQ (answers->order(), juce::StringArray ({ "running" }));
    EXPECT_EQ (tracker->runs.load(), 1);
    service.shutdown(); // twice is harmless
}

// A page's worker asks through the handle from its own thread; a service that has shut down, or is gone,
// drops the request instead of being used.
TEST_F (BeatAnalysisServiceTest, TheRequestHandleAnswersFromAnyThreadUntilTheServiceShutsDown)
{
    EventBus bus;
    auto service = std::make_unique<BeatAnalysisService> (&bus);
    service->initialise();
    const auto handle = service->getRequestHandle();
    auto answers = std::make_shared<Answers>();
    const auto audio = clicks (119.0);

    bool accepted = false;
    // The join below comes before accepted is read, so a plain bool is enough. It also keeps audio
    // and answers alive for as long as the thread refers to them.
    std::thread worker ([&] { accepted = handle->detectBPMAsync (audio, rate, answers->recorder (answers, "worker")); });
    worker.join();
    EXPECT_TRUE (accepted);
    ASSERT_TRUE (test::pumpUntil ([&] { return answers->received.size() == 1; }));
    EXPECT_NEAR (answers->received[0].second.bpm, 119.0f, 0.1f);
    EXPECT_TRUE (answers->allOnMessageThread);

    service->shutdown();
    // A refusal is reported by returning false, and the callback is not called. The handle is an
    // object of its own that outlives the service, so it can still be asked after service.reset().
    EXPECT_FALSE (handle->detectBPMAsync (audio, rate, answers->recorder (answers, "after shutdown")));
    service.reset();
    EXPECT_FALSE (handle->detectBPMAsync (audio, rate, answers->recorder (answers, "after the service went")));
    test::pumpMessages (100);
    EXPECT_EQ (answers->order(), juce::StringArray ({ "worker" }));
}

TEST_F (BeatAnalysisServiceTest, WithoutATrackerTheClassicalTempoStands)
{
    EventBus bus;
    test::LogCapture log;
    BeatAnalysisService service (&bus);
    // No factory was passed, which is handled like a model that fails to load: the service logs it
    // and works without a tracker.
    service.initialise();
    EXPECT_TRUE (log.contains ("[BeatAnalysis] Beat This model failed to load"));

    const auto result = service.detectBPM (clicks (110.0), rate);
    EXPECT_NEAR (result.bpm, 110.0f, 0.1f);
    EXPECT_FALSE (result.btUsedForFusion);
    EXPECT_EQ (result.btBPM, 0.0);
    // -1 means that no downbeat is known, because 0.0 would be a valid time.
    EXPECT_EQ (result.firstDownbeatSec, -1.0);
}

TEST_F (BeatAnalysisServiceTest, TrackerThatCannotLoadOrThrowsIsDisabled)
{
    EventBus bus;
    {
        test::LogCapture log;
        // With false as its last argument the fake tracker can be built but counts as not loaded,
        // which is a different path from the throwing factory below.
        BeatAnalysisService service (&bus, []
                                     { return std::make_unique<test::FakeBeatTracker> (BeatTracker::Result {}, test::FakeBeatTracker::Behaviour::answer, false); });
        service.initialise();
        EXPECT_TRUE (log.contains ("[BeatAnalysis] Beat This model failed to load"));
        EXPECT_FALSE (service.detectBPM (clicks (109.0), rate).btTrackerLoaded);
    }
    test::LogCapture log;
    BeatAnalysisService service (&bus, []() -> std::unique_ptr<BeatTracker> { throw std::runtime_error ("no model"); });
    // The exception has to be caught inside initialise, since it would fail the test if it got
    // out.
    service.initialise();
    EXPECT_TRUE (log.contains ("[BeatAnalysis] Beat This construction threw"));
}

TEST_F (BeatAnalysisServiceTest, ResultMadeWithoutTheTrackerIsRecomputedOnceItLoads)
{
    const auto audio = clicks (108.0);
    {
        EventBus bus;
        BeatAnalysisService withoutTracker (&bus);
        withoutTracker.initialise();
        EXPECT_FALSE (withoutTracker.detectBPM (audio, rate).btUsedForFusion);
    }

    TrackedService tracked;
    test::LogCapture log;
    // The entry stored above was made without a tracker, so it counts as a miss now that one is
    // loaded. Without this rule the classical 108 would be returned for as long as the entry
    // exists.
    const auto fused = tracked.service->detectBPM (audio, rate);
    EXPECT_TRUE (log.contains ("tempo cache MISS (sync"));
    EXPECT_EQ (tracked.tracker->runs.load(), 1);
    EXPECT_TRUE (fused.btUsedForFusion);
    EXPECT_EQ (fused.bpm, 121.0f);

    const auto again = tracked.service->detectBPM (audio, rate);
    EXPECT_EQ (tracked.tracker->runs.load(), 1) << "the fused result is reused";
    EXPECT_EQ (again.bpm, 121.0f);
}

TEST_F (BeatAnalysisServiceTest, OnlyTheLeftChannelIsAnalysed)
{
    auto stereo = clicks (107.0, 5.0, 2);
    // Silences the left channel and leaves the clicks on the right. A mix of both would give about
    // 107 BPM, so the default of 120 shows that the right one was not used.
    stereo.clear (0, 0, stereo.getNumSamples());
    EventBus bus;
    BeatAnalysisService service (&bus);
    const auto result = service.detectBPM (stereo, rate);
    EXPECT_EQ (result.bpm, 120.0f);
    EXPECT_EQ (result.detectorSource, "Default");
}

TEST_F (BeatAnalysisServiceTest, IsRegisteredAsBeatAnalysis)
{
    ServiceRegistry registry;
    EventBus bus;
    registerAppServices (registry, bus);
    // Callers find the service by this exact name, so a changed registration name would make the
    // lookup return null.
    EXPECT_NE (registry.getAs<BeatAnalysisService> ("beatAnalysis"), nullptr);
}

} // namespace tx5
