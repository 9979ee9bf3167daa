#include "core/RandomSeed.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

TEST (RandomSeed, AFixedSeedGivesItsSequenceAndEnginesFollowItAndLetGo)
{
    RandomDeviceEngine engine;
    {
        const ScopedRandomSeed seed (41);
        EXPECT_EQ (randomDeviceSeed(), 41u);
        EXPECT_EQ (randomDeviceSeed(), 42u);

        // The engine takes the next seed of the sequence at its first draw after the seed came.
        std::mt19937 reference (43);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (engine.get()(), reference());

        // The draw as a float: the top 24 bits of the next output.
        const auto next = reference();
        EXPECT_EQ (engine.nextUnitFloat(), (float) (next >> 8) / 16777216.0f);

        {
            const ScopedRandomSeed inner (7);
            EXPECT_EQ (engine.get()(), std::mt19937 (7)());
        }
        EXPECT_EQ (randomDeviceSeed(), 44u); // the outer sequence goes on after the 43 the engine took
    }

    // Released: engines reseed from the device, so two of them part ways.
    RandomDeviceEngine other;
    const auto a = engine.get()();
    const auto b = other.get()();
    const auto c = engine.get()();
    const auto d = other.get()();
    EXPECT_FALSE (a == b && c == d);

    for (int i = 0; i < 1000; ++i)
    {
        const auto u = engine.nextUnitFloat();
        ASSERT_GE (u, 0.0f);
        ASSERT_LT (u, 1.0f);
    }
}

} // namespace
} // namespace tx5
