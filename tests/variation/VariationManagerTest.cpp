/*
 * Drives the static request call over a real event bus, with a test service in the generator's
 * place that records request payloads and can answer with files or an error. Replies are matched
 * to a request by its session id, and a matching ready or error event ends that request's
 * subscriptions. Requests go out during the call itself, while replies reach the callbacks through
 * the message loop, so tests pump messages before looking at results. The remaining tests cover
 * payload layout, engine colours and engine names.
 */
#include "core/EventBus.h"
#include "core/ServiceLocator.h"
#include "core/ServiceRegistry.h"
#include "variation/EngineColorManager.h"
#include "variation/VariationManager.h"

#include "pages/browser/VariationTestService.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

class VariationManagerTest : public ::testing::Test
{
protected:
    // The locator receives the addresses of the fixture's own members, so TearDown has to shut it
    // down while they still exist.
    void SetUp() override { ServiceLocator::initialise (&registry_, &bus_); }
    void TearDown() override { ServiceLocator::shutdown(); }

    static VariationManager::VariationRequest makeRequest (int index)
    {
        VariationManager::VariationRequest request;
        request.sampleIndex = index;
        request.samplePath = "/tmp/kick.wav";
        request.engine = VariationEngineId::impact;
        request.count = 10;
        return request;
    }

    ServiceRegistry registry_;
    EventBus bus_;
};

TEST (VariationManagerSession, TickPrintedAsSigned32Bit)
{
    EXPECT_EQ (VariationManager::makeSessionId (3, 1234u), "sample3_1234");
    // From 0x80000000 upwards the same 32 bits read as a negative number, so an id can have a
    // minus after the underscore.
    EXPECT_EQ (VariationManager::makeSessionId (0, 0x80000000u), "sample0_-2147483648");
    EXPECT_EQ (VariationManager::makeSessionId (12, 0xffffffffu), "sample12_-1");
}

