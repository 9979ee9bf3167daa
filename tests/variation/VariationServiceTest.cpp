/*
 * Tests the service that turns request events into generator jobs, filling in engine, session id,
 * mutation settings and effect switches. A test calls initialise, which subscribes the service,
 * then publishes a payload and reads the outcome from the started event or the generator's queue.
 * Handlers run inside publish, so those checks need no waiting. The test that compares written
 * audio is the one that starts the generator and waits for it. The settings file on disk is shared
 * state and is deleted before and after each test.
 */
#include "variation/VariationService.h"

#include "core/EventBus.h"
#include "core/platform/UserFolders.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "variation/GeneratorService.h"
#include "VariationTestSupport.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    // The returned var shares ownership by reference count, so nothing has to delete the object.
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        o->setProperty (name, value);
    return juce::var (o);
}

// The generator is not started unless a test needs files, so the jobs the service hands over wait in its queue.
class VariationServiceFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A file left by an earlier run would otherwise change the defaults that initialise loads.
        getSettingsFile (".settings").deleteFile();
        started.reset (new test::VariationEventLog (bus, { "tx5.variation.generation.started", "tx5.variation.engine.set",
                                                           "tx5.variation.engine.changed.ui" }));
    }

    void TearDown() override
    {
        // The service stops first, so it can't hand a job to a generator that has already shut
        // down. Tests may have shut it down themselves; a repeated call does no harm.
        service.shutdown();
        generator.shutdown();
        getSettingsFile (".settings").deleteFile();
    }

    void writeSettings (const std::function<void (juce::PropertiesFile&)>& fill)
    {
        auto settings = openSettings (".settings");
        fill (*settings);
        // Written out at once, because the service takes its values from disk and not from this
        // object.
        ASSERT_TRUE (settings->save());
    }

    // Needs at least one started event in the log: back() on an empty list is undefined.
    juce::var lastStarted() const { return started->of ("tx5.variation.generation.started").back().payload; }

    // The order of these members matters. The generator and the service take addresses of those
    // declared before them, and destruction runs in reverse, so the bus goes last.
    EventBus bus;
    GeneratorService generator { &bus };
    VariationService service { &bus, &generator };
    std::unique_ptr<test::VariationEventLog> started;
};

using VariationService_ = VariationServiceFixture;
} // namespace

TEST_F (VariationService_, WithoutASettingsFileJobsCarryTheFileDefaults)
{
    test::LogCapture log;
    service.initialise();
    EXPECT_FLOAT_EQ (service.mutationRate, 1.0f);
    EXPECT_FLOAT_EQ (service.mutationStrength, 1.0f);
    EXPECT_TRUE (service.preserveADSR);
    EXPECT_EQ (service.defaultEngine, "simple");
    EXPECT_TRUE (log.contains ("[VariationService] Loaded settings from disk:"));
    EXPECT_TRUE (log.contains ("   - Preserve ADSR: true"));
    EXPECT_FALSE (getSettingsFile (".settings").exists()) << "the service never writes the file";

    // Neither engine nor session id is given, so the service supplies both: its default engine and
    // an id built from the sample index and a number.
    bus.publish ("tx5.variation.requested", object ({ { "sampleIndex", 3 }, { "samplePath", "/x.wav" } }));
    const auto payload = lastStarted();
    EXPECT_EQ (payload["engine"].toString(), "simple");
    EXPECT_TRUE (payload["sessionId"].toString().startsWith ("sample3_"));
    // Digits alone may follow the underscore, so a minus sign would fail here.
    EXPECT_TRUE (payload["sessionId"].toString().fromFirstOccurrenceOf ("_", false, false).containsOnly ("0123456789"));
    // The generator hasn't been initialised, so the job stays in the queue where it can be
    // counted.
    EXPECT_EQ (generator.getQueuedJobs().size(), 1u);
    EXPECT_TRUE (log.contains ("[VariationService] onRequested: DISPATCHED to GeneratorService"));
}

