/*
 * Checks that DelayedCalls runs its callbacks once from the message loop, by due time and not by
 * the order they were added, and that destroying the object drops those still waiting.
 */
#include "core/DelayedCalls.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

TEST (DelayedCalls, CallsRunOnceInTheirOrderAndLeaveNothingPending)
{
    DelayedCalls calls;
    std::vector<int> order;
    calls.callAfter (60, [&order] { order.push_back (2); });
    calls.callAfter (10, [&order, &calls]
    {
        order.push_back (1);
        calls.callAfter (0, [&order] { order.push_back (3); }); // a call may schedule the next
    });
    EXPECT_EQ (calls.pendingCount(), 2);
    ASSERT_TRUE (test::pumpUntil ([&order] { return order.size() == 3; }, 3000));
    test::pumpMessages (100);
    // The call added inside the 10 ms one has a delay of 0, so it runs ahead of the 60 ms one: 1,
    // 3, 2.
    EXPECT_EQ (order, (std::vector<int> { 1, 3, 2 }));
    EXPECT_EQ (calls.pendingCount(), 0);
}

TEST (DelayedCalls, DestroyingTheOwnerCancelsTheCallsStillWaiting)
{
    int ran = 0;
    {
        DelayedCalls calls;
        calls.callAfter (20, [&ran] { ++ran; });
        calls.callAfter (2000, [&ran] { ++ran; });
        ASSERT_TRUE (test::pumpUntil ([&ran] { return ran == 1; }, 3000));
        EXPECT_EQ (calls.pendingCount(), 1);
    }
    test::pumpMessages (100);
    EXPECT_EQ (ran, 1);
}

} // namespace
} // namespace tx5
