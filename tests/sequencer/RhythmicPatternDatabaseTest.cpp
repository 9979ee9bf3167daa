/*
 * Loads small JSON files written by the tests into a RhythmicPatternDatabase and checks what can
 * be queried afterwards. A loaded pattern is filed under genre, category and rhythmic type; files
 * of version 2.0 get the type from hit density, legacy ones from the key that holds the pattern.
 * loadFromFile replaces the contents, loadAdditionalFile adds to them, and queries either list
 * patterns or draw one at random with fallbacks. Log lines are checked as well, since they tell
 * which branch was taken.
 */
#include "sequencer/RhythmicPatternDatabase.h"

#include "sequencer/GenrePatternFixtures.h"
#include "sequencer/SequencerTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

using test::patternJson;
using test::writePatternFile;

// Holds the helper under a short name: hits (8, { 4 }) is eight steps with a 1 at index 4 and 0
// elsewhere.
const auto hits = test::stepsWithHitsAt;

// Keeps order and duplicates, which the merge test relies on to see a pattern stored twice.
juce::StringArray namesOf (const std::vector<RhythmicPattern>& patterns)
{
    juce::StringArray names;
    for (const auto& p : patterns)
        names.add (p.name);
    return names;
}

// Density is hits divided by steps: four has 4 / 16 = 0.25 and is foundation, eight has 0.5 and is
// dense, two has 0.125 and is sparse, five has 0.3125 and is syncopated. The malformed entries
// after them are skipped without failing the load.
TEST (RhythmicPatternDatabase, LayoutTwoFilesPatternsByDensityAndReadsEveryField)
{
    const auto file = writePatternFile (
        "\"Zouk\":{\"kick\":{\"patterns\":[" + patternJson ("Z", 16, { 0, 8 }) + "]}},"
        "\"afro\":{"
            "\"kick\":{\"patterns\":["
                + patternJson ("four", 16, { 0, 4, 8, 12 }, "\"velocities\":[120,7,300]") + ","
                + patternJson ("eight", 16, { 0, 2, 4, 6, 8, 10, 12, 14 }) + ","
                + patternJson ("two", 16, { 0, 8 }) + ","
                + patternJson ("five", 16, { 0, 3, 6, 9, 12 }) + ","
                + "{\"name\":\"empty\",\"steps\":[]}," + "\"not an object\",[{\"steps\":[1]}],"
                + "{\"name\":\"bytes\",\"steps\":[256,2,0,0],\"gridType\":4}"
            "]},"
            "\"snare\":{\"patterns\":[" + patternJson ("rolled", 16, { 4, 12 }, "\"rollData\":["
                "{\"rollStyle\":2},[7],{\"rollCount\":259,\"rollStyle\":1,\"velocityShape\":3,\"rollIntensity\":0.5,"
                "\"pan\":0.9,\"active\":true}]") + "]},"
            "\"clap\":{\"patterns\":[" + patternJson ("clap", 16, { 4, 12 }) + "]},"
            "\"other\":{\"patterns\":[" + patternJson ("other", 16, { 4, 12 }) + "]},"
            "\"hihat\":{\"patterns\":\"not an array\"}"
        "},"
        "\"Blues\":[1,2,3]");

    RhythmicPatternDatabase db;
    test::LogCapture log;
    ASSERT_TRUE (db.loadFromFile (file));
    EXPECT_TRUE (db.isLoaded());
    EXPECT_TRUE (log.contains ("[RhythmicPatternDatabase] Version: 2.0 (with roll data)"));

    // Byte-wise: upper case first; a genre that is no object is still listed.
    EXPECT_EQ (db.getGenres(), juce::StringArray ({ "Blues", "Zouk", "afro" }));
    EXPECT_EQ (db.getTotalPatternCount(), 7); // empty steps, the non-object and clap/other are not stored

    EXPECT_EQ (namesOf (db.getPatterns ("afro", DrumCategory::Kick, RhythmicType::Foundation)), juce::StringArray ({ "four", "bytes" }));
    EXPECT_EQ (namesOf (db.getPatterns ("afro", DrumCategory::Kick, RhythmicType::Dense)), juce::StringArray ({ "eight" }));
    EXPECT_EQ (namesOf (db.getPatterns ("afro", DrumCategory::Kick, RhythmicType::Sparse)), juce::StringArray ({ "two" }));
    EXPECT_EQ (namesOf (db.getPatterns ("afro", DrumCategory::Kick, RhythmicType::Syncopated)), juce::StringArray ({ "five" }));
    EXPECT_TRUE (db.getAllPatternsForGenre ("afro", DrumCategory::Other).empty());
    EXPECT_TRUE (db.getAllPatternsForGenre ("Blues", DrumCategory::Kick).empty());

    // front and back depend on patterns of one type staying in file order: four comes before
    // bytes. The record is copied, so it does not depend on the returned list.
    const auto four = db.getPatterns ("afro", DrumCategory::Kick, RhythmicType::Foundation).front();
    EXPECT_EQ (four.steps, hits (16, { 0, 4, 8, 12 }));
    // Values keep their low 8 bits, so 300 becomes 300 - 256 = 44. Three velocities stay three and
    // are not padded to the 16 steps.
    EXPECT_EQ (four.velocities, (std::vector<std::uint8_t> { 120, 7, 44 }));
    EXPECT_EQ (four.gridType, 16);
    EXPECT_FLOAT_EQ (four.confidence, 0.9f);
    EXPECT_TRUE (four.rollData.empty());

    // 256 is stored as 0 and 2 counts as on: 1 hit of 4 is foundation.
    const auto bytes = db.getPatterns ("afro", DrumCategory::Kick, RhythmicType::Foundation).back();
    EXPECT_EQ (bytes.steps, (std::vector<std::uint8_t> { 0, 2, 0, 0 }));
    EXPECT_EQ (bytes.gridType, 4);

    // Two hits in 16 steps are 0.125, hence sparse. The roll list keeps the file's length of 3 and
    // is not stretched to 16.
    const auto rolled = db.getPatterns ("afro", DrumCategory::Snare, RhythmicType::Sparse).front();
    ASSERT_EQ (rolled.rollData.size(), 3u);
    EXPECT_EQ (rolled.rollData[0].rollStyle, 2);
    EXPECT_EQ (rolled.rollData[0].rollCount, 0);            // a missing key is 0, not the default 1
    EXPECT_FLOAT_EQ (rolled.rollData[0].rollIntensity, 0.0f);
    EXPECT_EQ (rolled.rollData[1].rollCount, 1);            // an array is no object: the default record
    EXPECT_FLOAT_EQ (rolled.rollData[1].rollIntensity, 1.0f);
    EXPECT_EQ (rolled.rollData[2].rollCount, 3);            // low 8 bits of 259
    EXPECT_EQ (rolled.rollData[2].rollStyle, 1);
    EXPECT_EQ (rolled.rollData[2].velocityShape, 3);
    EXPECT_FLOAT_EQ (rolled.rollData[2].rollIntensity, 0.5f);
    EXPECT_FALSE (rolled.rollData[2].active);               // only the four roll keys are read
    EXPECT_FLOAT_EQ (rolled.rollData[2].pan, 0.0f);
    EXPECT_EQ (rolled.rollData[2].sourceStepCount, 16);
}

