/*
 * Checks how PatternSet finds its step count among the category and sub-category patterns it
 * holds, and that copying a set copies the steps too. The first test changes its maps one entry at
 * a time, so each expected count depends on the edits before it.
 */
#include "sequencer/PatternSet.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

// With 0 steps the pattern exists in the map but is empty, the case that getStepCount must pass
// over; the guard keeps steps[0] from being written then.
RhythmicPattern patternOf (int steps)
{
    RhythmicPattern p;
    p.steps.assign ((size_t) steps, 0);
    if (steps > 0)
        p.steps[0] = 1;
    p.gridType = steps;
    return p;
}

TEST (PatternSet, StepCountComesFromTheFirstPatternWithSteps)
{
    PatternSet set;
    EXPECT_EQ (set.gridSize, 16);
    EXPECT_FALSE (set.isUserPattern);
    EXPECT_EQ (set.getStepCount(), 16); // no steps anywhere

    set.categoryPatterns[DrumCategory::Snare] = patternOf (32);
    EXPECT_EQ (set.getStepCount(), 32); // not the set's gridSize of 16

    // Lowest category first, and empty patterns are passed over.
    set.categoryPatterns[DrumCategory::HiHat] = patternOf (12);
    // The empty kick comes first in the map, so a lookup that stopped at the first entry would
    // miss the snare's 32.
    set.categoryPatterns[DrumCategory::Kick] = patternOf (0);
    EXPECT_EQ (set.getStepCount(), 32);
    set.categoryPatterns.erase (DrumCategory::Snare);
    EXPECT_EQ (set.getStepCount(), 12);

    // With no category steps, the first sub-category in name order that has steps.
    PatternSet subOnly;
    subOnly.categoryPatterns[DrumCategory::Kick] = patternOf (0);
    subOnly.subcategoryPatterns["Shaker"] = { DrumCategory::Perc, "Shaker", patternOf (24) };
    subOnly.subcategoryPatterns["Bongo"] = { DrumCategory::Perc, "Bongo", patternOf (0) };
    subOnly.subcategoryPatterns["Cowbell"] = { DrumCategory::Perc, "Cowbell", patternOf (48) };
    // Bongo comes first but is empty, so Cowbell's 48 wins over Shaker's 24, although Shaker was
    // inserted earlier.
    EXPECT_EQ (subOnly.getStepCount(), 48);
    subOnly.subcategoryPatterns.erase ("Cowbell");
    EXPECT_EQ (subOnly.getStepCount(), 24);

    const SubcategoryPattern defaults;
    EXPECT_EQ (defaults.category, DrumCategory::Perc);
}

TEST (PatternSet, CopiesAreDeep)
{
    PatternSet a;
    a.categoryPatterns[DrumCategory::Kick] = patternOf (16);
    auto b = a;
    b.categoryPatterns[DrumCategory::Kick].steps[0] = 0;
    EXPECT_EQ (a.categoryPatterns[DrumCategory::Kick].steps[0], 1);
}

} // namespace
} // namespace tx5
