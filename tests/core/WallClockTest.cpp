/*
 * Checks that the wall clock follows the system clock, that a scoped fix replaces its time, and
 * that the end of a nested fix brings back the outer one.
 */
#include "core/WallClock.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

TEST (WallClock, FollowsTheClockUnlessFixedAndNestedFixesRestore)
{
    const auto before = (std::int64_t) juce::Time::currentTimeMillis();
    const auto now = wallClockMillis();
    EXPECT_GE (now, before);
    EXPECT_LE (now, (std::int64_t) juce::Time::currentTimeMillis());

    {
        const ScopedFixedWallClock outer (1'700'000'000'123);
        EXPECT_EQ (wallClockMillis(), 1'700'000'000'123);
        {
            // Zero is a fixed time too and must not be taken to mean that no fix is set.
            const ScopedFixedWallClock inner (0);
            EXPECT_EQ (wallClockMillis(), 0);
        }
        EXPECT_EQ (wallClockMillis(), 1'700'000'000'123);
    }

    const auto later = (std::int64_t) juce::Time::currentTimeMillis();
    EXPECT_GE (wallClockMillis(), later);
}

} // namespace
} // namespace tx5
