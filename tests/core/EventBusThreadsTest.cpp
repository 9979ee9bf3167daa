/*
 * Publishes one shared payload from four threads while a fifth adds and removes handlers on the
 * same topic. A lasting subscriber counts deliveries and checks the payload, and the totals are
 * read once all threads are joined.
 */
#include "core/EventBus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tx5
{

// Publishers on several threads while another thread keeps subscribing and unsubscribing: every publish
// reaches the subscriber that stays, and the shared payload survives being handed between threads.
TEST (EventBusThreads, PublishersAndSubscribersOnManyThreads)
{
    constexpr int publisherCount = 4;
    constexpr int publishesEach = 500;

    EventBus bus;
    std::atomic<int> delivered { 0 };
    std::atomic<int> payloadErrors { 0 };
    bus.subscribe ("test.tick", [&] (const juce::var& payload)
    {
        if (! payload.hasProperty ("count"))
            ++payloadErrors;
        ++delivered;
    });

    auto* object = new juce::DynamicObject();
    object->setProperty ("count", 1);
    // The var holds a counted pointer, so all publishers hand out the same object, which handlers
    // only read.
    const juce::var payload (object);

    std::atomic<bool> publishing { true };
    std::thread churn ([&]
    {
        // Not checked, since its total depends on timing.
        std::atomic<int> transientCalls { 0 };
        while (publishing.load())
        {
            const auto id = bus.subscribe ("test.tick", [&transientCalls] (const juce::var&) { ++transientCalls; });
            const auto otherId = bus.subscribe ("test.other", [] (const juce::var&) {});
            bus.unsubscribe ("test.tick", id);
            bus.unsubscribe ("test.other", otherId);
        }
    });

    std::vector<std::thread> publishers;
    for (int p = 0; p < publisherCount; ++p)
        publishers.emplace_back ([&]
        {
            for (int i = 0; i < publishesEach; ++i)
                bus.publish ("test.tick", payload);
        });
    for (auto& t : publishers)
        t.join();
    // Cleared only after the publishers are joined: a running publish may still call a handler
    // just removed, and that handler counts in a local of the churn thread.
    publishing = false;
    churn.join();

    EXPECT_EQ (delivered.load(), publisherCount * publishesEach);
    EXPECT_EQ (payloadErrors.load(), 0);
}

} // namespace tx5
