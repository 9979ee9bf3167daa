/*
 * Pins down how a one-bar pattern is made for a drum row. The row is analysed into a rhythmic type
 * and a density, the mode and drum category turn that type into the type to ask for, and one bar
 * is cut from the pattern the source returns; when the source has none, a bar is generated from
 * random choices. The tests enter this path at its start, at the per-mode generators with a
 * hand-made context, and at the type table and the slicing alone. Captured log lines show which
 * type was asked for and which fallback ran.
 */
#include "sequencer/BarPatternGenerator.h"

#include "core/RandomSeed.h"
#include "sequencer/GenrePatternFixtures.h"
#include "sequencer/SequencerTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace tx5
{
namespace
{

using Steps = BarPatternGenerator::Steps;
using Mode = BarPatternGenerator::Mode;
using test::patternJson;

const auto hitsAt = test::stepsWithHitsAt;

// Counts every non-zero step, since a step is a byte that may hold more than 0 or 1.
int hitCount (const Steps& steps)
{
    return (int) std::count_if (steps.begin(), steps.end(), [] (std::uint8_t s) { return s != 0; });
}

// Sets just the type and density and leaves the other fields at their defaults, so a per-mode
// generator can be tested without analysing a row.
PatternAnalyzer::Result contextOf (RhythmicType type, float density = 0.25f)
{
    PatternAnalyzer::Result context;
    context.rhythmicType = type;
    context.density = density;
    return context;
}

/** The process-wide stores the generator reads: an empty user store and a genre database of "rock" (a
    foundation kick, 0 8 10 of 16), "ties" (one syncopated kick whose bars tie on hits) and "short" (one dense
    3-step kick). Genre "none" has nothing. */
class BarPatternGeneratorFixture : public ::testing::Test
{
protected:
    // The stores outlive a single test, so each test starts by putting them into the same known
    // state.
    void SetUp() override
    {
        // The source also draws on user patterns, so one left by another test could take the place
        // of the genre pattern a test expects.
        test::clearUserPatternInstance();
        // Bars of "ties": 0 1 0 0 | 1 0 1 0 | 0 0 0 1 | 1 1 0 0
        ASSERT_TRUE (RhythmicPatternDatabase::getInstance().loadFromFile (test::writePatternFile (
            test::rockGenreJson() + ","
            + "\"ties\":{\"kick\":{\"patterns\":[" + patternJson ("Ties_Kick", 16, { 1, 4, 6, 11, 12, 13 }) + "]}},"
            + "\"short\":{\"kick\":{\"patterns\":[" + patternJson ("Short_Kick", 3, { 0, 1 }) + "]}}")));
    }
};

TEST_F (BarPatternGeneratorFixture, AFillOnTheRockKickRowCutsTheBusiestBarOfTheFoundationFallback)
{
    test::LogCapture log;
    // The row analyses as foundation, for which a fill asks for syncopated. "rock" has no such
    // kick, so its foundation pattern is used: 1000 | 0000 | 1010 | 0000. The third bar has two
    // hits and wins.
    const auto bar = BarPatternGenerator::generateBar ("rock", DrumCategory::Kick, hitsAt (16, { 0, 8, 10 }), 2, 16,
                                                       Mode::Fill, 4);
    EXPECT_EQ (bar, (Steps { 1, 0, 1, 0 }));
    EXPECT_TRUE (log.contains ("type=syncopated"));
    EXPECT_TRUE (log.contains ("[RhythmicPatternDatabase] No patterns for rock/kick/syncopated, trying fallback"));
}

TEST_F (BarPatternGeneratorFixture, ResultLengthFollowsGridAndBarsAndAnUnknownModeGivesZeros)
{
    const auto row = hitsAt (16, { 0, 8, 10 });
    for (const auto mode : { Mode::Variation, Mode::Fill, Mode::Break })
    {
        // "rock" can supply a kick pattern and "none" nothing, so the lengths are checked for cut
        // bars as well as for generated ones.
        for (const auto& genre : { "rock", "none" })
        {
            // The length is the grid divided by the bar count: 16 / 4 = 4 here and 16 / 2 = 8
            // below.
            EXPECT_EQ (BarPatternGenerator::generateBar (genre, DrumCategory::Kick, row, 0, 16, mode, 4).size(), 4u);
            EXPECT_EQ (BarPatternGenerator::generateBar (genre, DrumCategory::Kick, row, 0, 16, mode, 2).size(), 8u);
            // A bar count of zero or less is taken as one bar, so the whole grid of 16 steps comes
            // back.
            EXPECT_EQ (BarPatternGenerator::generateBar (genre, DrumCategory::Snare, {}, 0, 16, mode, 0).size(), 16u);
            EXPECT_EQ (BarPatternGenerator::generateBar (genre, DrumCategory::Snare, row, 0, 16, mode, -3).size(), 16u);
            // No steps are left to fill with a grid of 0, nor with 3 / 4, which integer division
            // makes 0.
            EXPECT_TRUE (BarPatternGenerator::generateBar (genre, DrumCategory::Snare, row, 0, 0, mode, 4).empty());
            EXPECT_TRUE (BarPatternGenerator::generateBar (genre, DrumCategory::Snare, row, 0, 3, mode, 4).empty());
        }
    }
    // The value 3 is none of the modes. The bar keeps its length of four but stays silent, even
    // though "rock" has a kick pattern.
    EXPECT_EQ (BarPatternGenerator::generateBar ("rock", DrumCategory::Kick, row, 0, 16, (Mode) 3, 4), Steps (4, 0));
}

TEST_F (BarPatternGeneratorFixture, BarIndexOnlyLogs)
{
    // The indices 99 and -1 lie outside the four bars, and the busiest bar is still the one
    // returned.
    const auto row = hitsAt (16, { 0, 8, 10 });
    for (int barIndex : { 0, 3, 99, -1 })
        EXPECT_EQ (BarPatternGenerator::generateBar ("rock", DrumCategory::Kick, row, barIndex, 16, Mode::Fill, 4),
                   (Steps { 1, 0, 1, 0 }));
}

// The four bars hold 1, 2, 1 and 2 hits. The fill takes the second bar, the first one with two
// hits, and the break takes the first bar, the earliest with a single hit.
TEST_F (BarPatternGeneratorFixture, AmongBarsOfEqualHitsFillAndBreakTakeTheEarliest)
{
    // The context types lead both modes to syncopated, the type of "Ties_Kick".
    EXPECT_EQ (BarPatternGenerator::generateFillBar ("ties", DrumCategory::Kick, contextOf (RhythmicType::Foundation), 4, 16),
               (Steps { 1, 0, 1, 0 }));
    EXPECT_EQ (BarPatternGenerator::generateBreakBar ("ties", DrumCategory::Kick, contextOf (RhythmicType::Dense), 4, 16),
               (Steps { 0, 1, 0, 0 }));

    // A variation takes one of the four bars at random, and over many draws every one.
    const ScopedRandomSeed seed (3);
    // Comparing the whole set also catches a bar that is not in the pattern. With equal chances,
    // 100 draws miss a given bar with probability 0.75^100, far below one in a billion.
    std::set<Steps> bars;
    for (int i = 0; i < 100; ++i)
        bars.insert (BarPatternGenerator::generateVariationBar ("ties", DrumCategory::Kick,
                                                                contextOf (RhythmicType::Syncopated), 4, 16));
    EXPECT_EQ (bars, (std::set<Steps> { { 0, 1, 0, 0 }, { 1, 0, 1, 0 }, { 0, 0, 0, 1 }, { 1, 1, 0, 0 } }));
}

TEST_F (BarPatternGeneratorFixture, APatternShorterThanABarIsOneBarPaddedWithZeros)
{
    // "short" has only a dense 3-step kick: the grid filter and the foundation fallback miss, the type on any
    // grid finds it.
    const auto denseKickRow = hitsAt (16, { 0, 1, 2, 4, 5, 6, 8, 9 });
    // No seed is set: with a single bar to choose from, each draw must give the same result. The
    // three steps 1 1 0 gain one zero to fill a bar of four.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (BarPatternGenerator::generateBar ("short", DrumCategory::Kick, denseKickRow, 0, 16, Mode::Variation, 4),
                   (Steps { 1, 1, 0, 0 }));
}

TEST (BarPatternGenerator, ExtractBarSlicesAndGivesZerosPastTheEnd)
{
    const Steps pattern { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };
    EXPECT_EQ (BarPatternGenerator::extractBar (pattern, 0, 4), (Steps { 1, 2, 3, 4 }));
    // Bar 2 starts at step 2 * 4 = 8, where two steps remain. A partly covered bar comes back
    // short, without padding.
    EXPECT_EQ (BarPatternGenerator::extractBar (pattern, 2, 4), (Steps { 9, 10 }));
    // Bar 3 would start at step 12, past the ten steps, and gives a full bar of zeros instead of
    // an empty one.
    EXPECT_EQ (BarPatternGenerator::extractBar (pattern, 3, 4), Steps (4, 0));
    EXPECT_EQ (BarPatternGenerator::extractBar ({ 1, 0, 1 }, 0, 4), (Steps { 1, 0, 1 }));
    EXPECT_TRUE (BarPatternGenerator::extractBar (pattern, 0, 0).empty());
}

// One row of the type table: the type found in the drum row and the types then asked for. A
// variation has no column because it keeps the context type.
struct TargetCase
{
    RhythmicType context;
    // The "other" columns hold for the non-snare categories the test loops over.
    RhythmicType fillOther, fillSnare, breakOther, breakSnare;
};

class BarPatternGeneratorTargets : public ::testing::TestWithParam<TargetCase>
{
};

TEST_P (BarPatternGeneratorTargets, FillAndBreakAskForTheirTableType)
{
    const auto c = GetParam();
    for (const auto other : { DrumCategory::Kick, DrumCategory::HiHat, DrumCategory::Perc, DrumCategory::Clap })
    {
        EXPECT_EQ (BarPatternGenerator::targetTypeFor (Mode::Fill, c.context, other), c.fillOther);
        EXPECT_EQ (BarPatternGenerator::targetTypeFor (Mode::Break, c.context, other), c.breakOther);
    }
    EXPECT_EQ (BarPatternGenerator::targetTypeFor (Mode::Fill, c.context, DrumCategory::Snare), c.fillSnare);
    EXPECT_EQ (BarPatternGenerator::targetTypeFor (Mode::Break, c.context, DrumCategory::Snare), c.breakSnare);
    // Holds for the out-of-range type as well, which a variation passes through unchanged.
    EXPECT_EQ (BarPatternGenerator::targetTypeFor (Mode::Variation, c.context, DrumCategory::Snare), c.context);
}

using T = RhythmicType;
// The second row reads: a syncopated row asks for dense in a fill, and in a break for foundation,
// or backbeat on a snare. The value 42 matches none of the listed types and pins the default,
// dense for a fill and sparse for a break.
INSTANTIATE_TEST_SUITE_P (
    Types, BarPatternGeneratorTargets,
    ::testing::Values (TargetCase { T::Foundation, T::Syncopated, T::Syncopated, T::Sparse, T::Sparse },
                       TargetCase { T::Syncopated, T::Dense, T::Dense, T::Foundation, T::Backbeat },
                       TargetCase { T::Sparse, T::Foundation, T::Backbeat, T::Sparse, T::Sparse },
                       TargetCase { T::Dense, T::Dense, T::Rolling, T::Syncopated, T::Syncopated },
                       TargetCase { T::Backbeat, T::Syncopated, T::Syncopated, T::Sparse, T::Sparse },
                       TargetCase { T::Rolling, T::Rolling, T::Rolling, T::Syncopated, T::Syncopated },
                       TargetCase { T::Straight8th, T::Dense, T::Dense, T::Foundation, T::Backbeat },
                       TargetCase { T::Straight16th, T::Dense, T::Rolling, T::Syncopated, T::Syncopated },
                       TargetCase { T::Accent, T::Syncopated, T::Syncopated, T::Sparse, T::Sparse },
                       TargetCase { (T) 42, T::Dense, T::Dense, T::Sparse, T::Sparse }));

TEST_F (BarPatternGeneratorFixture, TheSourceIsAskedForTheTargetOfTheAnalysedRow)
{
    struct Case
    {
        DrumCategory category;
        Steps row;
        Mode mode;
        // The part of the source's log line that names the requested type.
        const char* asked;
    };
    // The first case joins both steps: ten hits of 16 analyse as dense, and a snare fill turns
    // dense into rolling. The empty rows use a variation because it keeps the type, so the
    // category's default shows up unchanged in the log.
    const Case cases[] = {
        { DrumCategory::Snare, { 1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1 }, Mode::Fill, "type=rolling" },   // dense
        { DrumCategory::HiHat, hitsAt (16, { 0, 2, 4, 6, 8, 10, 12, 14 }), Mode::Break, "type=foundation" },       // straight_8th
        { DrumCategory::Kick, hitsAt (16, { 0, 8, 10 }), Mode::Break, "type=sparse" },                              // foundation
        { DrumCategory::Snare, {}, Mode::Variation, "type=backbeat" },   // an empty row: the category's default type
        { DrumCategory::HiHat, {}, Mode::Variation, "type=straight_8th" },
        { DrumCategory::Perc, {}, Mode::Variation, "type=syncopated" },
        { DrumCategory::Tom, {}, Mode::Variation, "type=foundation" },
    };
    for (const auto& c : cases)
    {
        // A fresh capture for each case, so a line logged by an earlier one cannot satisfy the
        // check.
        test::LogCapture log;
        // The returned bar is ignored: "none" has no pattern, but the request is logged all the
        // same.
        BarPatternGenerator::generateBar ("none", c.category, c.row, 0, 16, c.mode, 4);
        EXPECT_TRUE (log.contains (juce::String ("[PatternSource] getRandomPattern: genre=none, category=")
                                   + juce::String ((int) c.category) + ", " + c.asked + ", grid=16, userProb=0.70"))
            << c.asked << "\n" << log.lines().joinIntoString ("\n");
    }
}

TEST_F (BarPatternGeneratorFixture, FallbacksWithoutASourcePattern)
{
    const ScopedRandomSeed seed (11);
    test::LogCapture log;
    for (int i = 0; i < 50; ++i)
    {
        const auto snareFill = BarPatternGenerator::generateFillBar ("none", DrumCategory::Snare, contextOf (T::Dense), 4, 16);
        // The first step is left out of the comparison; the other three must be hits in every
        // draw.
        EXPECT_EQ (Steps (snareFill.begin() + 1, snareFill.end()), (Steps { 1, 1, 1 }));
        // The bar length fixes the number of hits in a generated fill: 2 in 4 steps, 9 in 16, and
        // still one in a bar of a single step.
        EXPECT_EQ (hitCount (BarPatternGenerator::generateFillBar ("none", DrumCategory::Kick, contextOf (T::Dense), 4, 16)), 2);
        EXPECT_EQ (hitCount (BarPatternGenerator::generateFillBar ("none", DrumCategory::Kick, contextOf (T::Dense), 16, 16)), 9);
        EXPECT_EQ (hitCount (BarPatternGenerator::generateFillBar ("none", DrumCategory::Perc, contextOf (T::Dense), 1, 16)), 1);

        // Density sets the number of hits in a generated variation. Zero still gives one hit, 1.0
        // fills all 16 steps, and 0.3 * 16 = 4.8 is rounded down to 4.
        EXPECT_EQ (hitCount (BarPatternGenerator::generateVariationBar ("none", DrumCategory::Kick, contextOf (T::Sparse, 0.0f), 16, 16)), 1);
        EXPECT_EQ (BarPatternGenerator::generateVariationBar ("none", DrumCategory::Kick, contextOf (T::Dense, 1.0f), 16, 16), Steps (16, 1));
        EXPECT_EQ (hitCount (BarPatternGenerator::generateVariationBar ("none", DrumCategory::Kick, contextOf (T::Dense, 0.3f), 16, 16)), 4);
        EXPECT_TRUE (BarPatternGenerator::generateVariationBar ("none", DrumCategory::Kick, contextOf (T::Dense), 0, 16).empty());
    }
    EXPECT_TRUE (log.contains ("[BarPatternGenerator]   No pattern found, generating busy fill"));
    EXPECT_TRUE (log.contains ("[BarPatternGenerator]   No pattern found, generating based on density"));

    // A break is silence or a single hit, the hit in about seven of ten.
    int single = 0;
    for (int i = 0; i < 500; ++i)
    {
        const auto hits = hitCount (BarPatternGenerator::generateBreakBar ("none", DrumCategory::Kick, contextOf (T::Foundation), 16, 16));
        ASSERT_LE (hits, 1);
        // With hits at 0 or 1, the sum is the number of breaks that are not silent.
        single += hits;
    }
    EXPECT_NEAR (single, 350, 52); // binomial (500, 0.7): five deviations of 10.2
    EXPECT_TRUE (log.contains ("[BarPatternGenerator]   No pattern found, generating sparse break"));
    EXPECT_TRUE (BarPatternGenerator::generateBreakBar ("none", DrumCategory::Kick, contextOf (T::Foundation), 0, 16).empty());
}

TEST (BarPatternGenerator, ModeNamesAndDefaultTypes)
{
    EXPECT_EQ (BarPatternGenerator::modeName (Mode::Variation), "Variation");
    EXPECT_EQ (BarPatternGenerator::modeName (Mode::Fill), "Fill");
    EXPECT_EQ (BarPatternGenerator::modeName (Mode::Break), "Break");
    // The values 3 and -1 lie just outside the modes at either end and must give a name rather
    // than read out of range.
    EXPECT_EQ (BarPatternGenerator::modeName ((Mode) 3), "Unknown");
    EXPECT_EQ (BarPatternGenerator::modeName ((Mode) -1), "Unknown");

    // These are the types used for an empty row, as the source test above shows for snare, hi-hat,
    // perc and tom.
    EXPECT_EQ (BarPatternGenerator::defaultTypeForCategory (DrumCategory::Snare), T::Backbeat);
    EXPECT_EQ (BarPatternGenerator::defaultTypeForCategory (DrumCategory::HiHat), T::Straight8th);
    EXPECT_EQ (BarPatternGenerator::defaultTypeForCategory (DrumCategory::Perc), T::Syncopated);
    for (const auto c : { DrumCategory::Kick, DrumCategory::Tom, DrumCategory::Cymbal, DrumCategory::Clap, DrumCategory::Ride })
        EXPECT_EQ (BarPatternGenerator::defaultTypeForCategory (c), T::Foundation);
}

} // namespace
} // namespace tx5