// In this layout the key names the type and density plays no part: backbeat has 1 hit in 8 steps,
// which layout two would call sparse. The key rolling holds an object instead of an array and
// dense holds no usable entry, so just backbeat and shuffle are stored. Name, velocities and roll
// data in the file are not taken over.
TEST (RhythmicPatternDatabase, LegacyFilesTheirTypeNamesAndUnknownNamesAsFoundation)
{
    const auto file = writePatternFile (
        "\"rock\":{\"snare\":{"
            "\"backbeat\":[{\"steps\":[0,0,0,0,1,0,0,0],\"gridType\":8,\"confidence\":0.5,\"name\":\"ignored\","
                "\"velocities\":[1,2],\"rollData\":[{\"rollCount\":3}]}],"
            "\"shuffle\":[{\"steps\":[1,0,0,0]}],"
            "\"rolling\":{\"steps\":[1]},"
            "\"dense\":[{\"steps\":[]}, 4]"
        "}}",
        "1.0");

    RhythmicPatternDatabase db;
    test::LogCapture log;
    ASSERT_TRUE (db.loadFromFile (file));
    EXPECT_TRUE (log.contains ("[RhythmicPatternDatabase] Version: 1.0 (legacy)"));
    EXPECT_EQ (db.getTotalPatternCount(), 2);

    const auto backbeat = db.getPatterns ("rock", DrumCategory::Snare, RhythmicType::Backbeat);
    ASSERT_EQ (backbeat.size(), 1u);
    EXPECT_EQ (backbeat[0].steps, hits (8, { 4 }));
    EXPECT_EQ (backbeat[0].gridType, 8);
    EXPECT_FLOAT_EQ (backbeat[0].confidence, 0.5f);
    EXPECT_TRUE (backbeat[0].name.isEmpty());
    EXPECT_TRUE (backbeat[0].velocities.empty());
    EXPECT_TRUE (backbeat[0].rollData.empty());

    EXPECT_EQ (db.getPatterns ("rock", DrumCategory::Snare, RhythmicType::Foundation).size(), 1u); // "shuffle"

    // Grouped by type in type order: foundation (0) before backbeat (4).
    const auto all = db.getAllPatternsForGenre ("rock", DrumCategory::Snare);
    ASSERT_EQ (all.size(), 2u);
    EXPECT_EQ (all[0].steps, hits (4, { 0 }));
    EXPECT_EQ (all[1].steps, hits (8, { 4 }));
}

