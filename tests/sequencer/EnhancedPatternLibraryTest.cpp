/*
 * Checks which user pattern the library picks for a row and how it varies that row. The tests of
 * the pick teach patterns to a database of their own, then tell the source of a returned row by
 * its hit positions or step values. ScopedClockSeed fixes the seed behind the random draws while
 * it is in scope, so a loop over seeds samples the choices and one held seed repeats them. The
 * variation is static, needs no database, and is compared draw by draw with a juce::Random of the
 * same seed.
 */
#include "sequencer/EnhancedPatternLibrary.h"

#include "core/ClockSeed.h"
#include "sequencer/SequencerTestSupport.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace tx5
{
namespace
{

using Steps = std::vector<std::uint8_t>;

/** 1, 2, 3 ... n: every step on and told apart, to see where each output step came from. */
Steps numbered (int n)
{
    Steps steps;
    // n must not exceed 255: the cast would turn 256 into 0, an off step.
    for (int i = 1; i <= n; ++i)
        steps.push_back ((std::uint8_t) i);
    return steps;
}

class EnhancedPatternLibraryFixture : public ::testing::Test
{
protected:
    void teach (const juce::String& name, DrumCategory category, const Steps& steps, const juce::String& genre)
    {
        users.learnPattern (name, category, steps, genre, {}, false);
    }

    // Must stay ahead of library, whose initializer takes it: members are built in order of
    // declaration.
    UserPatternDatabase users { test::makeTempFolder ("library_users").getChildFile ("user_patterns.json") };
    EnhancedPatternLibrary library { users };
};

TEST_F (EnhancedPatternLibraryFixture, NoUserPatternOfTheCategoryGivesLengthZeros)
{
    teach ("Kick", DrumCategory::Kick, numbered (16), "rock");
    test::LogCapture log;
    // Parentheses matter in Steps (24, 0): braces would make a row of the two elements 24 and 0.
    EXPECT_EQ (library.generateCategoryPattern ("rock", DrumCategory::Snare, 24, 0.5f, true), Steps (24, 0));
    EXPECT_TRUE (log.contains ("[EnhancedPatternLibrary] No user patterns - returning empty"));
    // With the last argument false the stored kick goes unused, although its genre and category
    // match.
    EXPECT_EQ (library.generateCategoryPattern ("rock", DrumCategory::Kick, 16, 0.0f, false), Steps (16, 0));
}

TEST_F (EnhancedPatternLibraryFixture, CandidatesAreTheGenresPatternsThenOthersByACoinToss)
{
    teach ("Mine", DrumCategory::HiHat, test::stepsWithHitsAt (16, { 1 }), "rock");
    teach ("Other genre", DrumCategory::HiHat, test::stepsWithHitsAt (16, { 2 }), "jazz");
    teach ("No genre", DrumCategory::HiHat, test::stepsWithHitsAt (16, { 3 }), {});

    // Over many seeds every candidate is chosen, and the genre's own pattern most often: it is always a
    // candidate, each of the others only half the time.
    std::map<int, int> chosen; // by the position of the hit
    // If the pick among the candidates is even, "Mine" has a chance of 1/4 + 1/4 + 1/12 = 7/12 and
    // each other pattern 5/24, about 83 of 400 rows, so the bound of 40 leaves a wide margin.
    for (std::uint32_t s = 0; s < 400; ++s)
    {
        const ScopedClockSeed seed (s);
        const auto row = library.generateCategoryPattern ("rock", DrumCategory::HiHat, 16, 0.0f, true);
        ++chosen[(int) (std::find (row.begin(), row.end(), 1) - row.begin())];
    }
    // A row without a hit would be counted under 16, its end, and show up here as an extra key.
    ASSERT_EQ (chosen.size(), 3u);
    EXPECT_GT (chosen[1], chosen[2]);
    EXPECT_GT (chosen[1], chosen[3]);
    EXPECT_GT (chosen[2], 40);
    EXPECT_GT (chosen[3], 40);
}

TEST_F (EnhancedPatternLibraryFixture, AnEmptyGenreOffersThePatternsOfEveryGenreWithoutACoinToss)
{
    teach ("Kick - custom", DrumCategory::Kick, test::stepsWithHitsAt (16, { 0, 6 }), "custom");
    teach ("Kick - rock", DrumCategory::Kick, test::stepsWithHitsAt (16, { 0, 9 }), "rock");

    std::map<int, int> chosen; // by the second hit
    for (std::uint32_t s = 0; s < 100; ++s)
    {
        const ScopedClockSeed seed (s * 0x9e3779b9u); // spread: near seeds start alike
        const auto row = library.generateCategoryPattern ({}, DrumCategory::Kick, 16, 0.0f, true);
        // Both kicks have step 0, so a 1 here proves that one of them was chosen; only then may a
        // row without step 6 be counted as the other.
        ASSERT_EQ (row[0], 1) << "never empty: seed " << s;
        ++chosen[row[6] != 0 ? 6 : 9];
    }
    EXPECT_GT (chosen[6], 20);
    EXPECT_GT (chosen[9], 20);
}

TEST_F (EnhancedPatternLibraryFixture, CallsWithinOneMillisecondMakeTheSameChoices)
{
    for (int i = 0; i < 5; ++i)
        teach ("Hat " + juce::String (i), DrumCategory::HiHat, numbered (16 + i), i % 2 == 0 ? "rock" : "jazz");

    // Every call must start its draws afresh from the seed. A generator kept between calls would
    // move on, and the pick or the variation at 0.8 would soon differ.
    const ScopedClockSeed sameMillisecond (123456);
    const auto first = library.generateCategoryPattern ("rock", DrumCategory::HiHat, 32, 0.8f, true);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (library.generateCategoryPattern ("rock", DrumCategory::HiHat, 32, 0.8f, true), first);
}

struct VariationCase
{
    DrumCategory category;
    float removal;
    float addition;
};

class EnhancedPatternLibraryVariation : public ::testing::TestWithParam<VariationCase>
{
};

// The reference generator replays the draws, one per step whether the step is on or off; a skipped
// draw would shift all later ones. A kick at amount 0.5 loses a hit when r < 0.025 and gains one
// when r < 0.075. Surviving hits keep their value 7, added ones get 1, and amount 5.0 acts like
// 1.0.
TEST_P (EnhancedPatternLibraryVariation, EachStepDrawsOnceAgainstItsCategorysChances)
{
    const auto c = GetParam();
    Steps input (64, 0);
    for (size_t i = 0; i < input.size(); i += 2)
        input[i] = 7;

    for (const float amount : { 0.5f, 1.0f, 5.0f })
    {
        const ScopedClockSeed seed (99);
        const auto varied = EnhancedPatternLibrary::applyVariation (input, c.category, amount);

        juce::Random reference (99);
        const auto a = std::min (amount, 1.0f);
        ASSERT_EQ (varied.size(), input.size());
        for (size_t i = 0; i < input.size(); ++i)
        {
            const auto r = reference.nextFloat();
            const auto expected = input[i] != 0 ? (r < a * c.removal ? 0 : input[i]) : (r < a * c.addition ? 1 : 0);
            ASSERT_EQ (varied[i], expected) << "amount " << amount << ", step " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Categories, EnhancedPatternLibraryVariation,
                          ::testing::Values (VariationCase { DrumCategory::Kick, 0.05f, 0.15f },
                                             VariationCase { DrumCategory::Snare, 0.05f, 0.2f },
                                             VariationCase { DrumCategory::HiHat, 0.15f, 0.35f },
                                             VariationCase { DrumCategory::Perc, 0.1f, 0.25f },
                                             VariationCase { DrumCategory::Ride, 0.1f, 0.25f }));

TEST (EnhancedPatternLibrary, VariationOfAHiHatRowAtFullAmountMatchesItsChances)
{
    Steps input (4000, 0);
    for (size_t i = 0; i < input.size(); i += 2)
        input[i] = 1;
    const ScopedClockSeed seed (5);
    const auto varied = EnhancedPatternLibrary::applyVariation (input, DrumCategory::HiHat, 1.0f);

    int removed = 0, added = 0;
    for (size_t i = 0; i < input.size(); ++i)
    {
        removed += input[i] != 0 && varied[i] == 0;
        added += input[i] == 0 && varied[i] != 0;
    }
    // 2000 trials each: 0.15 (sd 16) and 0.35 (sd 21), five deviations either side.
    EXPECT_NEAR (removed, 300, 80);
    EXPECT_NEAR (added, 700, 105);

    // Zero and negative amounts must give the row back unchanged.
    EXPECT_EQ (EnhancedPatternLibrary::applyVariation (input, DrumCategory::HiHat, 0.0f), input);
    EXPECT_EQ (EnhancedPatternLibrary::applyVariation (input, DrumCategory::HiHat, -1.0f), input);
}

} // namespace
} // namespace tx5
