/*
 * Loads the pattern library from the source tree and checks that the sequencer can generate from
 * it. It walks genre, category and pattern, checks the arrays of a pattern against each other, and
 * collects the grids and sizes of the pattern groups on the way. The group rules are checked after
 * the categories of a genre, the totals after the last genre.
 */
#include "sequencer/RhythmicPatternDatabase.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace tx5
{
namespace
{

const juce::File shippedFile = juce::File (TX5_SOURCE_DIR).getChildFile ("data/patterns_with_rolls.json");

TEST (ShippedPatterns, EveryGenreGeneratesEveryRowFromGroupsOfOneGrid)
{
    RhythmicPatternDatabase db;
    test::LogCapture log;
    // An ASSERT, since the loops below would check nothing on an empty database.
    ASSERT_TRUE (db.loadFromFile (shippedFile));
    EXPECT_TRUE (log.contains ("(with roll data)"));
    EXPECT_TRUE (db.getGenres().contains ("hip_hop")); // what an empty genre means to the sequencer
    EXPECT_GE (db.getGenres().size(), 4);

    const std::map<DrumCategory, juce::String> suffixes { { DrumCategory::Kick, "_Kick" }, { DrumCategory::Snare, "_Snare" },
                                                          { DrumCategory::HiHat, "_HiHat" }, { DrumCategory::Perc, "_Perc" } };
    std::set<int> grids;
    int rolls = 0;
    for (const auto& genre : db.getGenres())
    {
        // Keyed by group name and renewed for each genre, so equal group names in two genres are
        // not mixed.
        std::map<juce::String, std::set<int>> groupGrids;
        std::map<juce::String, int> groupSizes;
        for (const auto& [category, suffix] : suffixes)
        {
            // "Generate" asks for foundation; a row that gets nothing is cleared.
            EXPECT_FALSE (db.getPatterns (genre, category, RhythmicType::Foundation).empty()) << genre << suffix;

            for (const auto& p : db.getAllPatternsForGenre (genre, category))
            {
                // The next line cuts the suffix by length alone, so the name must end with it:
                // "X_Kick" and "X_Snare" both fall into group "X".
                ASSERT_TRUE (p.name.endsWith (suffix)) << p.name;
                const auto group = p.name.dropLastCharacters (suffix.length());
                EXPECT_EQ (p.gridType, (int) p.steps.size()) << p.name;
                EXPECT_EQ (p.velocities.size(), p.steps.size()) << p.name;
                // Roll data is optional, but when present it has one entry per step.
                EXPECT_TRUE (p.rollData.empty() || p.rollData.size() == p.steps.size()) << p.name;
                for (size_t i = 0; i < p.rollData.size(); ++i)
                {
                    if (! p.rollData[i].hasRoll())
                        continue;
                    ++rolls;
                    EXPECT_NE (p.steps[i], 0) << p.name << " rolls on a rest at " << i;
                    EXPECT_GT (p.rollData[i].rollIntensity, 0.0f) << p.name;
                }
                // A set, so a group that mixes grids ends up with more than one entry.
                groupGrids[group].insert (p.gridType);
                ++groupSizes[group];
                grids.insert (p.gridType);
            }
        }
        for (const auto& [group, size] : groupSizes)
        {
            EXPECT_GE (size, 2) << genre << " " << group; // the library lists groups of two or more
            EXPECT_EQ (groupGrids[group].size(), 1u) << genre << " " << group;
        }
    }
    // Compares the whole set: both grids have to occur, and no other may.
    EXPECT_EQ (grids, (std::set<int> { 16, 32 }));
    EXPECT_GE (rolls, 2);
}

} // namespace
} // namespace tx5
