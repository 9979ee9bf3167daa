/*
 * Checks that clockSeed() gives the low 32 bits of the millisecond clock, and that a
 * ScopedClockSeed replaces that value until its scope ends, when the value before it applies
 * again.
 */
#include "core/ClockSeed.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

TEST (ClockSeed, FollowsTheClockUnlessFixedAndNestedFixesRestore)
{
    const auto before = (std::uint32_t) juce::Time::currentTimeMillis();
    const auto seed = clockSeed();
    const auto after = (std::uint32_t) juce::Time::currentTimeMillis();
    EXPECT_LE (seed - before, after - before);   // unsigned: also right across a 32-bit wrap

    {
        const ScopedClockSeed outer (42);
        EXPECT_EQ (clockSeed(), 42u);
        {
            // Zero is a fixed value like any other, not a sign that nothing is fixed.
            const ScopedClockSeed inner (0);
            EXPECT_EQ (clockSeed(), 0u);
        }
        EXPECT_EQ (clockSeed(), 42u);
    }

    const auto later = (std::uint32_t) juce::Time::currentTimeMillis();
    const auto released = clockSeed();
    const auto last = (std::uint32_t) juce::Time::currentTimeMillis();
    EXPECT_LE (released - later, last - later);
}

} // namespace
} // namespace tx5
