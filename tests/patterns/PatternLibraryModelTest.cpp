/*
 * Checks the logic behind the pattern library without opening a dialog: how stored patterns are
 * grouped into sets, how genres are listed and counted, how sets are varied and renamed, and how
 * the genre files are loaded. The model tests learn patterns into a private user store, load JSON
 * into a private database and pass both to PatternLibraryModel, so no process-wide state is
 * involved. The loading tests write files into a temporary folder and run GenreDatabaseFiles on a
 * local database, the last one from several threads at once. Many expectations fix an order or a
 * precedence rule, so the order in which patterns are learned or written matters.
 */
#include "core/ClockSeed.h"
#include "patterns/PatternLibraryModel.h"
#include "sequencer/GenreDatabaseFiles.h"

#include "sequencer/GenrePatternFixtures.h"
#include "sequencer/RhythmicPatternDatabase.h"
#include "sequencer/SequencerTestSupport.h"
#include "sequencer/UserPatternDatabase.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tx5
{
namespace
{

using test::patternJson;

juce::StringArray namesOf (const std::vector<PatternSet>& sets)
{
    juce::StringArray names;
    for (const auto& set : sets)
        names.add (set.name);
    return names;
}

struct GroupCase
{
    const char* name;
    const char* group;
};

class GroupNames : public ::testing::TestWithParam<GroupCase>
{
};

// A suffix counts only at the very end and after an underscore, and just one is removed:
// "Beat_Kick_Snare" keeps "Beat_Kick", while "Kick" and "Beat Kick" stay whole. A name that is
// nothing but a suffix leaves an empty group.
TEST_P (GroupNames, LoseTheFirstCategorySuffixIgnoringCase)
{
    EXPECT_EQ (PatternLibraryModel::groupNameOf (GetParam().name), juce::String (GetParam().group));
}

INSTANTIATE_TEST_SUITE_P (Cases, GroupNames,
                          ::testing::Values (GroupCase { "Beat_Kick", "Beat" }, GroupCase { "Beat_hh", "Beat" },
                                             GroupCase { "Beat_KICK", "Beat" }, GroupCase { "Beat_kIcK", "Beat" },
                                             GroupCase { "Groove", "Groove" }, GroupCase { "Fill_RIMSHOT", "Fill" },
                                             GroupCase { "Fill_snare", "Fill" }, GroupCase { "Fill_Sn", "Fill" },
                                             GroupCase { "Fill_Hi-Hat", "Fill" }, GroupCase { "Fill_percussion", "Fill" },
                                             GroupCase { "Fill_Crash", "Fill" }, GroupCase { "_Kick", "" },
                                             GroupCase { "Beat_Kick_Snare", "Beat_Kick" },
                                             GroupCase { "Kick", "Kick" }, GroupCase { "Beat_Kicks", "Beat_Kicks" },
                                             GroupCase { "Beat Kick", "Beat Kick" }));

// Holds a user store on its own temporary file and a database that starts unloaded. The test
// framework builds a new fixture object for each test, so nothing learned here reaches another
// one.
class UserStoreFixture : public ::testing::Test
{
protected:
    UserPattern learn (const juce::String& name, DrumCategory category, std::vector<std::uint8_t> steps,
                       const juce::String& genre = "rock", const juce::String& sub = {})
    {
        // A given sub-category also switches on the last argument, which is what files the pattern
        // by sub-category in the sets below.
        return store_.learnPattern (name, category, steps, genre, sub, sub.isNotEmpty());
    }

    UserPatternDatabase store_ { test::makeTempFolder ("library_model").getChildFile ("user_patterns.json") };
    RhythmicPatternDatabase db_;
};

TEST_F (UserStoreFixture, UserPatternsGroupIntoSetsByGroupNameAndALaterPatternOfACategoryWins)
{
    learn ("Beat_Kick", DrumCategory::Kick, test::stepsWithHitsAt (16, { 0 }));
    learn ("Beat_Snare", DrumCategory::Snare, test::stepsWithHitsAt (16, { 4 }));
    learn ("Beat_hh", DrumCategory::HiHat, test::stepsWithHitsAt (16, { 2 }));
    // Suffixes compare without case, so this is a second Kick of the same group and has to replace
    // the first one in the set.
    learn ("Beat_KICK", DrumCategory::Kick, test::stepsWithHitsAt (16, { 8 }));
    learn ("Groove", DrumCategory::Kick, test::stepsWithHitsAt (32, { 1 }));
    learn ("Beat_Perc", DrumCategory::Perc, test::stepsWithHitsAt (16, { 3 }), "rock", "Shaker");
    // Neither Other nor a Clap without a sub-category has a place in a set. Here the rest of Beat
    // survives; in the next line the group has nothing else, so no Lonely set appears.
    learn ("Beat_Other", DrumCategory::Other, test::stepsWithHitsAt (16, { 5 }));
    learn ("Lonely_Clap", DrumCategory::Clap, test::stepsWithHitsAt (16, { 5 }));
    learn ("Beat_Kick", DrumCategory::Kick, test::stepsWithHitsAt (16, { 15 }), "Rock"); // another genre: case counts

    const auto sets = PatternLibraryModel::buildUserSets (store_, "rock");
    ASSERT_EQ (namesOf (sets), juce::StringArray ({ "Beat", "Groove" }));

    const auto& beat = sets[0];
    EXPECT_TRUE (beat.isUserPattern);
    EXPECT_EQ (beat.genre, "rock");
    EXPECT_EQ (beat.gridSize, 16);
    // Kick, Snare and HiHat remain out of the six patterns learned for Beat in "rock": one Kick is
    // replaced, Perc goes to the sub-categories and Other is dropped.
    ASSERT_EQ (beat.categoryPatterns.size(), 3u);
    EXPECT_EQ (beat.categoryPatterns.at (DrumCategory::Kick).steps, test::stepsWithHitsAt (16, { 8 })) << "the later Kick";
    EXPECT_EQ (beat.categoryPatterns.at (DrumCategory::Kick).name, "Beat_KICK");
    EXPECT_FLOAT_EQ (beat.categoryPatterns.at (DrumCategory::Kick).confidence, 1.0f);
    EXPECT_EQ (beat.categoryPatterns.count (DrumCategory::Other), 0u);
    ASSERT_EQ (beat.subcategoryPatterns.size(), 1u);
    EXPECT_EQ (beat.subcategoryPatterns.at ("Shaker").category, DrumCategory::Perc);
    EXPECT_EQ (beat.categoryPatterns.count (DrumCategory::Perc), 0u) << "a sub-category pattern is no category pattern";

    // Each set takes its grid from its own patterns, so 16 and 32 steps can stand side by side in
    // one genre.
    EXPECT_EQ (sets[1].gridSize, 32);
    EXPECT_EQ (sets[1].categoryPatterns.at (DrumCategory::Kick).steps.size(), 32u);
}

TEST_F (UserStoreFixture, OnlyDatabaseGroupsOfTwoCategoriesAreListedWithoutRollsAndWithTheFirstGrid)
{
    // Roll data is put into the file so that the test can show it is gone from the resulting set.
    const auto roll = "\"rollData\":[{\"rollCount\":3,\"rollStyle\":1}]";
    // Solo has only a kick and must be left out. Duo has two kicks whose suffixes differ in case,
    // Wide uses 32 steps, and Flat carries gridType 0 with just four steps.
    const auto file = test::writePatternFile (
        "\"rock\":{\"kick\":{\"patterns\":[" + patternJson ("Solo_Kick", 16, { 0, 4, 8 }) + ","
        + patternJson ("Duo_Kick", 16, { 0, 6, 8 }, roll) + "," + patternJson ("Duo_kick", 16, { 1, 2, 3 }) + ","
        + patternJson ("Wide_Kick", 32, { 0, 8, 16, 24, 30 }) + "]},"
        + "\"snare\":{\"patterns\":[" + patternJson ("Duo_Snare", 16, { 4, 12, 14 }) + ","
        + patternJson ("Wide_Snare", 32, { 8, 24, 28, 30, 31 }) + "]},"
        + "\"hihat\":{\"patterns\":[{\"name\":\"Flat_hh\",\"steps\":[1,0,1,0],\"gridType\":0}]},"
        + "\"perc\":{\"patterns\":[{\"name\":\"Flat_Perc\",\"steps\":[0,1,0,1],\"gridType\":0}]}}");
    ASSERT_TRUE (db_.loadFromFile (file));

    const auto sets = PatternLibraryModel::buildDatabaseSets (db_, "rock");
    ASSERT_EQ (namesOf (sets), juce::StringArray ({ "Duo", "Flat", "Wide" }));
    const auto& duo = sets[0];
    EXPECT_FALSE (duo.isUserPattern);
    EXPECT_EQ (duo.genre, "rock");
    // This is the reverse of user sets, where the later pattern of a category wins.
    EXPECT_EQ (duo.categoryPatterns.at (DrumCategory::Kick).name, "Duo_Kick") << "the first per category wins";
    EXPECT_TRUE (duo.categoryPatterns.at (DrumCategory::Kick).rollData.empty());
    EXPECT_EQ (duo.gridSize, 16);
    // The grid does not follow the number of steps: Flat's patterns have four, yet the set reports
    // 16.
    EXPECT_EQ (sets[1].gridSize, 16) << "gridType 0 everywhere keeps 16";
    EXPECT_EQ (sets[2].gridSize, 32);
}

TEST_F (UserStoreFixture, AtMostAHundredDatabaseSetsInByteWiseOrderAfterTheUserSets)
{
    juce::StringArray kicks, snares;
    for (int i = 0; i < 150; ++i)
    {
        // Even numbers get "g" and odd ones "G", which makes 75 groups of each; padding to three
        // digits keeps text order equal to number order.
        const auto name = (i % 2 == 0 ? "g" : "G") + juce::String (i).paddedLeft ('0', 3);
        kicks.add (patternJson (name + "_Kick", 16, { 0, 8, 10 }));
        snares.add (patternJson (name + "_Snare", 16, { 4, 12, 14 }));
    }
    ASSERT_TRUE (db_.loadFromFile (test::writePatternFile ("\"rock\":{\"kick\":{\"patterns\":[" + kicks.joinIntoString (",")
                                                           + "]},\"snare\":{\"patterns\":["
                                                           + snares.joinIntoString (",") + "]}}")));
    // The name would sort behind all the database groups, so finding it at index 0 proves that
    // user sets are put in front and not sorted in.
    learn ("zzz_Kick", DrumCategory::Kick, test::stepsWithHitsAt (16, { 0 }));

    const auto sets = PatternLibraryModel::buildSets (store_, db_, "rock");
    // The limit of 100 covers database sets only, and the user set comes on top.
    ASSERT_EQ (sets.size(), 101u);
    EXPECT_EQ (sets[0].name, "zzz");
    EXPECT_EQ (sets[1].name, "G001") << "upper case sorts first byte-wise";
    EXPECT_EQ (sets[75].name, "G149");
    EXPECT_EQ (sets[76].name, "g000");
    // The 75 upper-case groups fill indices 1 to 75, which leaves 25 places for the lower-case
    // ones. Those are even numbers from 0, so the last is 2 * 24 = 48.
    EXPECT_EQ (sets[100].name, "g048");
}

TEST_F (UserStoreFixture, GenresWithUserPatternsComeFirstAndCountFoundationPatternsOnly)
{
    // B_Kick has a single hit, unlike the three-hit patterns around it, and is there to be left
    // out of the count. The mixed case of the genre names tests the sorting.
    ASSERT_TRUE (db_.loadFromFile (test::writePatternFile (
        "\"Zouk\":{\"kick\":{\"patterns\":[" + patternJson ("A_Kick", 16, { 0, 8, 10 }) + "]}},"
        + "\"abc\":{\"kick\":{\"patterns\":[" + patternJson ("A_Kick", 16, { 0, 8, 10 }) + ","
        + patternJson ("B_Kick", 16, { 0 }) + "]},\"tom\":{\"patterns\":[" + patternJson ("A_Tom", 16, { 1, 5, 9 })
        + "]}}," + "\"jazz\":{\"snare\":{\"patterns\":[" + patternJson ("A_Snare", 16, { 4, 12, 13 }) + "]}}")));
    learn ("Mine_Kick", DrumCategory::Kick, test::stepsWithHitsAt (16, { 0 }), "jazz");
    learn ("Mine_Cymbal", DrumCategory::Cymbal, test::stepsWithHitsAt (16, { 0 }), "jazz");
    learn ("Mine_Clap", DrumCategory::Clap, test::stepsWithHitsAt (16, { 0 }), "jazz");
    // The genre must be listed although its only pattern is not counted.
    learn ("Other", DrumCategory::Other, test::stepsWithHitsAt (16, { 0 }), "ambient"); // no listed category

    const auto genres = PatternLibraryModel::buildGenres (store_, db_);
    ASSERT_EQ (genres.size(), 4u);
    EXPECT_EQ (genres[0].name, "jazz");
    // Kick and Cymbal are counted, while the Clap without a sub-category is not.
    EXPECT_EQ (genres[0].userPatternCount, 2);
    // The total adds both sources: two user patterns and one database snare.
    EXPECT_EQ (genres[0].patternCount, 3);
    EXPECT_EQ (genres[1].name, "Zouk") << "case-sensitive order";
    EXPECT_EQ (genres[2].name, "abc");
    EXPECT_EQ (genres[2].patternCount, 2) << "the sparse kick is not counted";
    // With a user count of zero, ambient gets no place at the front and sorts among the database
    // genres, after "abc".
    EXPECT_EQ (genres[3].name, "ambient");
    EXPECT_EQ (genres[3].patternCount, 0);

    // An unloaded database must add nothing, which leaves jazz and ambient from the store.
    RhythmicPatternDatabase unloaded;
    EXPECT_EQ (PatternLibraryModel::buildGenres (store_, unloaded).size(), 2u) << "only the user's genres";
}

TEST_F (UserStoreFixture, VariationChangesOnlyStepsOfCopiesAndZeroCopiesUnchanged)
{
    learn ("Beat_Kick", DrumCategory::Kick, test::stepsWithHitsAt (16, { 0, 4, 8, 12 }));
    learn ("Beat_Perc", DrumCategory::Perc, test::stepsWithHitsAt (16, { 1, 3, 5, 7, 9, 11, 13, 15 }), "rock", "Shaker");
    const auto base = PatternLibraryModel::buildUserSets (store_, "rock");
    ASSERT_EQ (base.size(), 1u);

    // An amount of zero has to return the steps unchanged, so this case needs no fixed seed.
    const auto same = PatternLibraryModel::varySets (base, 0.0f);
    EXPECT_EQ (same[0].categoryPatterns.at (DrumCategory::Kick).steps, base[0].categoryPatterns.at (DrumCategory::Kick).steps);

    // A single random variation may happen to leave all the steps alone. The loop therefore tries
    // up to 20 seeds and stops at the first one that alters the kick or the shaker.
    bool changed = false;
    for (int attempt = 0; attempt < 20 && ! changed; ++attempt)
    {
        // The seed holds for this pass only and is set before varySets() runs, so each pass
        // repeats the same result on every run.
        const ScopedClockSeed seed ((std::uint32_t) attempt + 1); // the variation seeds from the clock
        const auto varied = PatternLibraryModel::varySets (base, 1.0f);
        const auto& kick = varied[0].categoryPatterns.at (DrumCategory::Kick);
        const auto& shaker = varied[0].subcategoryPatterns.at ("Shaker").pattern;
        EXPECT_EQ (kick.steps.size(), 16u);
        // Only steps may move: the velocities, the name and the length of the grid have to match
        // the base set in each attempt.
        EXPECT_EQ (kick.velocities, base[0].categoryPatterns.at (DrumCategory::Kick).velocities);
        EXPECT_EQ (kick.name, "Beat_Kick");
        changed = kick.steps != base[0].categoryPatterns.at (DrumCategory::Kick).steps
                  || shaker.steps != base[0].subcategoryPatterns.at ("Shaker").pattern.steps;
    }
    EXPECT_TRUE (changed);
    // The base is compared with literal steps, which would reveal a variation that wrote through
    // to its input.
    EXPECT_EQ (base[0].categoryPatterns.at (DrumCategory::Kick).steps, test::stepsWithHitsAt (16, { 0, 4, 8, 12 }));
}

TEST_F (UserStoreFixture, TheStoredPatternsOfASetAreThoseOfItsGroupAndRenamesKeepTheirSuffix)
{
    learn ("Beat_Kick", DrumCategory::Kick, test::stepsWithHitsAt (16, { 0 }));
    learn ("Beat_sn", DrumCategory::Snare, test::stepsWithHitsAt (16, { 4 }));
    // A name without a suffix is its own group, so this Tom belongs to Beat too.
    learn ("Beat", DrumCategory::Tom, test::stepsWithHitsAt (16, { 4 }));
    // The last three must not be returned: a Clap without a sub-category, a group that merely
    // starts with the same letters, and the same name in another genre.
    learn ("Beat_Clap", DrumCategory::Clap, test::stepsWithHitsAt (16, { 4 }));
    learn ("Beats_Kick", DrumCategory::Kick, test::stepsWithHitsAt (16, { 0 }));
    learn ("Beat_Kick", DrumCategory::Kick, test::stepsWithHitsAt (16, { 0 }), "jazz");
    const auto sets = PatternLibraryModel::buildUserSets (store_, "rock");
    ASSERT_EQ (sets[0].name, "Beat");

    juce::StringArray names;
    for (const auto& p : PatternLibraryModel::userPatternsOf (store_, sets[0]))
        names.add (PatternLibraryModel::renamedPatternName (p, "Funk"));
    // The suffix is kept as it was written, so "_sn" is not turned into "_Snare", and a name
    // without one becomes the bare new name.
    EXPECT_EQ (names, juce::StringArray ({ "Funk_Kick", "Funk_sn", "Funk" }));

    // Same name, genre and contents, but flagged as a database set: the flag alone has to stop it
    // from matching stored user patterns.
    PatternSet database = sets[0];
    database.isUserPattern = false;
    EXPECT_TRUE (PatternLibraryModel::userPatternsOf (store_, database).empty());
}

TEST_F (UserStoreFixture, TheRowsOfALearnedGridAreOneSetAndKeepTheirNamesWhenRenamed)
{
    // These names end in " - " and their own genre, which marks them as rows of one grid. They
    // form a set named after the genre instead of one set per row.
    learn ("Kick - custom", DrumCategory::Kick, test::stepsWithHitsAt (16, { 0 }), "custom");
    learn ("Snare - custom", DrumCategory::Snare, test::stepsWithHitsAt (16, { 4 }), "custom");
    learn ("Kick 2 - custom", DrumCategory::Kick, test::stepsWithHitsAt (16, { 2 }), "custom");
    learn ("Riser - custom", DrumCategory::Other, test::stepsWithHitsAt (16, { 15 }), "custom");
    learn ("Snare - custom", DrumCategory::Snare, test::stepsWithHitsAt (16, { 12 }), "custom"); // learned again
    // The name contains " - " too, but does not end in the genre, so it is grouped by its suffix
    // like any ordinary pattern.
    learn ("Deep - Loop_Kick", DrumCategory::Kick, test::stepsWithHitsAt (16, { 1 }), "custom"); // a saved loop
    learn ("Deep - Loop_Perc", DrumCategory::Perc, test::stepsWithHitsAt (16, { 3 }), "custom", "Conga - Low");

    const auto sets = PatternLibraryModel::buildUserSets (store_, "custom");
    // The sets are not in the order of learning: the grid was learned first but comes second, as
    // upper case sorts before lower case.
    ASSERT_EQ (namesOf (sets), juce::StringArray ({ "Deep - Loop", "custom" }));
    const auto& grid = sets[1];
    EXPECT_TRUE (grid.isUserPattern);
    // Two differently named kick rows compete for one category and the first keeps it, whereas two
    // rows of the same name, like the snares, let the later one win.
    EXPECT_EQ (grid.categoryPatterns.at (DrumCategory::Kick).steps, test::stepsWithHitsAt (16, { 0 })) << "its first kick row";
    EXPECT_EQ (grid.categoryPatterns.at (DrumCategory::Snare).steps, test::stepsWithHitsAt (16, { 12 })) << "the later snare";
    EXPECT_EQ (grid.categoryPatterns.count (DrumCategory::Other), 0u);
    juce::StringArray keys;
    for (const auto& [key, sub] : grid.subcategoryPatterns)
        keys.add (key);
    // Both kick rows appear as sub-categories because the category can hold only one of them, and
    // Riser because Other has no category place. Snare is missing, since its two patterns are one
    // row learned twice.
    EXPECT_EQ (keys, juce::StringArray ({ "Kick", "Kick 2", "Riser" })) << "the rows a category alone cannot place";
    EXPECT_EQ (grid.subcategoryPatterns.at ("Riser").category, DrumCategory::Other);
    // A dash inside a sub-category name must survive and not be taken for a grid row.
    EXPECT_EQ (sets[0].subcategoryPatterns.count ("Conga - Low"), 1u);

    juce::StringArray renamed;
    for (const auto& p : PatternLibraryModel::userPatternsOf (store_, grid))
        renamed.add (PatternLibraryModel::renamedPatternName (p, "Groove"));
    // Sorting with case makes the comparison independent of the order in which the store returns
    // the patterns.
    renamed.sort (false);
    // For grid rows the part after the dash is replaced. "Snare - Groove" appears twice because
    // learning the row again left both patterns in the store, and a rename has to reach both.
    EXPECT_EQ (renamed, juce::StringArray ({ "Kick - Groove", "Kick 2 - Groove", "Riser - Groove", "Snare - Groove",
                                             "Snare - Groove" }));
}

juce::String latinJson()
{
    return "\"latin\":{\"kick\":{\"patterns\":[" + patternJson ("L_Kick", 16, { 0, 6, 8 }) + "]}}";
}

// Wraps the genre members in the file's outer object, so callers pass only the part between the
// braces of "genres".
void writeData (const juce::File& data, const juce::String& fileName, const juce::String& genresBody)
{
    ASSERT_TRUE (data.getChildFile (fileName).replaceWithText ("{\"version\":\"2.0\",\"genres\":{" + genresBody + "}}"));
}

TEST (GenreDatabaseFiles, TheLibraryLoadsTheRollsFileFirstAndMergesTheLatinFileOncePerLoad)
{
    const auto data = test::makeTempFolder ("library_data");
    // The rolls file is missing at first, so this file has to serve as the fallback.
    writeData (data, "patterns_rhythmic.json", "\"jazz\":{\"kick\":{\"patterns\":[" + patternJson ("J_Kick", 16, { 0, 6, 8 }) + "]}}");
    writeData (data, "latin_patterns.json", latinJson());

    RhythmicPatternDatabase db;
    GenreDatabaseFiles::loadForLibrary (db, data);
    EXPECT_EQ (db.getGenres(), juce::StringArray ({ "jazz", "latin" })) << "the rhythmic file without the rolls file";

    // Both main files exist from here on. The new database must contain rock and not jazz, which
    // shows that the rolls file takes precedence and the two are not combined.
    writeData (data, "patterns_with_rolls.json", test::rockGenreJson());
    RhythmicPatternDatabase fresh;
    // Created after the first database was loaded, so the counts below belong to the fresh one
    // alone.
    test::LogCapture log;
    GenreDatabaseFiles::loadForLibrary (fresh, data);
    EXPECT_TRUE (log.contains ("[PatternLibraryDialog] Database not loaded, loading now..."));
    EXPECT_EQ (fresh.getGenres(), juce::StringArray ({ "latin", "rock" }));
    const auto total = fresh.getTotalPatternCount();

    // Two more calls stand for opening the library again. Each logs that Latin genres are missing,
    // because the merged genre called "latin" does not satisfy that check, yet the patterns must
    // not be added again.
    GenreDatabaseFiles::loadForLibrary (fresh, data);
    GenreDatabaseFiles::loadForLibrary (fresh, data);
    EXPECT_EQ (log.count ("Database loaded but missing Latin genres"), 2);
    EXPECT_EQ (fresh.getTotalPatternCount(), total) << "merged once, not at every opening";
    EXPECT_EQ (fresh.getAllPatternsForGenre ("latin", DrumCategory::Kick).size(), 1u);
}

TEST (GenreDatabaseFiles, ANamedLatinGenreOrAMissingFileMergesNothing)
{
    const auto data = test::makeTempFolder ("library_data");
    // The genre "salsa" satisfies the Latin check by its name; latin_patterns.json is not written
    // yet, so the first load can only report it as not found.
    writeData (data, "patterns_with_rolls.json",
               "\"salsa\":{\"kick\":{\"patterns\":[" + patternJson ("S_Kick", 16, { 0, 6, 8 }) + "]}}");
    RhythmicPatternDatabase db;
    test::LogCapture log;
    GenreDatabaseFiles::loadForLibrary (db, data);
    EXPECT_TRUE (log.contains ("[PatternLibraryDialog]   latin_patterns.json not found"));

    // Now the file is there, but the database already has a Latin genre, so the second call must
    // neither log the gap nor merge.
    writeData (data, "latin_patterns.json", latinJson());
    GenreDatabaseFiles::loadForLibrary (db, data);
    EXPECT_FALSE (log.contains ("missing Latin genres"));
    EXPECT_EQ (db.getGenres(), juce::StringArray ({ "salsa" }));

    RhythmicPatternDatabase none;
    // An empty folder is no error: the call returns and the database simply stays unloaded.
    GenreDatabaseFiles::loadForLibrary (none, test::makeTempFolder ("empty_data"));
    EXPECT_FALSE (none.isLoaded());
}

TEST (GenreDatabaseFilesThreads, LoadsFromSeveralThreadsRunOnceAndReadersSeeTheWholeDatabase)
{
    const auto data = test::makeTempFolder ("library_data");
    writeData (data, "patterns_with_rolls.json", test::rockGenreJson());
    writeData (data, "latin_patterns.json", latinJson());
    RhythmicPatternDatabase db;

    // The start flag holds all the threads back until every one exists, so that the loads really
    // overlap. The loading flag keeps the reader going until the last load is over.
    std::atomic<bool> start { false }, loading { true };
    std::atomic<int> loadsDone { 0 }, halfSeen { 0 };
    std::vector<std::thread> loaders;
    // One thread takes the library's entry point and three take the sequencer's, so the two ways
    // of loading compete for the same database. The index is captured by value because the loop
    // goes on changing it.
    for (int i = 0; i < 4; ++i)
        loaders.emplace_back ([&, i]
        {
            while (! start.load())
                std::this_thread::yield();
            if (i == 0)
                GenreDatabaseFiles::loadForLibrary (db, data);
            else
                loadsDone += GenreDatabaseFiles::loadForSequencer (db, data).outcome
                                     == GenreDatabaseFiles::SequencerLoad::Outcome::loaded
                                 ? 1
                                 : 0;
        });
    std::thread reader ([&]
    {
        while (! start.load())
            std::this_thread::yield();
        // The body runs at least once, even if all the loads finish before the reader gets its
        // turn.
        do
        {
            const auto genres = db.getGenres();
            const auto kicks = db.getAllPatternsForGenre ("rock", DrumCategory::Kick).size();
            // Rock and latin come from two files but must become visible together, so seeing just
            // one of them is a half-loaded state. The kick count is a separate call and may fall
            // on the other side of the load, so it is only held to 0 or 1.
            if (genres.contains ("rock") != genres.contains ("latin") || (kicks != 0 && kicks != 1))
                ++halfSeen;
            // The result is ignored; the call adds a second kind of read that runs against the
            // loads.
            db.pickRandomPattern ("latin", DrumCategory::Kick, RhythmicType::Foundation, 0);
        } while (loading.load());
    });

    start = true;
    for (auto& loader : loaders)
        loader.join();
    // Cleared only after all the loaders are joined, so the reader covers every load.
    loading = false;
    reader.join();

    EXPECT_TRUE (db.isLoaded());
    // The count is 1 if a sequencer thread loads first and 0 if the library thread does, so an
    // exact value cannot be expected.
    EXPECT_LE (loadsDone.load(), 1) << "the first load did it, the others found it loaded";
    // Two patterns come from the rock file and one from the Latin file; a larger total would mean
    // that one of them was added more than once.
    EXPECT_EQ (db.getTotalPatternCount(), 2 + 1);
    EXPECT_EQ (db.getGenres(), juce::StringArray ({ "latin", "rock" }));
    EXPECT_EQ (halfSeen.load(), 0);
}

} // namespace
} // namespace tx5