TEST (RhythmicPatternDatabase, OnlyTheExactVersionTextSelectsLayoutTwo)
{
    // "2.00" is legacy: its instrument object holds "patterns", which legacy reads as a type name.
    const auto body = "\"g\":{\"kick\":{\"patterns\":[" + patternJson ("p", 16, { 0, 4, 8, 12 }) + "]}}";
    for (const auto* version : { "2.00", "", " 2.0" })
    {
        RhythmicPatternDatabase db;
        ASSERT_TRUE (db.loadFromFile (writePatternFile (body, version))) << version;
        // Foundation alone would not tell the layouts apart, because 4 hits in 16 steps are
        // foundation by density too. The missing name does, since legacy loading drops it.
        const auto stored = db.getPatterns ("g", DrumCategory::Kick, RhythmicType::Foundation);
        ASSERT_EQ (stored.size(), 1u) << version;
        EXPECT_TRUE (stored[0].name.isEmpty()) << version;
    }
}

// One way for a load to fail. The message is the text that follows "ERROR: " in the log, and the
// test also uses it to choose the expected outcome.
struct LoadFailure
{
    const char* label;
    const char* text; // nullptr: no file at all
    const char* message;
};

class RhythmicPatternDatabaseFailure : public ::testing::TestWithParam<LoadFailure>
{
};

// The outcome depends on when the fault is found. The first four cases stop before the old
// contents are dropped, so both rock patterns stay; a root without a genres object is noticed
// after that and leaves the database empty.
TEST_P (RhythmicPatternDatabaseFailure, ReportsFalseWithItsLineAndKeepsOrEmptiesTheDatabase)
{
    const auto& c = GetParam();
    auto file = test::makeTempFolder ("genre_failure").getChildFile ("patterns.json");
    // A null text leaves the path without a file, while an empty text creates a file of no length.
    // These are two different errors.
    if (c.text != nullptr)
    {
        ASSERT_TRUE (file.replaceWithText (c.text));
    }

    RhythmicPatternDatabase db;
    ASSERT_TRUE (db.loadFromFile (writePatternFile (test::rockGenreJson())));
    ASSERT_EQ (db.getTotalPatternCount(), 2);

    test::LogCapture log;
    EXPECT_FALSE (db.loadFromFile (file));
    EXPECT_TRUE (log.contains (juce::String ("[RhythmicPatternDatabase] ERROR: ") + c.message)) << log.lines().joinIntoString ("\n");
    EXPECT_TRUE (db.isLoaded()); // never cleared

    const bool afterClearing = juce::String (c.message) == "No genres object";
    EXPECT_EQ (db.getTotalPatternCount(), afterClearing ? 0 : 2);
    EXPECT_EQ (db.getGenres().size(), afterClearing ? 0 : 1);
    EXPECT_EQ (db.getPatterns ("rock", DrumCategory::Kick, RhythmicType::Foundation).empty(), afterClearing);

    // A merge fails the same way (a missing file only warns) and changes nothing.
    log.clear();
    // Runs on whatever the failed load left, 0 or 2 patterns, and the count must still be that
    // afterwards.
    EXPECT_FALSE (db.loadAdditionalFile (file));
    EXPECT_TRUE (log.contains (c.text == nullptr ? juce::String ("WARNING: Additional file not found, skipping")
                                                 : juce::String ("ERROR: ") + c.message));
    EXPECT_EQ (db.getTotalPatternCount(), afterClearing ? 0 : 2);
}