TEST_F (VariationService_, EnginesResolveFromTheRequestThenTheSampleThenTheDefault)
{
    service.initialise();
    bus.publish ("tx5.variation.engine.changed", object ({ { "sampleIndex", 2 }, { "engine", "impact" } }));

    const auto events = started->events();
    // The log also listens for started events, so two in total means the engine change didn't
    // start a generation.
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[0].topic, "tx5.variation.engine.set");
    EXPECT_EQ (events[1].topic, "tx5.variation.engine.changed.ui");
    EXPECT_EQ (juce::JSON::toString (events[0].payload["availableEngines"], true), "[\"simple\", \"creative\", \"impact\"]");
    EXPECT_EQ (events[0].payload["engine"].toString(), "impact");
    EXPECT_FALSE ((bool) events[1].payload["regenerating"]);
    EXPECT_EQ ((int) events[1].payload["sampleIndex"], 2);

    struct Case
    {
        int sample;
        const char* engine;
        const char* resolved;
    };
    // An empty engine in a request counts as no choice: sample 2 falls back to its stored impact,
    // and sample 5, with nothing stored, to the default. An engine named in the request beats the
    // stored one.
    for (const auto& c : { Case { 2, "", "impact" }, Case { 5, "", "simple" }, Case { 2, "creative", "creative" } })
    {
        bus.publish ("tx5.variation.requested", object ({ { "sampleIndex", c.sample }, { "engine", c.engine }, { "sessionId", "s" } }));
        EXPECT_EQ (lastStarted()["engine"].toString(), c.resolved) << c.sample << " " << c.engine;
    }

    bus.publish ("tx5.variation.settings.changed", object ({ { "defaultEngine", "dynamic" } }));
    EXPECT_FLOAT_EQ (service.mutationRate, 1.0f) << "only the named setting changes";
    // Nothing is stored for sample 9 yet, so it shows the new default.
    bus.publish ("tx5.variation.requested", object ({ { "sampleIndex", 9 } }));
    EXPECT_EQ (lastStarted()["engine"].toString(), "dynamic");

    // An empty choice is stored and wins over the default.
    bus.publish ("tx5.variation.engine.changed", object ({ { "sampleIndex", 9 }, { "engine", "" } }));
    bus.publish ("tx5.variation.requested", object ({ { "sampleIndex", 9 } }));
    // Unlike the empty text in a request, a stored empty one isn't skipped, and it reaches the job
    // as it is.
    EXPECT_EQ (lastStarted()["engine"].toString(), "");
}

TEST_F (VariationService_, PayloadsThatAreNoObjectAreLoggedAndIgnored)
{
    service.initialise();
    // Begun after initialise, so the loading messages stay out of it.
    test::LogCapture log;
    bus.publish ("tx5.variation.requested", juce::var ("text"));
    bus.publish ("tx5.variation.settings.changed", juce::var (3));
    // An empty var, the third kind of payload that isn't an object, after a text and a number.
    bus.publish ("tx5.variation.engine.changed", {});
    EXPECT_TRUE (log.contains ("[VariationService] Payload is not object"));
    EXPECT_TRUE (log.contains ("[VariationService] Settings payload is not object"));
    EXPECT_TRUE (log.contains ("[VariationService] Engine change payload is not object"));
    EXPECT_TRUE (started->events().empty());
    EXPECT_EQ (generator.getQueuedJobs().size(), 0u);
}

TEST_F (VariationService_, SettingsFileValuesAndSwitchesReachTheJobs)
{
    writeSettings ([] (juce::PropertiesFile& file)
    {
        file.setValue ("variationMutationRate", 0.25);
        file.setValue ("variationMutationStrength", 0.5);
        file.setValue ("variationPreserveADSR", false);
        file.setValue ("variationDefaultEngine", "creative");
    });
    service.initialise();
    EXPECT_FLOAT_EQ (service.mutationRate, 0.25f);
    EXPECT_FLOAT_EQ (service.mutationStrength, 0.5f);
    EXPECT_FALSE (service.preserveADSR);
    EXPECT_EQ (service.defaultEngine, "creative");

    // Queued before the file changes, so this job keeps the switches as they were: reverse on and
    // the default mix of 0.35.
    bus.publish ("tx5.variation.requested", object ({ { "sampleIndex", 1 } }));
    // Switches and reverb mix are read from disk for each request, the mutation settings at
    // initialise. The second job therefore gets the new mix of 0.8 but still the old rate of 0.25,
    // not 0.9.
    writeSettings ([] (juce::PropertiesFile& file)
    {
        file.setValue ("dynamic_effect_reverse", false);
        file.setValue ("impact_reverb_mix", 0.8);
        file.setValue ("variationMutationRate", 0.9); // read at initialise only
    });
    bus.publish ("tx5.variation.requested", object ({ { "sampleIndex", 1 }, { "count", 4 } }));

    const auto jobs = generator.getQueuedJobs();
    ASSERT_EQ (jobs.size(), 2u);
    EXPECT_TRUE (jobs[0].toggles.dynamicReverse);
    EXPECT_DOUBLE_EQ (jobs[0].toggles.impactReverbMix, 0.35);
    // The first request named no count, so the job has the default of 10.
    EXPECT_EQ (jobs[0].count, 10);
    EXPECT_FALSE (jobs[1].toggles.dynamicReverse) << "the switch reaches the next job without a restart";
    EXPECT_DOUBLE_EQ (jobs[1].toggles.impactReverbMix, 0.8);
    EXPECT_EQ (jobs[1].count, 4);
    EXPECT_FLOAT_EQ (jobs[1].mutationRate, 0.25f);
    EXPECT_FLOAT_EQ (jobs[1].mutationStrength, 0.5f);
    EXPECT_FALSE (jobs[1].preserveADSR);
    EXPECT_EQ (jobs[1].engine, "creative");
}

