/*
 * Tests how PatternSource chooses between the user's learned patterns and the genre database. A
 * request collects matching user patterns, takes one with the given probability, otherwise asks
 * the database, and returns to the user patterns if that has nothing. The fixture shares its two
 * stores with the source, so patterns loaded or learned later are seen by the next request.
 * Pattern names tell which store answered, and use counts and log lines confirm it. Tests that
 * depend on the random draw set a seed before their first request.
 */
#include "sequencer/PatternSource.h"

#include "core/RandomSeed.h"
#include "sequencer/GenrePatternFixtures.h"
#include "sequencer/SequencerTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

const auto hitsAt = test::stepsWithHitsAt;

/** A source over a user store on a temp file and a genre database of its own. */
class PatternSourceFixture : public ::testing::Test
{
protected:
    // A failed ASSERT leaves just this helper, not the test that called it.
    void loadRock() { ASSERT_TRUE (genres.loadFromFile (test::writePatternFile (test::rockGenreJson()))); }

    // Its hits { 0, 6, 8 } and its name differ from the database's rock kick, so a result can be
    // traced to its store.
    UserPattern learnRockKick (int length = 16)
    {
        return users.learnPattern ("Groove_Kick", DrumCategory::Kick, hitsAt (length, { 0, 6, 8 }), "rock", {}, false);
    }

    // Gives -1 for an unknown id, so a missing pattern is not mistaken for one that has not been
    // used.
    int useCountOf (const juce::String& id) const
    {
        for (const auto& p : users.getPatternsForCategory (DrumCategory::Kick))
            if (p.id == id)
                return p.useCount;
        return -1;
    }

    UserPatternDatabase users { test::makeTempFolder ("source_users").getChildFile ("user_patterns.json") };
    RhythmicPatternDatabase genres;
    // Declared last, so it is built after the two stores it is given and destroyed before them.
    PatternSource source { users, genres };
};

// Uses the shared instances. The user store is cleared first, because at probability 0.7 a
// leftover rock kick could answer instead. Grid 0 accepts the 16-step pattern.
TEST (PatternSourceInstance, AGenreRequestWithAnEmptyUserStoreGivesTheDatabasesPattern)
{
    test::clearUserPatternInstance();
    ASSERT_TRUE (RhythmicPatternDatabase::getInstance().loadFromFile (test::writePatternFile (test::rockGenreJson())));

    test::LogCapture log;
    const auto p = PatternSource::getInstance().getRandomPattern ("rock", DrumCategory::Kick, RhythmicType::Foundation, 0, 0.7f);
    EXPECT_EQ (p.name, "Rock 1_Kick");
    EXPECT_EQ (p.steps, hitsAt (16, { 0, 8, 10 }));
    EXPECT_TRUE (log.contains ("[PatternSource] getRandomPattern: genre=rock, category=0, type=foundation, grid=0, userProb=0.70"));
    EXPECT_TRUE (log.contains ("[PatternSource]   Trying MIDI database (patterns_with_rolls.json)..."));
    EXPECT_TRUE (log.contains ("[PatternSource]   Using DATABASE pattern: Rock 1_Kick"));
}

TEST_F (PatternSourceFixture, AboutSevenInTenRequestsTakeTheUserPatternAndCountItsUse)
{
    loadRock();
    const auto taught = learnRockKick();
    // The requests ask for Foundation, so a different classification would leave the user pattern
    // out and spoil the count.
    ASSERT_EQ (taught.rhythmicType, RhythmicType::Foundation);

    const ScopedRandomSeed seed (20261226);
    test::LogCapture log;
    int userPicks = 0;
    constexpr int requests = 1000;
    for (int i = 0; i < requests; ++i)
    {
        const auto p = source.getRandomPattern ("rock", DrumCategory::Kick, RhythmicType::Foundation, 0, 0.7f);
        ASSERT_FALSE (p.steps.empty());
        if (p.name == "Groove_Kick")
        {
            ++userPicks;
            EXPECT_FLOAT_EQ (p.confidence, 1.0f);
            EXPECT_EQ (p.steps, taught.steps);
        }
        else
        {
            EXPECT_EQ (p.name, "Rock 1_Kick");
        }
    }
    // Binomial (1000, 0.7): the standard deviation is 14.5; five of them either side.
    EXPECT_GE (userPicks, 627);
    EXPECT_LE (userPicks, 773);
    // Each pick must raise the stored count by exactly one, and requests answered by the database
    // must leave it alone.
    EXPECT_EQ (useCountOf (taught.id), userPicks);
    EXPECT_EQ (log.count ("[PatternSource]   Using USER pattern: Groove_Kick"), userPicks);
}

TEST_F (PatternSourceFixture, TheDrawIsTheTopTwentyFourBitsOfTheNextOutput)
{
    loadRock();
    const auto taught = learnRockKick();

    // Each request draws u from the source's engine, and its index there only on a user pick (the database
    // draws from its own), so the outcome of request i follows the seeded engine step by step.
    const ScopedRandomSeed seed (7);
    // A second engine with the same seed predicts each outcome. It stays in step as long as it
    // takes as many outputs as the source does.
    std::mt19937 reference (7);
    for (int i = 0; i < 200; ++i)
    {
        // Dropping 8 of the 32 bits leaves 24, which a float holds exactly, and dividing by 2^24
        // gives a value from 0 up to but not including 1. An output of 2^31 gives exactly 0.5,
        // which is not below the probability and goes to the database.
        const auto u = (float) (reference() >> 8) * (1.0f / 16777216.0f);
        const auto p = source.getRandomPattern ("rock", DrumCategory::Kick, RhythmicType::Foundation, 0, 0.5f);
        const bool user = u < 0.5f;
        // Stops at the first mismatch, since after it the two engines may be out of step and later
        // comparisons would mean nothing.
        ASSERT_EQ (p.name == "Groove_Kick", user) << "request " << i;
        if (user)
            reference(); // the index draw over one candidate
    }
}

