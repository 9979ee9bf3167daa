/*
 * Checks the rules that lay a drum pattern over a sequencer row, pick the pattern and category for
 * a channel name, shorten panel texts and find the bar under a point. The calls return plain
 * values, so the tests need neither a component nor a message loop. In the tiling tests a pattern
 * is built from a list of steps, stretched or cut by tile, and read back as hit positions or roll
 * records. Nothing is shared between tests, but inside some of them later checks depend on earlier
 * changes to the same set or geometry.
 */
#include "sequencer/SequencerPatternRules.h"

#include "sequencer/SequencerTestSupport.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

using namespace SequencerPatternRules;
using test::stepsWithHitsAt;

// Lists the indices of non-zero cells. A cell holding 127 and one holding 1 look the same here, so
// a check on the stored value has to read the cell itself.
std::vector<int> hitsOf (const std::vector<std::uint8_t>& cells)
{
    std::vector<int> hits;
    for (size_t i = 0; i < cells.size(); ++i)
        if (cells[i] != 0)
            hits.push_back ((int) i);
    return hits;
}

RhythmicPattern patternOf (std::vector<std::uint8_t> steps)
{
    RhythmicPattern pattern;
    pattern.steps = std::move (steps);
    return pattern;
}

TEST (PatternTiling, ShortPatternsRepeatLongOnesAreCutAndStoredValuesBecomeOne)
{
    auto sixteen = patternOf (stepsWithHitsAt (16, { 0, 8, 10 }));
    sixteen.steps[8] = 127;
    // The second copy starts at step 16, so hits 0, 8 and 10 come back as 16, 24 and 26.
    EXPECT_EQ (hitsOf (tile (sixteen, 32).cells), (std::vector<int> { 0, 8, 10, 16, 24, 26 }));
    EXPECT_EQ (tile (sixteen, 32).cells[8], 1);

    const auto thirtyTwo = patternOf (stepsWithHitsAt (32, { 0, 4, 20 }));
    EXPECT_EQ (hitsOf (tile (thirtyTwo, 16).cells), (std::vector<int> { 0, 4 }));

    const auto twelve = patternOf (stepsWithHitsAt (12, { 0, 6 }));
    // A length that does not divide the row is cut mid-copy: the second copy starts at 12, and its
    // other hit, at 12 + 6 = 18, falls past the 16 cells.
    EXPECT_EQ (hitsOf (tile (twelve, 16).cells), (std::vector<int> { 0, 6, 12 }));

    // A pattern without steps still gives a row of the full requested length, all zero.
    EXPECT_EQ (tile (RhythmicPattern(), 16).cells, std::vector<std::uint8_t> (16, 0));
}

TEST (PatternTiling, RollsTakeThePatternLengthAndEveryOtherRecordIsTheDefault)
{
    auto pattern = patternOf (stepsWithHitsAt (16, { 0, 3, 5, 7, 9 }));
    // The roll list is shorter than the 16 steps on purpose, so that a hit can exist without a
    // record to go with it.
    pattern.rollData.assign (8, StepData());
    pattern.rollData[3].rollStyle = 2;
    pattern.rollData[3].rollCount = 3;
    pattern.rollData[3].velocity = 0.5f;
    pattern.rollData[3].sourceStepCount = 64;
    pattern.rollData[5].rollCount = 4; // a count alone counts here, unlike the grid's own test
    pattern.rollData[7].rollStyle = 1; // so does a style alone
    pattern.rollData[0].velocity = 0.2f; // no roll: not copied
    // Step 9 lies past the roll list.

    const auto row = tile (pattern, 32);
    // Steps 3, 5 and 7 count as rolls, and 32 cells hold the 16-step pattern twice: 3 x 2 = 6.
    EXPECT_EQ (row.rolls, 6);
    for (const int step : { 3, 19 })
    {
        const auto& record = row.records[(size_t) step];
        EXPECT_TRUE (record.active);
        EXPECT_EQ (record.rollStyle, 2);
        EXPECT_EQ (record.rollCount, 3);
        EXPECT_FLOAT_EQ (record.velocity, 0.5f);
        // The 64 stored in the source record is replaced by the length of the pattern that was
        // tiled.
        EXPECT_EQ (record.sourceStepCount, 16);
    }
    EXPECT_EQ (row.records[5].rollCount, 4);
    EXPECT_EQ (row.records[7].rollStyle, 1);
    // Steps 0 and 16 have a record with velocity 0.2 but no roll, 9 and 25 have a hit but no
    // record, and 4 has no hit. All of them must read as inactive with velocity 1.
    for (const int plain : { 0, 9, 16, 25, 4 })
    {
        EXPECT_FALSE (row.records[(size_t) plain].active) << plain;
        EXPECT_FLOAT_EQ (row.records[(size_t) plain].velocity, 1.0f) << plain;
    }
}