TEST (VariationManagerPayload, PropertiesInTableOrderAndParamsOnlyWhenSet)
{
    auto request = VariationManager::VariationRequest {};
    request.sampleIndex = 4;
    request.samplePath = "/a/b.wav";
    request.engine = VariationEngineId::spectralClone;
    request.count = 10;

    const auto plain = VariationManager::makeRequestPayload (request, "sample4_1");
    const auto& props = plain.getDynamicObject()->getProperties();
    // A DynamicObject keeps its properties in the order they were set, which lets the loop below
    // compare by index. Empty params add no sixth property.
    ASSERT_EQ (props.size(), 5);
    const char* order[] = { "sampleIndex", "samplePath", "engine", "count", "sessionId" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (props.getName (i).toString(), order[i]);
    EXPECT_EQ (plain["engine"].toString(), "spectral_clone");
    EXPECT_FALSE (plain.hasProperty ("params"));

    request.params.set ("drive", 0.5);
    request.params.set ("amount", 2);
    const auto withParams = VariationManager::makeRequestPayload (request, "sample4_1");
    ASSERT_TRUE (withParams["params"].isObject());
    const auto& params = withParams["params"].getDynamicObject()->getProperties();
    ASSERT_EQ (params.size(), 2);
    EXPECT_EQ (params.getName (0).toString(), "drive");
    EXPECT_DOUBLE_EQ ((double) params.getValueAt (0), 0.5);
    // Values keep their own types on the way through: 0.5 as a double, 2 as an integer.
    EXPECT_EQ ((int) params.getValueAt (1), 2);
}

TEST_F (VariationManagerTest, ReadyReachesCallbackOnMessageThreadAndEndsSubscriptions)
{
    test::VariationTestService service (bus_, 4);
    std::vector<juce::File> files;
    std::vector<std::pair<int, int>> progress;
    bool onMessageThread = false;
    int readyCalls = 0;

    VariationManager::requestVariations (&bus_, makeRequest (7),
        [&] (const VariationManager::VariationResult& result)
        {
            ++readyCalls;
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            files = result.files;
            EXPECT_EQ (result.sampleIndex, 7);
            EXPECT_EQ (result.engine, VariationEngineId::impact);
            EXPECT_TRUE (result.success);
        },
        [&] (int current, int total) { progress.emplace_back (current, total); });

    // Read without pumping: the request has been published by the time requestVariations returns.
    const auto requests = service.requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_TRUE (requests[0]["sessionId"].toString().startsWith ("sample7_"));
    EXPECT_EQ (requests[0]["engine"].toString(), "impact");

    ASSERT_TRUE (test::pumpUntil ([&] { return readyCalls == 1; }));
    // Joining ends the service's work, and the pumping after it delivers whatever is still queued,
    // so the counts checked below are final.
    service.joinAll();
    test::pumpMessages (20);
    EXPECT_TRUE (onMessageThread);
    ASSERT_EQ (files.size(), 4u);
    EXPECT_TRUE (files[0].existsAsFile());
    // The files sit one folder below variations_tx5, hence two steps up.
    EXPECT_EQ (files[0].getParentDirectory().getParentDirectory().getFileName(), "variations_tx5");
    ASSERT_EQ (progress.size(), 4u);
    EXPECT_EQ (progress.back(), std::make_pair (4, 4));
    EXPECT_EQ (bus_.countSubscribers ("tx5.variation.ready"), 0u);
    EXPECT_EQ (bus_.countSubscribers ("tx5.variation.progress"), 0u);
    EXPECT_EQ (bus_.countSubscribers ("tx5.variation.error"), 0u);
}

TEST_F (VariationManagerTest, OtherSessionsAndMalformedPayloadsAreIgnored)
{
    test::VariationTestService service (bus_);
    // The service records the request but doesn't answer, which leaves the test free to publish
    // the replies itself.
    service.answer = false;
    int readyCalls = 0;
    VariationManager::requestVariations (&bus_, makeRequest (1),
        [&] (const VariationManager::VariationResult&) { ++readyCalls; }, {});
    // An empty progress callback means no subscription to progress events.
    EXPECT_EQ (bus_.countSubscribers ("tx5.variation.progress"), 0u);

    // A raw new is right here: juce::var holds the object by reference count and frees it with the
    // last reference.
    auto* other = new juce::DynamicObject();
    other->setProperty ("sessionId", "sample1_nope");
    other->setProperty ("files", juce::Array<juce::var> { "/x.wav" });
    bus_.publish ("tx5.variation.ready", juce::var (other));
    bus_.publish ("tx5.variation.ready", juce::var ("not an object"));
    test::pumpMessages (30);
    EXPECT_EQ (readyCalls, 0);
    // Neither the foreign session nor the plain text may end the request, so it still listens.
    EXPECT_EQ (bus_.countSubscribers ("tx5.variation.ready"), 1u);

    // The own session without a files array completes with an empty list.
    auto* own = new juce::DynamicObject();
    // The id contains a tick the test can't predict, so it is taken from the recorded request.
    own->setProperty ("sessionId", service.requests()[0]["sessionId"]);
    bus_.publish ("tx5.variation.ready", juce::var (own));
    ASSERT_TRUE (test::pumpUntil ([&] { return readyCalls == 1; }));
    EXPECT_EQ (bus_.countSubscribers ("tx5.variation.ready"), 0u);
}

TEST_F (VariationManagerTest, ErrorOfTheSessionEndsTheRequestAndReachesTheErrorCallback)
{
    test::VariationTestService service (bus_);
    service.errorText = "Engine failed";
    juce::String error;
    int readyCalls = 0;
    VariationManager::requestVariations (&bus_, makeRequest (2),
        [&] (const VariationManager::VariationResult&) { ++readyCalls; },
        [] (int, int) {}, [&] (const juce::String& text) { error = text; });
    // Waits on the text, not on a call count, so an error with an empty message would time out
    // here.
    ASSERT_TRUE (test::pumpUntil ([&] { return error.isNotEmpty(); }));
    service.joinAll();
    EXPECT_EQ (error, "Engine failed");
    EXPECT_EQ (readyCalls, 0);
    EXPECT_EQ (bus_.countSubscribers ("tx5.variation.ready"), 0u);
    EXPECT_EQ (bus_.countSubscribers ("tx5.variation.progress"), 0u);
    EXPECT_EQ (bus_.countSubscribers ("tx5.variation.error"), 0u);
}

TEST (VariationManagerNoBus, NothingIsPublishedOrCalled)
{
    bool called = false;
    // A null bus is allowed: the call returns without reaching the callback, even after pumping.
    VariationManager::requestVariations (nullptr, {}, [&] (const VariationManager::VariationResult&) { called = true; }, {});
    test::pumpMessages (10);
    EXPECT_FALSE (called);
}

TEST (EngineColorManagerTest, TableDefaultsAndFirstLookupStoresTheDefault)
{
    EngineColorManager manager;
    // The texts are hex in the order alpha, red, green, blue, listed by engine number; upper and
    // lower case parse alike.
    const char* colours[] = { "ff00FF88", "ffff69b4", "ffffd700", "ff00FFFF", "ff9370db", "ff32cd32", "ffff4500", "ff8a2be2" };
    for (int engine = 0; engine < 8; ++engine)
        EXPECT_EQ (manager.getEngineColour (engine), juce::Colour::fromString (colours[engine])) << engine;
    // Numbers outside 0 to 7 get cyan, the same colour as engine 3.
    EXPECT_EQ (manager.getEngineColour (8), juce::Colour (0xff00ffff));
    EXPECT_EQ (manager.getEngineColour (-1), juce::Colour (0xff00ffff));

    // This lookup fixes sample 5 at the starting default of 2, so the new default of 3 reaches
    // sample 6 but not 5. Clearing forgets even the explicit choice of 1, and the next lookup
    // takes the current default.
    EXPECT_EQ (manager.getEngineForSample (5), 2);
    manager.setDefaultEngine (3);
    EXPECT_EQ (manager.getEngineForSample (5), 2);
    EXPECT_EQ (manager.getEngineForSample (6), 3);
    manager.setEngineForSample (5, 1);
    EXPECT_EQ (manager.getEngineForSample (5), 1);
    manager.clearSampleEngines();
    EXPECT_EQ (manager.getEngineForSample (5), 3);
}

TEST (VariationEngineIdTest, StringsAreExact)
{
    EXPECT_EQ (variationEngineFromString ("ddsp_noise"), VariationEngineId::ddspNoise);
    // Names are compared with their case, so a capital letter is enough to fall back to simple.
    EXPECT_EQ (variationEngineFromString ("Impact"), VariationEngineId::simple);
    EXPECT_EQ (variationEngineFromString (""), VariationEngineId::simple);
    EXPECT_EQ (variationEngineIdToString ((VariationEngineId) 9), "simple");
    EXPECT_EQ (variationEngineColourText ((VariationEngineId) 9), "");
}

} // namespace
} // namespace tx5