// At probability 1 a fitting user pattern is taken, so the grid alone makes the difference. The
// 16-step pattern is found but dropped for grid 32, and the database then answers. Grid 16 accepts
// it, and a negative grid sets no limit, as 0 does.
TEST_F (PatternSourceFixture, UserPatternsOfAnotherGridAreSkipped)
{
    loadRock();
    const auto taught = learnRockKick (16);
    test::LogCapture log;
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ (source.getRandomPattern ("rock", DrumCategory::Kick, RhythmicType::Foundation, 32, 1.0f).name, "Rock 1_Kick");
    EXPECT_EQ (useCountOf (taught.id), 0);
    EXPECT_EQ (log.count ("[PatternSource]   Found 1 user patterns"), 30);

    EXPECT_EQ (source.getRandomPattern ("rock", DrumCategory::Kick, RhythmicType::Foundation, 16, 1.0f).name, "Groove_Kick");
    EXPECT_EQ (source.getRandomPattern ("rock", DrumCategory::Kick, RhythmicType::Foundation, -4, 1.0f).name, "Groove_Kick");
}

TEST_F (PatternSourceFixture, AnUnclassifiedUserPatternIsOfferedForEveryType)
{
    // Written as a store file that predates classification, so the pattern has no type.
    UserPattern unclassified ("Old_Snare", DrumCategory::Snare, hitsAt (16, { 4, 12 }), "rock");
    // One entry per step; the roll is put on step 12, which is also a hit.
    unclassified.rollData.assign (16, StepData {});
    unclassified.rollData[12].rollStyle = 1;
    unclassified.rollData[12].rollCount = 3;
    const auto file = test::makeTempFolder ("source_old").getChildFile ("user_patterns.json");
    juce::Array<juce::var> list { unclassified.toJson() };
    // The var made from this pointer takes shared ownership, so it needs no delete.
    auto* root = new juce::DynamicObject();
    root->setProperty ("patterns", list);
    ASSERT_TRUE (file.replaceWithText (juce::JSON::toString (juce::var (root))));

    UserPatternDatabase oldStore (file);
    PatternSource oldSource (oldStore, genres);
    // Runs through all nine rhythmic types, values 0 to 8.
    for (int t = 0; t <= 8; ++t)
    {
        const auto p = oldSource.getRandomPattern ("rock", DrumCategory::Snare, (RhythmicType) t, 0, 1.0f);
        EXPECT_EQ (p.name, "Old_Snare") << rhythmicTypeToString ((RhythmicType) t);
        EXPECT_EQ (p.gridType, 16);
        // Must hold before entry 12 is read below.
        ASSERT_EQ (p.rollData.size(), 16u);
        EXPECT_TRUE (p.rollData[12].hasRoll());
    }
    // Another genre does not match; an empty genre matches every genre.
    EXPECT_TRUE (oldSource.getRandomPattern ("jazz", DrumCategory::Snare, RhythmicType::Dense, 0, 1.0f).steps.empty());
    // The genre database is not loaded in this test, so a request that the user store does not
    // match returns no steps, as the jazz one does.
    EXPECT_EQ (oldSource.getRandomPattern ({}, DrumCategory::Snare, RhythmicType::Dense, 0, 1.0f).name, "Old_Snare");
}

// The user patterns are consulted twice: first subject to the probability, then again as a last
// resort. At probability 0 the first chance is always passed up, so a user pattern in the result
// must come from the second.
TEST_F (PatternSourceFixture, MatchingUserPatternsAnswerWhenTheDatabaseHasNothing)
{
    const auto taught = learnRockKick();

    // Probability 0 always passes the user patterns on; the database is not loaded.
    test::LogCapture log;
    auto p = source.getRandomPattern ("rock", DrumCategory::Kick, RhythmicType::Foundation, 0, 0.0f);
    EXPECT_EQ (p.name, "Groove_Kick");
    EXPECT_TRUE (log.contains ("[PatternSource]   MIDI database not loaded!"));
    // A pattern taken as the last resort counts as a use too.
    EXPECT_EQ (useCountOf (taught.id), 1);

    // Loaded, but nothing for this genre.
    loadRock();
    // The user store holds no snare, so this answer shows that the database is now in use.
    p = source.getRandomPattern ("rock", DrumCategory::Snare, RhythmicType::Foundation, 0, 0.0f);
    EXPECT_EQ (p.name, "Rock 1_Snare");
    ASSERT_TRUE (users.learnPattern ("Groove_Perc", DrumCategory::Perc, hitsAt (16, { 0, 4, 10 }), "rock", {}, false).typeClassified);
    // The loaded database has no rock perc pattern, so the one just learned is returned in spite
    // of probability 0.
    p = source.getRandomPattern ("rock", DrumCategory::Perc, RhythmicType::Foundation, 0, 0.0f);
    EXPECT_EQ (p.name, "Groove_Perc");

    // Nothing in either store.
    log.clear();
    // The log was cleared first, so the message has to come from this request.
    EXPECT_TRUE (source.getRandomPattern ("rock", DrumCategory::Tom, RhythmicType::Foundation, 0, 0.7f).steps.empty());
    EXPECT_TRUE (log.contains ("[PatternSource]   No patterns found in user DB or MIDI database"));
}

} // namespace
} // namespace tx5