// The label becomes part of the test name, which gtest allows to hold just letters, digits and
// underscores, so a new case needs a one-word label that is not taken yet.
INSTANTIATE_TEST_SUITE_P (
    Files, RhythmicPatternDatabaseFailure,
    ::testing::Values (LoadFailure { "Missing", nullptr, "File not found" },
                       LoadFailure { "Empty", "", "Empty file" },
                       LoadFailure { "Unparsable", "{\"genres\": {", "Failed to parse JSON" },
                       LoadFailure { "RootArray", "[{\"genres\":{}}]", "Root is not an object" },
                       LoadFailure { "NoGenres", "{\"version\":\"2.0\",\"genres\":[]}", "No genres object" }),
    [] (const auto& info) { return std::string (info.param.label); });

TEST (RhythmicPatternDatabase, AFailedFirstLoadLeavesItNotLoaded)
{
    RhythmicPatternDatabase db;
    EXPECT_FALSE (db.loadFromFile (test::makeTempFolder().getChildFile ("none.json")));
    EXPECT_FALSE (db.loadFromFile (writePatternFile ("").getSiblingFile ("x.json")));
    EXPECT_FALSE (db.isLoaded());

    // A merge before any main load adds patterns but does not mark the database loaded.
    EXPECT_TRUE (db.loadAdditionalFile (writePatternFile (test::rockGenreJson())));
    EXPECT_FALSE (db.isLoaded());
    EXPECT_EQ (db.getTotalPatternCount(), 2);
}

TEST (RhythmicPatternDatabase, MergingTwiceDoublesPatternsButNotGenreNames)
{
    const auto latin = writePatternFile (
        "\"salsa\":{\"perc\":{\"patterns\":[" + patternJson ("Clave_Perc", 16, { 0, 3, 6, 10, 12 }) + "]}},"
        "\"rock\":{\"kick\":{\"patterns\":[" + patternJson ("Latin Rock_Kick", 16, { 0, 6, 8 }) + "]}}",
        "2.0", "latin_patterns.json");

    RhythmicPatternDatabase db;
    ASSERT_TRUE (db.loadFromFile (writePatternFile (test::rockGenreJson())));

    test::LogCapture log;
    EXPECT_TRUE (db.loadAdditionalFile (latin));
    EXPECT_TRUE (log.contains ("  New genre: salsa"));
    EXPECT_FALSE (log.contains ("  New genre: rock"));
    EXPECT_TRUE (db.loadAdditionalFile (latin));

    EXPECT_EQ (db.getGenres(), juce::StringArray ({ "rock", "salsa" }));
    // 2 from the main file, then 2 for each of the two merges. Merging does not look for patterns
    // already present.
    EXPECT_EQ (db.getTotalPatternCount(), 6);
    EXPECT_EQ (namesOf (db.getPatterns ("rock", DrumCategory::Kick, RhythmicType::Foundation)),
               juce::StringArray ({ "Rock 1_Kick", "Latin Rock_Kick", "Latin Rock_Kick" }));
    EXPECT_EQ (db.getPatterns ("salsa", DrumCategory::Perc, RhythmicType::Syncopated).size(), 2u);

    // A file that adds only a genre name is a failed merge, though the name is listed.
    EXPECT_FALSE (db.loadAdditionalFile (writePatternFile ("\"cumbia\":{\"kick\":{\"patterns\":[]}}")));
    EXPECT_TRUE (db.getGenres().contains ("cumbia"));
    EXPECT_EQ (db.getTotalPatternCount(), 6);
}

TEST (RhythmicPatternDatabase, CategoriesSevenAndAboveQueryTheKickPatterns)
{
    RhythmicPatternDatabase db;
    ASSERT_TRUE (db.loadFromFile (writePatternFile (test::rockGenreJson())));
    // The redirect to kick applies to queries. On loading, a clap key is dropped instead, as the
    // first test shows.
    for (const auto category : { DrumCategory::Unclassified, DrumCategory::Ride, DrumCategory::Clap, DrumCategory::Discard })
    {
        EXPECT_EQ (namesOf (db.getAllPatternsForGenre ("rock", category)), juce::StringArray ({ "Rock 1_Kick" }));
        EXPECT_EQ (db.pickRandomPattern ("rock", category, RhythmicType::Foundation, 16).name, "Rock 1_Kick");
    }
    EXPECT_TRUE (db.getPatterns ("Rock", DrumCategory::Kick, RhythmicType::Foundation).empty()); // genres are exact
}

TEST (RhythmicPatternDatabase, AGenreRequestGivesTheDatabasesPattern)
{
    RhythmicPatternDatabase db;
    ASSERT_TRUE (db.loadFromFile (writePatternFile (test::rockGenreJson())));
    const auto p = db.pickRandomPattern ("rock", DrumCategory::Kick, RhythmicType::Foundation, 16);
    EXPECT_EQ (p.name, "Rock 1_Kick");
    EXPECT_EQ (p.steps, hits (16, { 0, 8, 10 }));
    EXPECT_EQ (p.gridType, 16);
}

