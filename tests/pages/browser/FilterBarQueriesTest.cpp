/*
 * Checks the calculations behind the filter bar as plain functions, with no page or component
 * involved. They cover the mapping between frequency and axis position, the matching and grouping
 * of sample colours, the span of a drag, and the two rules that decide whether a selection or a
 * range filters. Most tests walk a table of cases, while the queries share one small set of
 * entries. The parts build on each other: entries are placed by the axis mapping, and the range
 * rule relies on the axis giving its end frequencies back exactly.
 */
#include "analysis/classify/DrumAnalyzer.h"
#include "pages/browser/FilterBarQueries.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tx5
{
namespace
{

using namespace filterbar;

// The position is derived from the frequency, so the two cannot disagree in a test entry.
FilterBarEntry entry (float hz, juce::uint32 argb, int subType = 24, bool loop = false, int mlCategory = 7)
{
    FilterBarEntry e;
    e.frequencyHz = hz;
    e.colour = juce::Colour (argb);
    e.subType = subType;
    e.position = axisPosition (hz);
    e.isLoop = loop;
    e.mlCategory = mlCategory;
    // Category 7 stands for no category here, so an entry made with the default carries the number
    // 7 but has its flag off.
    e.hasMLCategory = mlCategory != 7;
    return e;
}

struct AxisCase
{
    float hz;
    float position;
};

TEST (FilterBarAxis, LogarithmicFromTwentyHertzToTwentyKilohertz)
{
    // The axis spans three decades, so a position is log10 (hz / 20) / 3: 200 Hz gives 1/3, and
    // 632.46 Hz, which is 20 times 10 to the power 1.5, gives 0.5. Values outside are held at the
    // ends, including 0 Hz, which has no finite logarithm.
    const AxisCase cases[] = { { 20.0f, 0.0f },       { 632.46f, 0.5f },   { 20000.0f, 1.0f },  { 15.0f, 0.0f },
                               { 0.0f, 0.0f },        { 200.0f, 1.0f / 3 }, { 2000.0f, 2.0f / 3 }, { 22050.0f, 1.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR (axisPosition (c.hz), c.position, 1.0e-5f) << c.hz;

    // The ends come back exactly, so a drag over the whole axis is no range.
    EXPECT_EQ (axisFrequency (0.0f), 20.0f);
    EXPECT_EQ (axisFrequency (1.0f), 20000.0f);
    EXPECT_NEAR (axisFrequency (0.5f), 632.46f, 0.01f);
    // The tolerance grows with the frequency, because a small error in position becomes a factor
    // in Hz: 440 Hz may be off by 0.0044 Hz.
    for (const auto hz : { 31.0f, 440.0f, 5000.0f })
        EXPECT_NEAR (axisFrequency (axisPosition (hz)), hz, hz * 1.0e-5f);
}

struct BandCase
{
    float hz;
    DrumType type;
};

TEST (FilterBarAxis, ATransparentColourTakesTheColourOfItsBandAndAnEdgeBelongsAbove)
{
    // The pairs 79.9 and 80, 249.9 and 250, and 7999 and 8000 sit on both sides of an edge. The
    // lowest band also takes 0 Hz.
    const BandCase cases[] = { { 79.9f, DrumType::Sub808 },      { 80.0f, DrumType::Kick },        { 100.0f, DrumType::Kick },
                               { 249.9f, DrumType::Kick },       { 250.0f, DrumType::Snare },      { 400.0f, DrumType::Clap },
                               { 800.0f, DrumType::Tom },        { 1500.0f, DrumType::CongaBongo }, { 3000.0f, DrumType::HHClosed },
                               { 7999.0f, DrumType::HHClosed },  { 8000.0f, DrumType::Crash },     { 0.0f, DrumType::Sub808 } };
    for (const auto& c : cases)
        EXPECT_EQ (colourForFrequency (c.hz), DrumAnalyzer::getTypeColour (c.type)) << c.hz;
}

struct MatchCase
{
    juce::uint32 argb;
    bool matches;
};

TEST (FilterBarQueries, AColourMatchesWithinOnePerComponentWhateverItsAlpha)
{
    const auto target = juce::Colour (0xff804020);
    // Each component is compared by itself: 7f4121 is one off in all three and matches, while
    // 804022 is two off in blue alone and does not. A zero alpha changes nothing.
    const MatchCase cases[] = { { 0xff804020, true },  { 0xff814020, true },  { 0xff803f20, true }, { 0xff7f4121, true },
                                { 0x00804020, true },  { 0xff804022, false }, { 0xff824020, false }, { 0xff000000, false } };
    for (const auto& c : cases)
        EXPECT_EQ (coloursMatch (juce::Colour (c.argb), target), c.matches) << juce::String::toHexString (c.argb);
    EXPECT_TRUE (coloursMatch (juce::Colour (0xff000000), juce::Colour (0xff010101)));
}

// The keys are sample indices. Several entries sit on a border on purpose: 6 lies exactly at the
// top of the axis, 7 lies below its start, and 5 shares colour and sub type with 4 but has no
// category. Each test gets a fresh copy, so it may change the map.
class FilterBarSamples : public ::testing::Test
{
protected:
    // Kicks in two colours one apart, a snare, a loop in the kick colour, hats with and without a category.
    FilterBarEntries entries_ { { 0, entry (60.0f, 0xffff0066, 0, false, 0) },     { 1, entry (80.0f, 0xffff0067, 0, false, 0) },
                                { 2, entry (250.0f, 0xff00ffff, 4, false, 1) },    { 3, entry (120.0f, 0xffff0066, 22, true, 0) },
                                { 4, entry (9000.0f, 0xff00ff66, 15, false, 2) },  { 5, entry (9500.0f, 0xff00ff66, 15) },
                                { 6, entry (20000.0f, 0xffb464dc, 23, false, 6) }, { 7, entry (15.0f, 0xffff0000, 1, false, 10) } };
};

TEST_F (FilterBarSamples, EachQuerySelectsItsIndices)
{
    // Both ends belong to the range: samples 0 and 2 lie exactly at 60 and 250 Hz.
    EXPECT_EQ (samplesInRange (entries_, 60.0f, 250.0f), (std::set<int> { 0, 1, 2, 3 }));
    EXPECT_EQ (samplesInRange (entries_, 20.0f, 20000.0f), (std::set<int> { 0, 1, 2, 3, 4, 5, 6 })); // 15 Hz lies below
    EXPECT_TRUE (samplesInRange (entries_, 300.0f, 400.0f).empty());

    // By colour: one apart filters together, loops included.
    EXPECT_EQ (samplesOfColour (entries_, juce::Colour (0xffff0066)), (std::set<int> { 0, 1, 3 }));
    // By ML category: never a loop, never an entry without one.
    EXPECT_EQ (samplesOfMLCategory (entries_, 0), (std::set<int> { 0, 1 }));
    EXPECT_EQ (samplesOfMLCategory (entries_, 2), (std::set<int> { 4 }));
    // Entry 5 carries the number 7, yet asking for 7 finds nothing, because an entry needs its
    // category flag to match.
    EXPECT_EQ (samplesOfMLCategory (entries_, 7), std::set<int>());
    // By custom colour: exact ARGB, no loop.
    EXPECT_EQ (samplesOfCustomColour (entries_, juce::Colour (0xffff0066)), (std::set<int> { 0 }));
    // Excluded colours: exact ARGB, loops included.
    EXPECT_EQ (samplesOfColours (entries_, { 0xffff0066, 0xff00ff66 }), (std::set<int> { 0, 3, 4, 5 }));
    EXPECT_TRUE (samplesOfColours (entries_, {}).empty());
}

TEST_F (FilterBarSamples, ColourGroupsAreExactAndOrderedByTheirMeanFrequency)
{
    const auto groups = groupByColour (entries_);
    // Stops the test before the fixed positions below index a list that is too short.
    ASSERT_EQ (groups.size(), 6u);
    const juce::uint32 order[] = { 0xffff0000, 0xffff0067, 0xffff0066, 0xff00ffff, 0xff00ff66, 0xffb464dc };
    for (size_t k = 0; k < groups.size(); ++k)
        EXPECT_EQ (groups[k].colour.getARGB(), order[k]) << k;

    const auto& kicks = groups[2]; // its first entry is a kick, so the loop in its colour does not name it
    EXPECT_EQ (kicks.name, "Kick");
    // The loop counts towards both figures: 60 and 120 Hz give a mean of 90. That puts this group
    // after the single kick at 80 Hz; without the loop its mean would be 60 and it would come
    // first of the two.
    EXPECT_EQ (kicks.count, 2);
    EXPECT_DOUBLE_EQ (kicks.meanHz, 90.0);
    EXPECT_EQ (groups[4].name, "HH Closed");
    EXPECT_DOUBLE_EQ (groups[4].meanHz, 9250.0);
    EXPECT_EQ (groups[5].name, "808");
    EXPECT_EQ (groups[0].name, "808/Sub");

    // A colour present only in loops still forms a group.
    FilterBarEntries loops { { 0, entry (300.0f, 0xffffffff, 22, true) } };
    ASSERT_EQ (groupByColour (loops).size(), 1u);
    EXPECT_EQ (groupByColour (loops)[0].name, "Loop");
}

TEST_F (FilterBarSamples, CategoryCountsLeaveOutLoopsOtherNoneAndCustom)
{
    // Adds the custom category 8, next to 6 and 7 which the fixture already holds. None of the
    // three gets a key in the result, and category 0 counts samples 0 and 1 but not the loop 3.
    entries_[8] = entry (500.0f, 0xffcd853f, 24, false, 8);
    const auto counts = countMLCategories (entries_);
    EXPECT_EQ (counts, (std::map<int, int> { { 0, 2 }, { 1, 1 }, { 2, 1 }, { 10, 1 } }));
}

struct SpanCase
{
    float start, end;
    float lo, hi;
};

TEST (FilterBarDrag, ASpanIsOrderedAndWidenedToOneHundredthOfTheAxis)
{
    // A span under 0.01 is widened around its middle: 0.5 to 0.503 has its middle at 0.5015 and
    // becomes 0.4965 to 0.5065. One of 0.01 stays as it is. The span itself may leave the axis, as
    // -0.005 shows; the limit is applied when it is turned into Hz.
    const SpanCase cases[] = { { 0.2f, 0.6f, 0.2f, 0.6f },      { 0.6f, 0.2f, 0.2f, 0.6f },   { 0.5f, 0.5f, 0.495f, 0.505f },
                               { 0.5f, 0.503f, 0.4965f, 0.5065f }, { 0.0f, 0.0f, -0.005f, 0.005f }, { -0.05f, 1.05f, -0.05f, 1.05f },
                               { 0.3f, 0.31f, 0.3f, 0.31f } };
    for (const auto& c : cases)
    {
        const auto span = dragSpan (c.start, c.end);
        EXPECT_NEAR (span.lo, c.lo, 1.0e-6f) << c.start << " " << c.end;
        EXPECT_NEAR (span.hi, c.hi, 1.0e-6f) << c.start << " " << c.end;
    }

    // Past either end the range stops at the axis; a narrow drag is about +-3.5 % in frequency.
    EXPECT_EQ (spanMinHz (dragSpan (-0.05f, 1.05f)), 20.0f);
    EXPECT_EQ (spanMaxHz (dragSpan (-0.05f, 1.05f)), 20000.0f);
    const auto narrow = dragSpan (0.5f, 0.5f);
    // Half the least width is 0.005 of three decades, which is 0.015 of a decade, or a factor of
    // about 1.035.
    EXPECT_NEAR (spanMaxHz (narrow) / 632.46f, std::pow (10.0f, 0.015f), 1.0e-3f);
    EXPECT_NEAR (spanMinHz (narrow) / 632.46f, std::pow (10.0f, -0.015f), 1.0e-3f);
}

struct RuleCase
{
    int matches;
    int files;
    bool filters;
};

TEST (FilterBarPageRule, ASelectionFiltersUnlessItIsEmptyOrCoversEveryFile)
{
    // Covering means at least as many matches as files, so 12 of 10 does not filter either. With
    // no files there is nothing to filter.
    const RuleCase cases[] = { { 0, 10, false }, { 10, 10, false }, { 9, 10, true }, { 1, 10, true }, { 0, 0, false }, { 12, 10, false } };
    for (const auto& c : cases)
        EXPECT_EQ (selectionFilters (c.matches, c.files), c.filters) << c.matches << " of " << c.files;
}

TEST (FilterBarPageRule, ARangeNarrowerThanTheAxisAlwaysFilters)
{
    EXPECT_FALSE (rangeFilters (20.0f, 20000.0f));
    // Holds only because the axis returns 20 and 20000 exactly: the rule has little or no
    // tolerance, and 20.01 Hz already counts as narrower.
    EXPECT_FALSE (rangeFilters (axisFrequency (0.0f), axisFrequency (1.0f)));
    EXPECT_TRUE (rangeFilters (20.01f, 20000.0f));
    EXPECT_TRUE (rangeFilters (20.0f, 19999.0f));
    EXPECT_TRUE (rangeFilters (600.0f, 660.0f));
}

} // namespace
} // namespace tx5