TEST (PatternTiling, SourceStepCountKeepsTheLowEightBitsOfTheLength)
{
    auto pattern = patternOf (std::vector<std::uint8_t> (260, 0));
    pattern.steps[1] = 1;
    pattern.rollData.assign (2, StepData());
    pattern.rollData[1].rollCount = 2;
    EXPECT_EQ (tile (pattern, 4).records[1].sourceStepCount, 4); // 260 mod 256
}

TEST (PatternSetRules, BarsForTheSetsStepCount)
{
    // Steps are divided by 16 and rounded up, then kept within 1 to 4: 17 gives 2, 0 is raised to
    // 1, and 128 would be 8 but stops at 4.
    const std::pair<int, int> cases[] = { { 0, 1 }, { 12, 1 }, { 16, 1 }, { 17, 2 }, { 24, 2 }, { 32, 2 },
                                          { 48, 3 }, { 64, 4 }, { 128, 4 } };
    for (const auto& [steps, bars] : cases)
        EXPECT_EQ (barsForSteps (steps), bars) << steps;
}

TEST (PatternSetRules, SubcategoriesMatchNamesEitherWayIgnoringCase)
{
    PatternSet set;
    set.subcategoryPatterns["kick"].name = "kick";
    set.subcategoryPatterns["Open Hat"].name = "Open Hat";

    // The channel name may contain the key, as "Kick 2" contains "kick", or the key may contain
    // the name, as "Open Hat" contains "Hat".
    EXPECT_EQ (subcategoryFor (set, "Kick 2")->name, "kick");
    EXPECT_EQ (subcategoryFor (set, "Hat")->name, "Open Hat");
    EXPECT_EQ (subcategoryFor (set, "Snare"), nullptr);
    EXPECT_EQ (subcategoryFor (set, {}), nullptr);

    set.subcategoryPatterns["Kick 2"].name = "Kick 2";
    EXPECT_EQ (subcategoryFor (set, "kick 2")->name, "Kick 2") << "its own key before one it contains";
    EXPECT_EQ (subcategoryFor (set, "Kick")->name, "kick") << "and before one that contains it";

    set.subcategoryPatterns[""].name = "any";
    EXPECT_EQ (subcategoryFor (set, "Snare")->name, "any");
    EXPECT_EQ (subcategoryFor (set, "Kick 2")->name, "any") << "the empty key comes first";
}

TEST (PatternSetRules, ChannelNamesMapToCategoriesByTheFirstMatchingWord)
{
    // The order of the words decides when several match: "kick snare" is a kick. Names that match
    // nothing, the empty one included, end up as percussion.
    const std::pair<const char*, DrumCategory> cases[] = {
        { "Kick", DrumCategory::Kick },      { "808 Bass", DrumCategory::Kick },  { "BD low", DrumCategory::Kick },
        { "Snare Top", DrumCategory::Snare }, { "SD", DrumCategory::Snare },      { "Open Hat", DrumCategory::HiHat },
        { "HH", DrumCategory::HiHat },       { "Conga Loop", DrumCategory::Perc }, { "Shaker", DrumCategory::Perc },
        { "Tom", DrumCategory::Perc },       { "kick snare", DrumCategory::Kick }, { "", DrumCategory::Perc },
    };
    for (const auto& [name, category] : cases)
        EXPECT_EQ (categoryForChannelName (name), category) << name;
}