class PickRandomPattern : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Genre "both": 16-step dense kicks and a 32-step foundation kick. Genre "denseOnly": 16-step dense kicks.
        const auto dense = patternJson ("dense16", 16, { 0, 2, 4, 6, 8, 10, 12, 14 });
        // found32 has 6 hits in 32 steps, 0.1875, which files it under foundation. A failed
        // assertion here keeps the test body from running.
        ASSERT_TRUE (db.loadFromFile (writePatternFile (
            "\"both\":{\"kick\":{\"patterns\":[" + dense + "," + patternJson ("found32", 32, { 0, 8, 16, 20, 24, 28 }) + "]}},"
            "\"denseOnly\":{\"kick\":{\"patterns\":[" + dense + "]}}")));
    }

    // Collects the distinct names from 20 draws and sorts them, so the result does not depend on
    // the draw order, and a stray candidate would show as an extra name.
    juce::StringArray namesOfPicks (const juce::String& genre, RhythmicType type, int grid)
    {
        juce::StringArray names;
        for (int i = 0; i < 20; ++i)
            names.addIfNotAlreadyThere (db.pickRandomPattern (genre, DrumCategory::Kick, type, grid).name);
        names.sort (false);
        return names;
    }

    RhythmicPatternDatabase db;
};

// The search goes through four stages: the requested type on the requested grid, foundation on any
// grid, the requested type on any grid, and finally an empty pattern.
TEST_F (PickRandomPattern, FallsBackToFoundationOnAnyGridThenToTheTypeOnAnyGrid)
{
    test::LogCapture log;
    EXPECT_EQ (namesOfPicks ("both", RhythmicType::Dense, 16), juce::StringArray ({ "dense16" }));
    // Grid 0 accepts any grid at the first stage, so no fallback is logged.
    EXPECT_EQ (namesOfPicks ("both", RhythmicType::Dense, 0), juce::StringArray ({ "dense16" }));
    EXPECT_FALSE (log.contains ("trying fallback"));

    // No dense pattern has 32 steps, so foundation is tried next and found32 wins over dense16,
    // though dense16 has the requested type.
    EXPECT_EQ (namesOfPicks ("both", RhythmicType::Dense, 32), juce::StringArray ({ "found32" }));
    EXPECT_TRUE (log.contains ("[RhythmicPatternDatabase] No patterns for both/kick/dense, trying fallback"));
    EXPECT_EQ (namesOfPicks ("both", RhythmicType::Foundation, 16), juce::StringArray ({ "found32" }));
    // This genre has no foundation pattern, so the third stage returns the dense one despite its
    // 16-step grid.
    EXPECT_EQ (namesOfPicks ("denseOnly", RhythmicType::Dense, 32), juce::StringArray ({ "dense16" }));

    log.clear();
    EXPECT_TRUE (db.pickRandomPattern ("denseOnly", DrumCategory::Snare, RhythmicType::Dense, 16).steps.empty());
    // Grid 0 widens the grid but not the type: a genre of dense kicks has nothing to offer for
    // sparse.
    EXPECT_TRUE (db.pickRandomPattern ("denseOnly", DrumCategory::Kick, RhythmicType::Sparse, 0).steps.empty());
    EXPECT_EQ (log.count ("[RhythmicPatternDatabase] No patterns found, returning empty"), 2);
}

TEST_F (PickRandomPattern, DrawsEveryCandidate)
{
    // A main load replaces the two genres from SetUp. Each of the three kicks has 3 hits in 16
    // steps, so they share the foundation type and compete in one draw.
    ASSERT_TRUE (db.loadFromFile (writePatternFile ("\"g\":{\"kick\":{\"patterns\":["
                                                    + patternJson ("a", 16, { 0, 8, 12 }) + "," + patternJson ("b", 16, { 0, 6, 8 })
                                                    + "," + patternJson ("c", 16, { 0, 3, 8 }) + "]}}")));
    // With even, independent draws the chance that 20 of them miss one of the three names is about
    // 3 * (2/3)^20, below 0.1 percent.
    EXPECT_EQ (namesOfPicks ("g", RhythmicType::Foundation, 16), juce::StringArray ({ "a", "b", "c" }));
}

} // namespace
} // namespace tx5
