/*
 * Feeds hand-built step rows to PatternAnalyzer::analyze and checks the rhythmic type and the
 * measures it returns. A table of cases covers the classification by drum category, and separate
 * tests cover an empty row, the log text, runs of hits and the conversion between types and names.
 * Each analysis gets its row, grid size and category as arguments, so the order of the cases does
 * not matter. LogCapture objects are created ahead of the calls whose messages are checked.
 */
#include "sequencer/PatternAnalyzer.h"

#include "sequencer/SequencerTestSupport.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>

namespace tx5
{
namespace
{

const auto hitsAt = test::stepsWithHitsAt;

// Builds a row whose hits form one run from step 0, so the hit count and the longest run are the
// same number. The count must not exceed the length, because the writes are not bounds-checked.
std::vector<std::uint8_t> firstHits (int length, int count)
{
    // The round brackets matter: braces would make a vector of two elements, the length and a
    // zero.
    std::vector<std::uint8_t> steps ((size_t) length, 0);
    for (int i = 0; i < count; ++i)
        steps[(size_t) i] = 1;
    return steps;
}

// One row of the table. The three optional measures are compared just where a case gives a value,
// so an empty initialiser means "not checked" while 0.0f demands a ratio of zero.
struct AnalyzerCase
{
    const char* label;
    DrumCategory category;
    std::vector<std::uint8_t> steps;
    // Passed separately from steps because the two may differ: the "triplets on grid 16" case
    // pairs 12 steps with a grid of 16.
    int gridSize;
    RhythmicType expected;
    std::optional<float> density {};
    std::optional<float> offBeatRatio {};
    std::optional<float> backbeatRatio {};
};

// The grid size decides which steps are beats. Hits at 0, 3, 6 and 9 are all on the beat for grid
// 12, but for grid 16 just step 0 is, which gives 3 / 4 = 0.75 off the beat and turns Foundation
// into Syncopated.
TEST (PatternAnalyzerTest, ClassifiesEveryCategoryByItsRules)
{
    const auto K = DrumCategory::Kick, S = DrumCategory::Snare, H = DrumCategory::HiHat, P = DrumCategory::Perc;
    // The same hits can change type with the category: { 0, 4, 8, 12 } is Foundation for a kick
    // and Straight8th for a hat.
    const std::vector<AnalyzerCase> cases {
        { "all off", K, std::vector<std::uint8_t> (16, 0), 16, RhythmicType::Sparse, 0.0f, 0.0f, 0.0f },
        { "kick four on the floor", K, hitsAt (16, { 0, 4, 8, 12 }), 16, RhythmicType::Foundation, 0.25f, 0.0f },
        { "kick off the beat", K, hitsAt (16, { 0, 3, 6, 10, 14 }), 16, RhythmicType::Syncopated, {}, 0.8f },
        { "kick of seven hits", K, firstHits (16, 7), 16, RhythmicType::Dense, 0.4375f },
        { "kick of two hits", K, hitsAt (16, { 0, 8 }), 16, RhythmicType::Sparse },
        { "snare on the backbeat only", S, hitsAt (16, { 4, 12 }), 16, RhythmicType::Sparse, {}, {}, 1.0f },
        { "snare with a pickup", S, hitsAt (16, { 4, 12, 14 }), 16, RhythmicType::Backbeat, {}, {}, 1.0f },
        { "snare run of three", S, hitsAt (16, { 12, 13, 14 }), 16, RhythmicType::Rolling },
        { "snare between the beats", S, hitsAt (16, { 2, 6, 10 }), 16, RhythmicType::Syncopated, {}, 1.0f, 0.0f },
        { "hat eighths", H, hitsAt (16, { 0, 2, 4, 6, 8, 10, 12, 14 }), 16, RhythmicType::Straight8th, 0.5f },
        { "hat fifteen", H, firstHits (16, 15), 16, RhythmicType::Straight16th },
        { "hat sixteen", H, firstHits (16, 16), 16, RhythmicType::Straight16th },
        { "hat quarters", H, hitsAt (16, { 0, 4, 8, 12 }), 16, RhythmicType::Straight8th, {}, 0.0f },
        { "hat quarters off the beat", H, hitsAt (16, { 1, 5, 9, 13 }), 16, RhythmicType::Syncopated, {}, 1.0f },
        { "hat of twelve", H, firstHits (16, 12), 16, RhythmicType::Syncopated },
        { "perc off the beat", P, hitsAt (16, { 1, 5, 9 }), 16, RhythmicType::Accent, {}, 1.0f },
        // 3 / 5 is 0.6 in single precision, which is not above 0.6.
        { "perc five hits two on the beat", P, hitsAt (16, { 0, 1, 4, 6, 10 }), 16, RhythmicType::Syncopated, {}, 0.6f },
        { "clap follows the perc rules", DrumCategory::Clap, hitsAt (16, { 1, 5, 9 }), 16, RhythmicType::Accent },
        // Grid 64 takes the beats of 16: the later bars are all off the beat.
        { "four bars on grid 64", K, hitsAt (64, { 0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60 }), 64,
          RhythmicType::Syncopated, 0.25f, 0.75f },
        // A triplet bar on the positions of 16: 12 lies past its end.
        { "triplets on grid 16", K, hitsAt (12, { 0, 3, 6, 9 }), 16, RhythmicType::Syncopated, {}, 0.75f },
        { "triplets on grid 12", K, hitsAt (12, { 0, 3, 6, 9 }), 12, RhythmicType::Foundation, {}, 0.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        // Adds the case's label to a failure, as the assertions below share the same lines for the
        // whole table.
        SCOPED_TRACE (c.label);
        const auto r = PatternAnalyzer::analyze (c.steps, c.gridSize, c.category);
        EXPECT_EQ (r.rhythmicType, c.expected) << rhythmicTypeToString (r.rhythmicType);
        if (c.density)
        {
            EXPECT_FLOAT_EQ (r.density, *c.density);
        }
        if (c.offBeatRatio)
        {
            EXPECT_FLOAT_EQ (r.offBeatRatio, *c.offBeatRatio);
        }
        // This ratio is the share of backbeats that are hit, not the share of hits that lie on
        // one: a snare at 4, 12 and 14 still expects 1.0, where the share of hits would be 2 / 3.
        if (c.backbeatRatio)
        {
            EXPECT_FLOAT_EQ (r.backbeatRatio, *c.backbeatRatio);
        }
    }
}

// The zeros are compared exactly, since with no steps any division by the step or hit count must
// be avoided; a NaN would fail here.
TEST (PatternAnalyzerTest, EmptyPatternIsSparseWithEveryMeasureZero)
{
    test::LogCapture log;
    const auto r = PatternAnalyzer::analyze ({}, 16, DrumCategory::Snare);
    EXPECT_EQ (r.rhythmicType, RhythmicType::Sparse);
    EXPECT_EQ (r.hits, 0);
    EXPECT_EQ (r.density, 0.0f);
    EXPECT_FALSE (r.startsOnDownbeat);
    EXPECT_EQ (r.maxConsecutive, 0);
    EXPECT_EQ (r.backbeatRatio, 0.0f);
    EXPECT_TRUE (log.contains ("[PatternAnalyzer]   Empty pattern, returning defaults"));
}

// Three hits in 16 steps give 3 / 16 = 0.1875, logged as 0.19, and the hit at 10 is the one of
// three off the beat, logged as 0.33.
TEST (PatternAnalyzerTest, RockBeatMeasures)
{
    test::LogCapture log;
    const auto kick = PatternAnalyzer::analyze (hitsAt (16, { 0, 8, 10 }), 16, DrumCategory::Kick);
    EXPECT_EQ (kick.rhythmicType, RhythmicType::Foundation);
    EXPECT_FLOAT_EQ (kick.density, 0.1875f);
    EXPECT_FLOAT_EQ (kick.offBeatRatio, 1.0f / 3.0f);
    EXPECT_TRUE (kick.startsOnDownbeat);
    EXPECT_EQ (kick.hits, 3);
    EXPECT_TRUE (log.contains ("[PatternAnalyzer]   Result: density=0.19 hits=3 offBeatRatio=0.33 type=foundation"));

    const auto snare = PatternAnalyzer::analyze (hitsAt (16, { 4, 12 }), 16, DrumCategory::Snare);
    EXPECT_EQ (snare.rhythmicType, RhythmicType::Sparse);
    EXPECT_FALSE (snare.startsOnDownbeat);

    const auto hat = PatternAnalyzer::analyze (hitsAt (16, { 0, 2, 4, 6, 8, 10, 12, 14 }), 16, DrumCategory::HiHat);
    EXPECT_EQ (hat.rhythmicType, RhythmicType::Straight8th);
    // Eight hits, but each is followed by a rest, so the longest run is 1.
    EXPECT_EQ (hat.maxConsecutive, 1);
}

// Steps 14, 15, 0 and 1 would be a run of four if the row were treated as a loop; the expected 2
// shows it is not. The value 127 adds one hit, not 127.
TEST (PatternAnalyzerTest, NonZeroValuesCountAsHitsAndRunsDoNotWrap)
{
    auto steps = hitsAt (16, { 0, 1, 14, 15 });
    steps[1] = 127;
    const auto r = PatternAnalyzer::analyze (steps, 16, DrumCategory::Tom);
    EXPECT_EQ (r.hits, 4);
    EXPECT_EQ (r.maxConsecutive, 2);
}

// The names stand in the order of the enumerators' values, so the index serves as both. Inserting
// or moving an enumerator means changing this list. Values outside 0 to 8 give "foundation", and
// names that do not match exactly, including by case, give Foundation.
TEST (PatternAnalyzerTest, TypeNamesConvertBothWays)
{
    const char* names[] = { "foundation", "syncopated", "sparse", "dense", "backbeat",
                            "rolling", "straight_8th", "straight_16th", "accent" };
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ (rhythmicTypeToString ((RhythmicType) i), names[i]);
        EXPECT_EQ (rhythmicTypeFromString (names[i]), (RhythmicType) i);
    }
    EXPECT_EQ (rhythmicTypeToString ((RhythmicType) 9), "foundation");
    EXPECT_EQ (rhythmicTypeToString ((RhythmicType) -1), "foundation");
    EXPECT_EQ (rhythmicTypeFromString ("Sparse"), RhythmicType::Foundation);
    EXPECT_EQ (rhythmicTypeFromString (""), RhythmicType::Foundation);
}

} // namespace
} // namespace tx5
