/*
 * Checks how fade changes are thinned out to at most one notification per window of just over 50
 * ms. A change inside the window is held until deliverHeld finds the window passed; a later one
 * goes out at once. The tests move the time and call deliverHeld by hand, so nothing waits.
 */
#include "editor/viewer/FadeNotifyThrottle.h"

#include <gtest/gtest.h>

namespace tx5::tx4juce
{
namespace
{

struct ThrottleFixture : ::testing::Test
{
    juce::int64 now = 1'000'000;
    FadeNotifyThrottle::Window window;
    int notifications = 0;

    std::unique_ptr<FadeNotifyThrottle> make()
    {
        // The clock lambda reads the fixture's time at each call, so changing now also moves
        // throttles that already exist.
        auto throttle = std::make_unique<FadeNotifyThrottle> (window, [this] { return now; });
        throttle->onNotify = [this] { ++notifications; };
        return throttle;
    }
};

TEST_F (ThrottleFixture, TheFirstChangeIsHeldAndDeliveredOnceTheWindowHasPassed)
{
    auto throttle = make();
    throttle->changed();
    EXPECT_EQ (notifications, 0);
    EXPECT_TRUE (throttle->isHolding());

    now += 50; // not yet: more than 50 ms must pass
    throttle->deliverHeld();
    EXPECT_EQ (notifications, 0);

    now += 1;
    throttle->deliverHeld();
    EXPECT_EQ (notifications, 1);
    EXPECT_FALSE (throttle->isHolding());
    EXPECT_EQ (window.lastMs, now);

    throttle->deliverHeld(); // nothing held: nothing more
    EXPECT_EQ (notifications, 1);
}

TEST_F (ThrottleFixture, AQuickDragGivesOneCallPerWindowAndATrailingOne)
{
    auto throttle = make();
    throttle->changed();
    now += 60;
    // This call also covers the change held since the start: two changes, one notification,
    // nothing left to deliver.
    throttle->changed(); // past the window: at once
    EXPECT_EQ (notifications, 1);
    EXPECT_FALSE (throttle->isHolding());

    for (int step = 0; step < 5; ++step) // steps 10 ms apart inside the next window
    {
        now += 10;
        throttle->changed();
    }
    EXPECT_EQ (notifications, 1);
    EXPECT_TRUE (throttle->isHolding());
    now += 1; // 51 ms after the last notification
    throttle->deliverHeld();
    EXPECT_EQ (notifications, 2);
}

TEST_F (ThrottleFixture, ThrottlesOfOneWindowShareIt)
{
    auto first = make();
    auto second = make();
    first->changed();
    now += 51;
    first->deliverHeld();
    ASSERT_EQ (notifications, 1);

    now += 20;
    second->changed(); // the window the first opened holds the second too
    EXPECT_EQ (notifications, 1);
    now += 31;
    second->deliverHeld();
    EXPECT_EQ (notifications, 2);
}

TEST_F (ThrottleFixture, AClockSetBackDoesNotHoldForever)
{
    auto throttle = make();
    throttle->changed();
    // The elapsed time is now -10,000 ms, below the 50 ms limit, yet the held change must go out
    // instead of waiting for the clock to catch up.
    now -= 10'000;
    throttle->deliverHeld();
    EXPECT_EQ (notifications, 1);
}

} // namespace
} // namespace tx5::tx4juce
