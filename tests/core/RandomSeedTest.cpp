#include "core/RandomSeed.h"

#include "support/ThreadDraws.h"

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

TEST (RandomSeed, EachThreadDrawsFromItsOwnEngineOnTheFixedSequence)
{
    // Four threads drawing at once: each takes one seed of the sequence 100, 101, ... and draws its own
    // stream, so the set of streams is exactly the reference streams of those seeds.
    const auto draws = test::drawOnThreads (100, 4, 50, [] { return juce::String (threadRandomEngine().get()()); });

    std::vector<juce::StringArray> expected;
    for (std::uint32_t seed = 100; seed < 104; ++seed)
    {
        std::mt19937 reference (seed);
        juce::StringArray stream;
        for (int i = 0; i < 50; ++i)
            stream.add (juce::String (reference()));
        expected.push_back (stream);
    }
    test::sortStreams (expected);
    EXPECT_EQ (draws, expected);

    for (const auto bound : { 0, 1 })
        EXPECT_EQ (threadRandomEngine().nextInt (bound), 0);
    for (int i = 0; i < 1000; ++i)
    {
        const auto n = threadRandomEngine().nextInt (7);
        ASSERT_GE (n, 0);
        ASSERT_LT (n, 7);
    }
}

} // namespace
} // namespace tx5