TEST (PatternSetRules, GeneralMidiNotesOfNewRows)
{
    const std::pair<DrumCategory, int> cases[] = {
        { DrumCategory::Kick, 36 },   { DrumCategory::Snare, 38 }, { DrumCategory::HiHat, 42 },
        { DrumCategory::Tom, 50 },    { DrumCategory::Cymbal, 49 }, { DrumCategory::Perc, 54 },
        { DrumCategory::Other, 75 },  { DrumCategory::Ride, 51 },  { DrumCategory::Clap, 39 },
        { DrumCategory::Custom, 0 },  { DrumCategory::Discard, 0 },
    };
    for (const auto& [category, note] : cases)
        EXPECT_EQ (generalMidiNote (category), note) << (int) category;
}

TEST (PanelSummaries, GenreAndTempoTexts)
{
    EXPECT_EQ (genreSummary ({}), "None");
    EXPECT_EQ (genreSummary ("rock"), "rock");
    EXPECT_EQ (genreSummary ("progrock"), "progrock") << "8 characters stay whole";
    // From 9 characters on, the first 7 are kept and three dots follow.
    EXPECT_EQ (genreSummary ("prog_rock"), "prog_ro...");
    EXPECT_EQ (genreSummary ("progressive_dub"), "progres...");
    EXPECT_EQ (tempoSummary (120.0), "120 BPM");
    // The fraction is dropped, not rounded.
    EXPECT_EQ (tempoSummary (127.9), "127 BPM");
}

// One lookup: bars is written into the shared geometry before the point is tested. Expected
// indices count from 0, and -1 means no bar.
struct BarCase
{
    const char* label;
    int bars;
    juce::Point<int> point;
    int expected;
};

TEST (HoveredBar, BarsSitTwoPerLineAndEverythingElseIsNone)
{
    // Grid of 4 rows from y = 50, 400 px wide from x = 120: two bars of 200 px per line of 88 px.
    BarGeometry geometry;
    geometry.width = 640;
    geometry.gridWidth = 400;
    geometry.gridTop = 50;
    geometry.rows = 4;

    // For (400, 150) with four bars, the line is (150 - 50) / 88 = 1 and the column (400 - 120) /
    // 200 = 1, so the bar is 1 x 2 + 1 = 3. With three bars the same point gives 2, the only bar
    // on that line. Above the grid, -50 / 88 truncates to 0 but -90 / 88 gives -1.
    const BarCase cases[] = {
        { "one bar, anywhere across", 1, { 500, 60 }, 0 },
        { "two bars, left", 2, { 200, 60 }, 0 },
        { "two bars, right", 2, { 400, 60 }, 1 },
        { "three bars, second line", 3, { 400, 150 }, 2 },
        { "four bars, second line right", 4, { 400, 150 }, 3 },
        { "within a block above the grid truncates to line 0", 2, { 400, 0 }, 1 },
        { "label column", 2, { 100, 60 }, -1 },
        { "past the width", 2, { 641, 60 }, -1 },
        { "below every line", 2, { 200, 150 }, -1 },
        { "more than a block above", 2, { 200, -40 }, -1 },
    };
    for (const auto& c : cases)
    {
        geometry.bars = c.bars;
        EXPECT_EQ (barAt (geometry, c.point), c.expected) << c.label;
    }

    // Each zero is put back before the next one is tried, so a result of -1 can come from that
    // value alone.
    geometry.rows = 0;
    EXPECT_EQ (barAt (geometry, { 200, 60 }), -1) << "no rows";
    geometry.rows = 4;
    geometry.gridWidth = 0;
    EXPECT_EQ (barAt (geometry, { 200, 60 }), -1) << "no grid width";
    geometry.gridWidth = 400;
    geometry.scrollOffset = 88;
    geometry.bars = 4;
    EXPECT_EQ (barAt (geometry, { 200, 60 }), 2) << "scrolled to the second line";
}

} // namespace
} // namespace tx5
