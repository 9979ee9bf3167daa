/*
 * Defines checks for the event bus and the service registry that ship inside the program.
 * Constructing the test objects in registerBuiltInUnitTests makes them known to JUCE, whose runner
 * then calls each runTest.
 */
#include "app/BuiltInUnitTests.h"

#include "app/PlaceholderService.h"
#include "core/EventBus.h"
#include "core/ServiceRegistry.h"

#include <juce_core/juce_core.h>

namespace tx5
{

namespace
{
class EventBusUnitTest final : public juce::UnitTest
{
public:
    EventBusUnitTest() : juce::UnitTest ("EventBus", "tx5") {}

    void runTest() override
    {
        beginTest ("ids start at 1 and delivery keeps subscription order");
        {
            EventBus bus;
            juce::StringArray calls;
            // The casts are needed because expectEquals takes both arguments as one type.
            expectEquals ((int) bus.subscribe ("a", [&] (const juce::var&) { calls.add ("first"); }), 1);
            expectEquals ((int) bus.subscribe ("a", [&] (const juce::var&) { calls.add ("second"); }), 2);
            bus.publish ("a", {});
            expectEquals (calls.joinIntoString (","), juce::String ("first,second"));
        }

        beginTest ("a handler may unsubscribe itself and publish again");
        {
            EventBus bus;
            int calls = 0;
            // Declared before the handler, which captures it by reference and reads it only when
            // called, after subscribe has stored the id.
            std::uint64_t id = 0;
            // The first publish of "a" counts one call, removes the handler and sends 1 to "b"
            // from within the delivery. The second finds no handler, so both totals end at 1.
            id = bus.subscribe ("a", [&] (const juce::var&) { ++calls; bus.unsubscribe ("a", id); bus.publish ("b", 1); });
            int nested = 0;
            bus.subscribe ("b", [&] (const juce::var& payload) { nested += (int) payload; });
            bus.publish ("a", {});
            bus.publish ("a", {});
            expectEquals (calls, 1);
            expectEquals (nested, 1);
        }
    }
};

class ServiceRegistryUnitTest final : public juce::UnitTest
{
public:
    ServiceRegistryUnitTest() : juce::UnitTest ("ServiceRegistry", "tx5") {}

    void runTest() override
    {
        beginTest ("lookup by key, absent keys give null");
        // Shared by both tests below: the second relies on "first" being registered already.
        ServiceRegistry registry;
        registry.registerService ("first", std::make_unique<PlaceholderService> ("first"));
        expect (registry.getAs<PlaceholderService> ("first") != nullptr);
        expect (registry.get ("missing") == nullptr);

        beginTest ("a second service under a key replaces the first");
        // The object's own key differs from the one it is registered under, so the check can tell
        // which of the two objects the lookup returned.
        registry.registerService ("first", std::make_unique<PlaceholderService> ("second"));
        expectEquals (juce::String (registry.getAs<PlaceholderService> ("first")->getKey()), juce::String ("second"));
    }
};
} // namespace

void registerBuiltInUnitTests()
{
    // Constructing a juce::UnitTest registers it for the runner; kept until the process exits.
    static EventBusUnitTest eventBusTest;
    // Built after the bus test, so it registers second.
    static ServiceRegistryUnitTest registryTest;
}

} // namespace tx5