TEST_F (VariationService_, ParamsAndSessionIdsPassToTheGeneratorAsGiven)
{
    service.initialise();
    bus.publish ("tx5.variation.settings.changed", object ({ { "mutationRate", 0.0 }, { "mutationStrength", 0.75 },
                                                             { "preserveADSR", false } }));
    // Zero is taken as a real value and isn't mistaken for a missing setting.
    EXPECT_FLOAT_EQ (service.mutationRate, 0.0f);
    EXPECT_FLOAT_EQ (service.mutationStrength, 0.75f);
    EXPECT_FALSE (service.preserveADSR);

    const auto input = test::makeTempFolder ("params").getChildFile ("hit.wav");
    // The four samples are sums of powers of two, so 24 bits hold them exactly and the input adds
    // no rounding error.
    ASSERT_TRUE (test::writeAudioFile (input, test::makeBuffer ({ 0.5f, -0.25f, 0.125f, 0.0f }), 44100.0,
                                       test::FixtureFormat::wav, 24));
    // Has to listen before the generator starts working, or the end of the job could be missed.
    test::VariationEventLog results (bus);
    generator.initialise();

    // Rate 0: nothing mutates, so the halved, unreversed hit passes the level guard unchanged.
    auto* params = new juce::DynamicObject();
    params->setProperty ("amplitude", 0.5);
    params->setProperty ("reverse_probability", false);
    params->setProperty ("time_stretch", 1.5); // read by no stage of this engine
    // No engine is named, so the default, simple, handles the job. The session id is present but
    // empty, which is different from leaving it out: no new id is made.
    bus.publish ("tx5.variation.requested", object ({ { "samplePath", input.getFullPathName() }, { "count", 1 },
                                                      { "sessionId", "" }, { "params", juce::var (params) } }));
    // The generator works on its own time, so the test waits for the job to end. Checking for a
    // ready event comes afterwards, since a job can also end in an error.
    ASSERT_TRUE (results.waitForEnds (1));
    EXPECT_EQ (lastStarted()["sessionId"].toString(), "") << "an empty session id is kept";
    const auto ready = results.of ("tx5.variation.ready");
    ASSERT_EQ (ready.size(), 1u);

    juce::AudioBuffer<float> written;
    double rate = 0.0;
    ASSERT_TRUE (test::readAudioFile (juce::File (ready[0].payload["files"][0].toString()), written, rate));
    ASSERT_EQ (written.getNumSamples(), 4);
    // Each input sample times the amplitude of 0.5, in the original order: 0.5 becomes 0.25 and
    // -0.25 becomes -0.125.
    const float expected[] = { 0.25f, -0.125f, 0.0625f, 0.0f };
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (written.getSample (0, i), expected[i], 1.0e-5f);
}

TEST_F (VariationService_, ShutdownTwiceUnsubscribesOnce)
{
    service.initialise();
    test::LogCapture log;
    service.shutdown();
    service.shutdown();
    // The second call logs again although there is nothing left to unsubscribe. The one from
    // TearDown comes after this check and isn't counted.
    EXPECT_EQ (log.count ("[VariationService] Unsubscribed and shutdown complete"), 2);
    // Nobody listens for requests now, so neither an event nor a job may follow.
    bus.publish ("tx5.variation.requested", object ({ { "sampleIndex", 1 } }));
    EXPECT_TRUE (started->events().empty());
    EXPECT_EQ (generator.getQueuedJobs().size(), 0u);
}

} // namespace tx5
