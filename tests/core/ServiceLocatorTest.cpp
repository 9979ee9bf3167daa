/*
 * Checks the static ServiceLocator, which hands out raw pointers to a registry, an event bus and
 * an app state. Each table case runs its steps on a fresh registry and bus and then compares the
 * stored addresses. Because the locator outlives any single test, the tests have to leave it
 * empty. Shutdown clears the registry and the bus but not the app state, which must be reset
 * separately.
 */
#include "core/ServiceLocator.h"

#include "core/EventBus.h"
#include "core/ServiceRegistry.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>

namespace tx5
{

namespace
{
struct LocatorCase
{
    const char* name;
    // Receives the test's own objects by reference, so the addresses it stores are the ones
    // compared afterwards.
    std::function<void (ServiceRegistry&, EventBus&)> steps;
    bool registrySet;
    bool busSet;
};

void PrintTo (const LocatorCase& c, std::ostream* os)
{
    *os << c.name;
}

class ServiceLocatorCases : public ::testing::TestWithParam<LocatorCase>
{
protected:
    // Runs even after a failed expectation. Without it the locator would carry the addresses of
    // destroyed locals into the next test.
    void TearDown() override { ServiceLocator::shutdown(); }
};
} // namespace

TEST_P (ServiceLocatorCases, HoldsWhatWasLastSet)
{
    ServiceRegistry registry;
    EventBus bus;
    GetParam().steps (registry, bus);

    EXPECT_EQ (ServiceLocator::getRegistry(), GetParam().registrySet ? &registry : nullptr);
    EXPECT_EQ (ServiceLocator::getBus(), GetParam().busSet ? &bus : nullptr);
    // Only the plug-in sets an app state; nothing here does.
    EXPECT_EQ (ServiceLocator::getAppState(), nullptr);
}

INSTANTIATE_TEST_SUITE_P (
    Locator, ServiceLocatorCases,
    ::testing::Values (
        LocatorCase { "NothingSet", [] (ServiceRegistry&, EventBus&) {}, false, false },
        LocatorCase { "BothSet", [] (ServiceRegistry& r, EventBus& b) { ServiceLocator::initialise (&r, &b); }, true, true },
        LocatorCase { "RegistryOnly", [] (ServiceRegistry& r, EventBus&) { ServiceLocator::initialise (&r, nullptr); }, true, false },
        LocatorCase { "ShutdownClearsBoth",
                      [] (ServiceRegistry& r, EventBus& b)
                      {
                          // Sets both pointers first, so that the nulls found afterwards are the
                          // work of shutdown and not the starting state.
                          ServiceLocator::initialise (&r, &b);
                          ServiceLocator::shutdown();
                      },
                      false, false },
        LocatorCase { "ShutdownTwiceIsHarmless",
                      [] (ServiceRegistry& r, EventBus& b)
                      {
                          ServiceLocator::initialise (&r, &b);
                          ServiceLocator::shutdown();
                          ServiceLocator::shutdown();
                      },
                      false, false }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (ServiceLocator, ShutdownLeavesTheAppStateAlone)
{
    // A made-up address that is only stored and compared, so it must not be dereferenced.
    auto* fakeState = reinterpret_cast<AppState*> (0x1000);
    ServiceLocator::setAppState (fakeState);
    ServiceLocator::shutdown();
    EXPECT_EQ (ServiceLocator::getAppState(), fakeState);
    // Shutdown has left the pointer in place, and the table cases expect a null app state.
    ServiceLocator::setAppState (nullptr);
}

TEST (ServiceLocator, LogsWhichPointersAreValid)
{
    test::LogCapture capture;
    ServiceRegistry registry;
    ServiceLocator::initialise (&registry, nullptr);
    ServiceLocator::shutdown();

    EXPECT_EQ (capture.lines(), juce::StringArray ({ "[ServiceLocator] Initialised with registry=valid bus=null",
                                                   "[ServiceLocator] Shutdown" }));
}

} // namespace tx5
