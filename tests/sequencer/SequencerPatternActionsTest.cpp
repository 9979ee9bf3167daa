/*
 * Exercises what the step sequencer does with whole patterns: applying a set, generating rows or
 * one beat, clearing, filling rows with samples and learning the grid. A set writes straight into
 * the grid and also fixes the genre that later generation uses; generation then reads the genre
 * database or the user's stored patterns, and learning sends rows back to that store. The fixture
 * supplies the sequencer, with kick, snare, hat and clap in rows 0 to 3, and the counter syncs,
 * which goes up on a push to the audio engine and is compared before and after an action.
 */
#include "PatternActionsFixture.h"

#include "core/CheckedFileOutputStream.h"
#include "core/ClockSeed.h"
#include "core/ServiceLocator.h"
#include "core/root/RootWorkflowTestSupport.h"
#include "patterns/PatternLibraryModel.h"
#include "sequencer/SequencerSidePanel.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace tx5
{
namespace
{

using test::rowHits;
using test::rockSet;
using Hits = std::vector<int>;

class PatternActions : public test::PatternActionsFixture
{
};

// Applying a set ignores row locks, unlike the generating and clearing actions tested further
// down. Row 0 is locked and holds a roll beforehand to show that both the hits and the roll are
// replaced.
TEST_F (PatternActions, ARockSetFillsItsRowsLockedOnesTooAndLeavesTheClapRowAlone)
{
    setHits (0, { 1, 8 });
    sequencer.applyRollToCell (0, 8, roll (1, 3));
    sequencer.toggleRowLock (0);
    setHits (3, { 1, 5 });
    sequencer.applyRollToCell (3, 5, roll (2, 4));
    const int before = syncs;

    sequencer.applyPatternSet (rockSet());

    EXPECT_EQ (rowHits (sequencer, 0), (Hits { 0, 8, 10 }));
    EXPECT_EQ (rowHits (sequencer, 1), (Hits { 4, 12 }));
    EXPECT_EQ (rowHits (sequencer, 2), (Hits { 0, 2, 4, 6, 8, 10, 12, 14 }));
    EXPECT_FALSE (sequencer.getStepData (0, 8).hasRoll()) << "a row that received a pattern loses its rolls";
    EXPECT_EQ (sequencer.getStepData (0, 8).rollCount, 1);
    EXPECT_EQ (rowHits (sequencer, 3), (Hits { 1, 5 })) << "Perc has no pattern in the set";
    EXPECT_EQ (sequencer.getStepData (3, 5).rollCount, 4);

    EXPECT_EQ (sequencer.getCurrentGenre(), "rock");
    EXPECT_EQ (sequencer.getSidePanel().getPatternsButton().getButtonText(), "rock");
    EXPECT_EQ (sequencer.getSidePanel().getPatternHeader()->getSummary(), "rock");
    EXPECT_EQ (syncs, before + 1);
    // Kick 3, snare 2, hat 8 and clap 2 make 15 notes. The clap row's step 5 still holds a roll of
    // 4 but adds one note, so the count follows active steps, not roll hits.
    EXPECT_EQ (test::noteOnNumbers (sequencer.getLastMidiPath()).size(), 3u + 2u + 8u + 2u);

    sequencer.applyPatternSet (test::patternSetOf ({}, 16, { { DrumCategory::Kick, { 3 } } }));
    EXPECT_EQ (sequencer.getSidePanel().getPatternsButton().getButtonText(), "Patterns");
    EXPECT_EQ (sequencer.getSidePanel().getPatternHeader()->getSummary(), "None");
}

// One set length and its result. Each kick index must be below setSteps, because the test writes
// it into a vector of that size.
struct LengthCase
{
    const char* label;
    int setSteps;
    int bars;
    Hits kick; // the set's kick, its first steps
    Hits expectedKick;
};

TEST_F (PatternActions, TheSetsLengthPicksTheBarsAndCellsPastAShorterPatternGoOff)
{
    // A started bar of 16 steps counts as a whole one: 24 steps are one and a half bars and give
    // 2. 96 steps would need 6 bars and are held at 4, so the cells end at 63 and the hit on 70 is
    // lost.
    const LengthCase cases[] = {
        { "12 steps: one bar, steps 12 to 15 off", 12, 1, { 0, 4 }, { 0, 4 } },
        { "24 steps: two bars, 24 to 31 off", 24, 2, { 0, 20 }, { 0, 20 } },
        { "32 steps: two bars", 32, 2, { 0, 8, 10, 16 }, { 0, 8, 10, 16 } },
        { "64 steps: four bars", 64, 4, { 0, 48 }, { 0, 48 } },
        { "96 steps: still four bars, cut", 96, 4, { 0, 63, 70 }, { 0, 63 } },
    };
    for (const auto& c : cases)
    {
        // A new component per case, so bars and hits of the previous case cannot leak in.
        StepSequencerComponent fresh { ServiceLocator::getRegistry() };
        // Hits on 13 and 15 lie past the end of the 12-step pattern and have to go off. Step 13 in
        // row 3 stays, because the set brings nothing for that row.
        fresh.setStep (0, 13, true, false);
        fresh.setStep (0, 15, true, false);
        fresh.setStep (3, 13, true, false);
        PatternSet set;
        set.genre = "rock";
        set.categoryPatterns[DrumCategory::Kick].steps.assign ((size_t) c.setSteps, 0);
        for (const int hit : c.kick)
            set.categoryPatterns[DrumCategory::Kick].steps[(size_t) hit] = 1;

        fresh.applyPatternSet (set);
        EXPECT_EQ (fresh.getNumBars(), c.bars) << c.label;
        EXPECT_EQ (rowHits (fresh, 0), c.expectedKick) << c.label;
        EXPECT_EQ (rowHits (fresh, 3), (Hits { 13 })) << c.label;
    }

    PatternSet empty;
    empty.genre = "rock";
    empty.categoryPatterns[DrumCategory::Kick]; // no steps: not a pattern
    sequencer.setBars (2);
    setHits (0, { 5 });
    sequencer.applyPatternSet (empty);
    EXPECT_EQ (sequencer.getNumBars(), 1) << "no steps anywhere: a 16-step target";
    EXPECT_EQ (rowHits (sequencer, 0), (Hits { 5 }));
}

TEST_F (PatternActions, SubcategoryPatternsGoToRowsWhoseNamesMatchTheirKeys)
{
    // The extra row has category Other, which the set does not cover, so the hit it gets can come
    // from its name alone. The match works in both directions and ignores case: key kick is found
    // in Kick 2, and Hat is found in key Open Hat.
    TrackRowSpec second;
    second.name = "Kick 2";
    second.category = DrumCategory::Other;
    sequencer.addTrackRow (second);
    setHits (3, { 9 });

    auto set = test::patternSetOf ("rock", 16, { { DrumCategory::Snare, { 4 } }, { DrumCategory::Kick, { 0 } } });
    set.subcategoryPatterns["kick"].pattern.steps = test::stepsWithHitsAt (16, { 1 });
    set.subcategoryPatterns["Open Hat"].pattern.steps = test::stepsWithHitsAt (16, { 2 });
    sequencer.applyPatternSet (set);

    EXPECT_EQ (rowHits (sequencer, 0), (Hits { 1 })) << "Kick takes the sub-category before its category";
    EXPECT_EQ (rowHits (sequencer, 1), (Hits { 4 }));
    EXPECT_EQ (rowHits (sequencer, 2), (Hits { 2 })) << "Hat lies in Open Hat";
    EXPECT_EQ (rowHits (sequencer, 3), (Hits { 9 }));
    EXPECT_EQ (rowHits (sequencer, 4), (Hits { 1 })) << "Kick 2 holds kick";

    set.subcategoryPatterns[""].pattern.steps = test::stepsWithHitsAt (16, { 7 });
    sequencer.applyPatternSet (set);
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ (rowHits (sequencer, row), (Hits { 7 })) << "the empty key is in every name, row " << row;
}

TEST_F (PatternActions, TheKickRowsButtonTilesTheGenresKickOverThirtyTwoSteps)
{
    markDatabaseLoaded();
    // The set stretches the grid to 32 steps but its own kick has hits in the first bar only,
    // which leaves room to see the repeat.
    sequencer.applyPatternSet (rockSet (32));
    ASSERT_EQ (sequencer.getNumBars(), 2);
    ASSERT_EQ (rowHits (sequencer, 0), (Hits { 0, 8, 10 }));
    const int before = syncs;

    sequencer.getChannelButton (0)->onGenerate (0);
    // The database kick has 16 steps and is written twice: 0, 8, 10 and the same plus 16.
    EXPECT_EQ (rowHits (sequencer, 0), (Hits { 0, 8, 10, 16, 24, 26 }));
    EXPECT_EQ (syncs, before + 1);
    EXPECT_EQ (rowHits (sequencer, 1), (Hits { 4, 12 })) << "other rows stay";
}

TEST_F (PatternActions, ARollOnPatternStepThreeLandsOnStepsThreeAndNineteen)
{
    markDatabaseLoaded();
    sequencer.applyPatternSet (test::patternSetOf ("rolls", 32, { { DrumCategory::Kick, { 0 } } }));
    sequencer.onChannelGenerate (0);

    EXPECT_EQ (rowHits (sequencer, 0), (Hits { 0, 3, 8, 10, 16, 19, 24, 26 }));
    for (const int step : { 3, 19 })
    {
        const auto& data = sequencer.getStepData (0, step);
        EXPECT_TRUE (data.active);
        EXPECT_EQ (data.rollStyle, 2);
        EXPECT_EQ (data.rollCount, 3);
        // The source length stays the pattern's 16, not the grid's 32, in the second copy as well.
        EXPECT_EQ (data.sourceStepCount, 16);
    }
    EXPECT_FALSE (sequencer.getStepData (0, 8).hasRoll());
}

TEST_F (PatternActions, ARowWithoutAPatternIsClearedAndBadRowsAreRefused)
{
    markDatabaseLoaded();
    sequencer.applyPatternSet (test::patternSetOf ("rock", 16, { { DrumCategory::Kick, { 0 } } }));
    setHits (2, { 1, 2 });
    sequencer.applyRollToCell (2, 2, roll (1, 2));
    test::LogCapture log;
    const int before = syncs;

    sequencer.onChannelGenerate (2); // rock has no hi-hat
    EXPECT_TRUE (rowHits (sequencer, 2).empty());
    EXPECT_EQ (sequencer.getStepData (2, 2).rollCount, 2) << "only the steps are cleared";
    EXPECT_TRUE (log.contains ("[StepSequencer]   No pattern found, clearing row"));
    EXPECT_EQ (syncs, before + 1);

    // The nearest index below and the nearest above the four rows. Both return before the push, as
    // the unchanged count shows.
    for (const int row : { -1, 4 })
    {
        sequencer.onChannelGenerate (row);
        EXPECT_TRUE (log.contains ("[StepSequencer] Invalid row index: " + juce::String (row)));
    }
    EXPECT_EQ (syncs, before + 1);
}

struct LockCase
{
    const char* label;
    std::function<void (StepSequencerComponent&)> act;
};

// WithParamInterface instead of TestWithParam, because the fixture already derives from
// testing::Test and a second Test base would make it ambiguous.
class LockedRows : public test::PatternActionsFixture, public ::testing::WithParamInterface<LockCase>
{
};

TEST_P (LockedRows, AreLeftAloneByGenerationClearingAndPopulating)
{
    markDatabaseLoaded();
    sequencer.applyPatternSet (rockSet());
    const auto kept = sample ("kept.wav");
    sequencer.assignSampleToRow (0, kept);
    // Makes the row 0, 1, 8, 10, which differs from the rock kick 0, 8, 10, so a regenerated row
    // would be noticed.
    sequencer.setStep (0, 1, true, false);
    sequencer.toggleRowLock (0);
    const auto lockedHits = rowHits (sequencer, 0);
    const auto fresh = sample ("fresh.wav");
    sequencer.onRequestSampleForCategory = [fresh] (DrumCategory) { return fresh; };

    GetParam().act (sequencer);

    EXPECT_EQ (rowHits (sequencer, 0), lockedHits);
    EXPECT_EQ (sequencer.getRowFile (0), kept);
}

// Beat 0 covers steps 0 to 3 and so the extra hit on step 1; the fallback entry names Kick, the
// category of row 0. Both therefore aim at the locked row.
INSTANTIATE_TEST_SUITE_P (
    Actions, LockedRows,
    ::testing::Values (LockCase { "generate", [] (StepSequencerComponent& s) { s.generateAllChannels(); } },
                       LockCase { "row_button", [] (StepSequencerComponent& s) { s.onChannelGenerate (0); } },
                       LockCase { "fallback", [] (StepSequencerComponent& s) { s.generateForCategory (DrumCategory::Kick); } },
                       LockCase { "beat", [] (StepSequencerComponent& s) { s.onBeatGenerate (0, BarPatternGenerator::Mode::Break); } },
                       LockCase { "clear", [] (StepSequencerComponent& s) { s.clearUnlockedRows(); } },
                       LockCase { "populate", [] (StepSequencerComponent& s) { s.populateTracks(); } }),
    [] (const auto& info) { return std::string (info.param.label); });

TEST_F (PatternActions, GenerateWalksTheGridsRowsAfterRemovalsAndDrops)
{
    markDatabaseLoaded();
    sequencer.applyPatternSet (test::patternSetOf ("rock", 16, {}));
    sequencer.removeRow (3);
    sequencer.removeRow (2); // the configured count stays 4
    ASSERT_EQ (sequencer.getConfig().numRows, 4);

    // The loop must follow the grid, now 2 rows, and not the configured 4, which would reach past
    // the end.
    sequencer.generateAllChannels();
    EXPECT_EQ (rowHits (sequencer, 0), (Hits { 0, 8, 10 }));
    EXPECT_EQ (rowHits (sequencer, 1), (Hits { 4, 12, 14 }));

    juce::StringArray files;
    for (const auto* name : { "a.wav", "b.wav", "c.wav", "d.wav" })
        files.add (sample (name).getFullPathName());
    // Dropping just below row 1, the last one, adds a row per file: 2 + 4 = 6. Now the grid is
    // larger than the configured count, the opposite of the case above.
    sequencer.filesDropped (files, 400, sequencer.cellBounds (1, 0).getBottom() + 2);
    ASSERT_EQ (sequencer.getGrid().getNumRows(), 6);
    ASSERT_EQ (sequencer.getConfig().numRows, 4) << "drops leave the configured count below the grid";
    // A row without a pattern is cleared when visited, so this hit disappears only if the loop
    // gets to row 5.
    setHits (5, { 6 });
    test::LogCapture log;
    sequencer.generateAllChannels();
    EXPECT_TRUE (rowHits (sequencer, 5).empty()) << "the last dropped row was visited";
    EXPECT_EQ (log.count ("[StepSequencer]     No pattern found for category: other"), 4);
    EXPECT_TRUE (log.contains ("generated 2 rows"));
}

TEST_F (PatternActions, GenerateAddsOnePercRowForLearnedChannelsOnlyWhenNoneExists)
{
    markDatabaseLoaded();
    auto& store = UserPatternDatabase::getInstance();
    // Two learned channels of the same category, yet the second run below adds one row for them.
    store.learnPattern ("Conga", DrumCategory::Perc, test::stepsWithHitsAt (16, { 2 }), "hip_hop", "Conga Loop", true);
    store.learnPattern ("Shaker", DrumCategory::Perc, test::stepsWithHitsAt (16, { 3 }), "hip_hop", "Shaker", true);

    sequencer.generateAllChannels();
    EXPECT_EQ (sequencer.getGrid().getNumRows(), 4) << "the Clap row is Perc";

    sequencer.removeRow (3);
    sequencer.generateAllChannels();
    ASSERT_EQ (sequencer.getGrid().getNumRows(), 4);
    EXPECT_EQ (sequencer.getGrid().getRowName (3), "Conga Loop");
    EXPECT_EQ (sequencer.getRowCategory (3), DrumCategory::Perc);
    EXPECT_EQ (sequencer.getGrid().getCells()[3].size(), 16u);
    EXPECT_NE (sequencer.getChannelButton (3), nullptr);
}

struct BeatCase
{
    const char* label;
    int stepsPerBar;
    int beat;
    int first; // first written step, -1 for none
};

TEST_F (PatternActions, ABeatWritesItsFourStepsOfEveryUnlockedRowOnly)
{
    // A beat is four steps from beat * 4. A 16-step bar has beats 0 to 3, and a 12-step bar has 0
    // to 2, so beat 2 there covers 8 to 11.
    const BeatCase cases[] = {
        { "beat 3 of 16", 16, 3, 12 },
        { "beat 4 of 16 is out of range", 16, 4, -1 },
        { "beat 2 of a 12-step bar", 12, 2, 8 },
        { "a negative beat", 16, -1, -1 },
    };
    for (const auto& c : cases)
    {
        StepSequencerComponent fresh { ServiceLocator::getRegistry() };
        int pushes = 0;
        fresh.onSyncToAudioEngine = [&pushes] { ++pushes; };
        fresh.setSteps (c.stepsPerBar);
        // Everything is on beforehand, so a cell that is cleared outside the beat is noticed.
        for (int row = 0; row < 4; ++row)
            for (int step = 0; step < c.stepsPerBar; ++step)
                fresh.setStep (row, step, true, false);
        fresh.toggleRowLock (1);
        pushes = 0;
        test::LogCapture log;

        fresh.onBeatGenerate (c.beat, BarPatternGenerator::Mode::Break);
        for (int row = 0; row < 4; ++row)
            for (int step = 0; step < c.stepsPerBar; ++step)
            {
                // Cells inside the beat of unlocked rows are not checked, as their content is up
                // to the generator. With an out-of-range beat the check covers the whole grid.
                if (row == 1 || c.first < 0 || step < c.first || step >= c.first + 4)
                {
                    EXPECT_TRUE (fresh.isStepActive (row, step)) << c.label << ": row " << row << " step " << step;
                }
            }
        EXPECT_EQ (pushes, c.first < 0 ? 0 : 1) << c.label;
        EXPECT_EQ (log.contains ("[StepSequencer] Beat index out of range"), c.first < 0) << c.label;
    }
}

TEST_F (PatternActions, ClearSwitchesOffUnlockedRowsAndKeepsTheirRecords)
{
    setHits (0, { 0, 2 });
    sequencer.applyRollToCell (0, 2, roll (3, 4));
    setHits (1, { 4 });
    sequencer.toggleRowLock (1);
    const int before = syncs;

    sequencer.getSidePanel().getClearButton().triggerClick();
    test::pumpMessages (20);
    EXPECT_TRUE (rowHits (sequencer, 0).empty());
    // Clearing switches the step off but leaves its roll settings in place, so style 3 is still
    // stored.
    EXPECT_EQ (sequencer.getStepData (0, 2).rollStyle, 3);
    EXPECT_EQ (rowHits (sequencer, 1), (Hits { 4 }));
    EXPECT_EQ (syncs, before + 1);
    EXPECT_TRUE (sequencer.getLastMidiPath().isNotEmpty());
}

TEST_F (PatternActions, PopulateGivesUnlockedRowsALibrarySampleOfTheirCategory)
{
    test::LogCapture log;
    sequencer.populateTracks();
    EXPECT_TRUE (log.contains ("[StepSequencer] No sample provider callback set - cannot populate"));

    const auto kick = sample ("Big Kick.wav");
    const auto snare = sample ("Tight Snare.wav");
    sequencer.onRequestSampleForCategory = [&] (DrumCategory category)
    {
        if (category == DrumCategory::Kick)
            return kick;
        // A path without a file counts as no sample, so the hat row keeps its name and an empty
        // file.
        if (category == DrumCategory::HiHat)
            return root_.getChildFile ("missing.wav");
        return snare;
    };
    std::vector<std::pair<int, juce::File>> changed;
    sequencer.onRowSampleChanged = [&changed] (int row, const juce::File& file) { changed.emplace_back (row, file); };
    sequencer.toggleRowLock (3);
    const int before = syncs;

    sequencer.getPopulateButton().triggerClick();
    test::pumpMessages (20);
    EXPECT_EQ (sequencer.getRowFile (0), kick);
    EXPECT_EQ (sequencer.getGrid().getRowName (0), "Big Kick");
    EXPECT_EQ (sequencer.getRowFile (1), snare);
    EXPECT_EQ (sequencer.getRowFile (2), juce::File());
    EXPECT_EQ (sequencer.getGrid().getRowName (2), "Hat");
    EXPECT_EQ (sequencer.getRowFile (3), juce::File()) << "locked";
    // One call for each row that really got a file, in row order; the hat and the locked row give
    // none.
    EXPECT_EQ (changed, (std::vector<std::pair<int, juce::File>> { { 0, kick }, { 1, snare } }));
    EXPECT_TRUE (log.contains ("[StepSequencer] No sample found for category: Hi-Hat"));
    EXPECT_EQ (syncs, before) << "samples only: the host hears of them through onRowSampleChanged";
}

TEST_F (PatternActions, BeforeAnySetTheFallbackGeneratorTakesAPatternLearnedUnderCustom)
{
    // No set has been applied, so the sequencer has no genre of its own, and the pattern stored
    // under custom has to be found all the same.
    UserPatternDatabase::getInstance().learnPattern ("Kick - custom", DrumCategory::Kick,
                                                     test::stepsWithHitsAt (16, { 0, 4, 9 }), "custom", {}, false);
    setHits (1, { 3 });
    const int before = syncs;

    // The store picks by a clock-based draw. With a single kick stored, twenty different seeds
    // must give the same row.
    for (std::uint32_t seed = 0; seed < 20; ++seed)
    {
        const ScopedClockSeed millisecond (seed); // the library's draws come from the clock
        sequencer.generateForCategory (DrumCategory::Kick);
        ASSERT_EQ (rowHits (sequencer, 0), (Hits { 0, 4, 9 })) << "seed " << seed;
    }
    EXPECT_EQ (rowHits (sequencer, 1), (Hits { 3 }));
    EXPECT_EQ (syncs, before + 20);
}

TEST_F (PatternActions, GenerateWithNoSetAppliedFindsThePatternsAndChannelsLearnedUnderEveryGenre)
{
    markDatabaseLoaded();
    auto& store = UserPatternDatabase::getInstance();
    store.learnPattern ("Kick - custom", DrumCategory::Kick, test::stepsWithHitsAt (16, { 0, 6, 8, 12 }), "custom", {},
                        false);
    store.learnPattern ("Groove_Conga", DrumCategory::Perc, test::stepsWithHitsAt (16, { 0, 4, 8, 14 }), "rock",
                        "Conga Loop", true);
    sequencer.removeRow (3); // the Perc row, so the learned channel adds one
    ASSERT_TRUE (sequencer.getCurrentGenre().isEmpty());

    // With no genre chosen the store is searched across genres: the kick was learned under custom,
    // the conga under rock, and both show up in one run.
    sequencer.generateAllChannels();
    ASSERT_EQ (sequencer.getGrid().getNumRows(), 4) << "the rock channel was read";
    EXPECT_EQ (sequencer.getGrid().getRowName (3), "Conga Loop");
    // The database holds no "hip_hop", so the user patterns answer whatever the draw said.
    EXPECT_EQ (rowHits (sequencer, 0), (Hits { 0, 6, 8, 12 })) << "learned under custom";
    EXPECT_EQ (rowHits (sequencer, 3), (Hits { 0, 4, 8, 14 })) << "learned under rock";

    setHits (0, { 1 });
    sequencer.onChannelGenerate (0);
    EXPECT_EQ (rowHits (sequencer, 0), (Hits { 0, 6, 8, 12 })) << "the row button finds it too";
}

TEST_F (PatternActions, BeforeAnySetGenerationAsksTheUserPatternsOfEveryGenreAndTheDatabaseForHipHop)
{
    markDatabaseLoaded();
    const std::pair<const char*, std::function<void (StepSequencerComponent&)>> actions[] = {
        { "generate", [] (StepSequencerComponent& s) { s.generateAllChannels(); } },
        { "row button", [] (StepSequencerComponent& s) { s.onChannelGenerate (0); } },
        { "beat", [] (StepSequencerComponent& s) { s.onBeatGenerate (1, BarPatternGenerator::Mode::Variation); } },
    };
    for (const auto& [label, act] : actions)
    {
        // Created inside the loop, so an action cannot pass on lines logged by the one before.
        test::LogCapture log;
        act (sequencer);
        // Nothing stands between "genre=" and the comma: the user store is asked without a genre,
        // while the database is asked for hip_hop.
        EXPECT_TRUE (log.contains ("getRandomPattern: genre=,")) << label;
        EXPECT_TRUE (log.contains ("[RhythmicPatternDatabase] No patterns for hip_hop/")) << label;
    }
}

// One pattern, one grid length and the hits both roads must give. Indexes in pattern stay below
// patternSteps, since they are written into a vector of that size.
struct FitCase
{
    const char* label;
    int patternSteps;
    Hits pattern;
    int gridSteps;
    Hits expected;
};

class BothRoads : public test::PatternActionsFixture, public ::testing::WithParamInterface<FitCase>
{
};

// The row button's road reads the genre database; the road without it reads the user's patterns. Both fit the
// one pattern to the grid alike: repeated over a longer grid, its first steps on a shorter one.
TEST_P (BothRoads, FitAPatternToTheGridWithTheSameHits)
{
    const auto& c = GetParam();
    std::vector<std::uint8_t> steps ((size_t) c.patternSteps, 0);
    juce::StringArray stepTexts;
    for (const int hit : c.pattern)
        steps[(size_t) hit] = 1;
    for (const auto step : steps)
        stepTexts.add (juce::String (step));
    const auto file = test::writePatternFile ("\"fit\":{\"kick\":{\"patterns\":[{\"name\":\"Fit_Kick\",\"steps\":["
                                              + stepTexts.joinIntoString (",") + "]}]}}");
    RhythmicPatternDatabase database;
    ASSERT_TRUE (database.loadFromFile (file));
    sequencer.setGenreDatabaseForTesting (&database);
    markDatabaseLoaded();
    // The set has a snare only, so it fixes the genre fit and the grid length while the kick row
    // stays for the generators to fill.
    sequencer.applyPatternSet (test::patternSetOf ("fit", c.gridSteps, { { DrumCategory::Snare, { 1 } } }));
    ASSERT_EQ (sequencer.getGrid().getTotalSteps(), c.gridSteps);

    sequencer.onChannelGenerate (0);
    const auto databaseRoad = rowHits (sequencer, 0);

    // Empties the row, so the second road cannot pass on hits left by the first.
    sequencer.clearUnlockedRows();
    UserPatternDatabase::getInstance().learnPattern ("Fit_Kick", DrumCategory::Kick, steps, "fit", {}, false);
    sequencer.generateForCategory (DrumCategory::Kick);
    const auto userRoad = rowHits (sequencer, 0);

    EXPECT_EQ (databaseRoad, c.expected);
    EXPECT_EQ (userRoad, c.expected);
    // The database is a local variable and the sequencer was given a pointer to it, so the pointer
    // is taken back before the database is destroyed.
    sequencer.setGenreDatabaseForTesting (nullptr);
}

// Twelve steps on 16: the second copy starts at 12, so 0 and 3 land on 12 and 15, while 11 would
// land on 23 and falls off. Two bars on 16 lose 17, 24 and 30.
INSTANTIATE_TEST_SUITE_P (
    Lengths, BothRoads,
    ::testing::Values (FitCase { "one_bar_kick_on_32", 16, { 0, 8, 10 }, 32, { 0, 8, 10, 16, 24, 26 } },
                       FitCase { "one_bar_on_64", 16, { 0, 8, 10 }, 64, { 0, 8, 10, 16, 24, 26, 32, 40, 42, 48, 56, 58 } },
                       FitCase { "two_bars_on_16_take_the_first", 32, { 0, 8, 12, 17, 24, 30 }, 16, { 0, 8, 12 } },
                       FitCase { "twelve_steps_on_16", 12, { 0, 3, 11 }, 16, { 0, 3, 11, 12, 15 } }),
    [] (const auto& info) { return std::string (info.param.label); });

TEST_F (PatternActions, HighlightRowsFlashesTheRowsInTheGridOnly)
{
    // Rows 1 and 3 exist; -1, 4 and 9 lie outside the four rows and are ignored. Asking for row 4
    // gives 0 too.
    sequencer.highlightRows ({ 1, 3, -1, 4, 9 });
    for (int row = 0; row < 4; ++row)
        EXPECT_FLOAT_EQ (sequencer.getRowHighlight (row), row == 1 || row == 3 ? 1.0f : 0.0f) << row;
    EXPECT_FLOAT_EQ (sequencer.getRowHighlight (4), 0.0f);
}

class LearnPattern : public test::PatternActionsFixture
{
protected:
    void SetUp() override
    {
        TX5_SKIP_WITHOUT_DISPLAY();
        PatternActionsFixture::SetUp();
    }

    // Looks through the open modal components for an AlertWindow with this title; other modal
    // components fail the cast and are passed over. Null means that no such alert is open.
    static juce::AlertWindow* alertTitled (const juce::String& title)
    {
        auto* manager = juce::ModalComponentManager::getInstance();
        for (int i = 0; i < manager->getNumModalComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (manager->getModalComponent (i)))
                if (alert->getName() == title)
                    return alert;
        return nullptr;
    }

    static juce::AlertWindow* learnedAlert() { return alertTitled ("Pattern Learned"); }

    // Waits for the alert, dismisses it and waits until it is gone; an alert left open would be
    // found again by the next call. The assertion returns from this helper, not from the calling
    // test.
    static void closeAlert()
    {
        ASSERT_TRUE (test::pumpUntil ([] { return learnedAlert() != nullptr; }, 2000));
        learnedAlert()->exitModalState (0);
        test::pumpUntil ([] { return learnedAlert() == nullptr; }, 2000);
    }
};

TEST_F (LearnPattern, StoresEveryRowWithHitsAndReportsTheCount)
{
    test::LogCapture log;
    sequencer.learnPattern();
    EXPECT_TRUE (log.contains ("[StepSequencer] No active patterns to learn"));
    test::pumpMessages (50);
    EXPECT_EQ (learnedAlert(), nullptr);
    EXPECT_EQ (UserPatternDatabase::getInstance().getPatternCount(), 0);

    setHits (0, { 0, 8 });
    sequencer.applyRollToCell (0, 8, roll (1, 2));
    setHits (2, { 2 });
    sequencer.getSidePanel().getLearnButton().triggerClick();
    test::pumpMessages (20);
    // Custom is the genre used while no set has been applied. The count is of rows with hits, here
    // kick and hat.
    EXPECT_TRUE (log.contains ("[StepSequencer] 2 pattern(s) saved to your library for custom"));
    closeAlert();

    const auto kicks = UserPatternDatabase::getInstance().getPatternsForCategory (DrumCategory::Kick);
    ASSERT_EQ (kicks.size(), 1u);
    EXPECT_EQ (kicks[0].name, "Kick - custom");
    EXPECT_EQ (kicks[0].genre, "custom");
    EXPECT_FALSE (kicks[0].isSubcategory);
    // One record per step of the row, so index 8 is the roll placed on step 8.
    ASSERT_EQ (kicks[0].rollData.size(), 16u);
    EXPECT_EQ (kicks[0].rollData[8].rollCount, 2);
    EXPECT_EQ (UserPatternDatabase::getInstance().getPatternsForCategory (DrumCategory::HiHat)[0].name, "Hat - custom");

    sequencer.applyPatternSet (rockSet());
    sequencer.learnPattern();
    // Now the set fills kick, snare and hat; the clap row has no hits and is left out, which gives
    // 3.
    EXPECT_TRUE (log.contains ("[StepSequencer] 3 pattern(s) saved to your library for rock"));
    closeAlert();
    EXPECT_EQ (UserPatternDatabase::getInstance().findPatternId ("Snare - rock", "rock").isNotEmpty(), true);
}

TEST_F (LearnPattern, ALearnedGridComesBackFromTheLibraryAsOneSetThatFillsEveryRow)
{
    TrackRowSpec second;
    second.name = "Kick 2";
    second.category = DrumCategory::Kick;
    sequencer.addTrackRow (second);
    TrackRowSpec effect;
    effect.name = "Riser";
    effect.category = DrumCategory::Other;
    sequencer.addTrackRow (effect);
    // One list per row, all different. Rows 0 and 4 are both of category Kick, so the category
    // alone cannot send { 0, 8 } and { 3, 11 } back to the right rows.
    const std::vector<Hits> learned = { { 0, 8 }, { 4, 12 }, { 2, 6, 10, 14 }, { 7 }, { 3, 11 }, { 15 } };
    for (int row = 0; row < (int) learned.size(); ++row)
        for (const int step : learned[(size_t) row])
            sequencer.setStep (row, step, true, false);
    sequencer.learnPattern();
    closeAlert();

    const auto sets = PatternLibraryModel::buildUserSets (UserPatternDatabase::getInstance(), "custom");
    ASSERT_EQ (sets.size(), 1u);
    EXPECT_EQ (sets[0].name, "custom");

    StepSequencerComponent fresh { ServiceLocator::getRegistry() };
    fresh.addTrackRow (second);
    fresh.addTrackRow (effect);
    fresh.applyPatternSet (sets[0]);
    for (int row = 0; row < (int) learned.size(); ++row)
        EXPECT_EQ (rowHits (fresh, row), learned[(size_t) row]) << fresh.getGrid().getRowName (row).toStdString();
}

TEST_F (LearnPattern, AWriteThatFailsWarnsThatTheRowsStayInMemoryOnly)
{
    test::AlertRecorder alerts;
    juce::LookAndFeel::setDefaultLookAndFeel (&alerts);
    // Destroyed before alerts, since locals go in reverse order. That takes the recorder out as
    // default look and feel while it still exists, and drops the static disk hook even when an
    // assertion ends the test early.
    struct Reset
    {
        ~Reset()
        {
            CheckedFileOutputStream::fullDiskIn = nullptr;
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        }
    } reset;
    auto& store = UserPatternDatabase::getInstance();
    const auto file = store.getFile();
    const auto before = file.loadFileAsString();
    const auto folder = file.getParentDirectory();
    // The hook reports a full disk for the store's own folder alone, so it does not affect writes
    // elsewhere.
    CheckedFileOutputStream::fullDiskIn = [folder] (const juce::File& where) { return where == folder; };

    test::LogCapture log;
    setHits (0, { 0, 8 });
    setHits (2, { 2 });
    sequencer.getSidePanel().getLearnButton().triggerClick();
    ASSERT_TRUE (test::pumpUntil ([] { return alertTitled ("Save Failed") != nullptr; }, 2000));
    auto* alert = alertTitled ("Save Failed");
    EXPECT_EQ (alert->getAlertType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (alerts.titles, juce::StringArray ("Save Failed"));
    EXPECT_EQ (alerts.messages, juce::StringArray ("The patterns could not be written to your pattern library "
                                                   "(user_patterns.json). They stay available until the program closes."));
    EXPECT_EQ (alerts.buttons, juce::StringArray ("OK"));
    alert->exitModalState (0);
    // The window must be gone before the recorder, the default look and feel, is destroyed.
    ASSERT_TRUE (test::pumpUntil ([] { return alertTitled ("Save Failed") == nullptr; }, 2000));

    EXPECT_TRUE (log.contains ("[StepSequencer] ERROR: 2 learned pattern(s) for custom could not be written; they stay in memory only"));
    EXPECT_FALSE (log.contains ("saved to your library"));
    EXPECT_EQ (store.getPatternCount(), 2) << "kept in memory";
    EXPECT_TRUE (store.findPatternId ("Kick - custom", "custom").isNotEmpty());
    EXPECT_EQ (file.loadFileAsString(), before);
}

class GenerationTail : public test::PatternActionsFixture, public ::testing::WithParamInterface<LockCase>
{
};

TEST_P (GenerationTail, DropsTheReadyWavFileAndPushesThePattern)
{
    markDatabaseLoaded();
    sequencer.assignSampleToRow (0, sample ("kick.wav"));
    sequencer.applyPatternSet (rockSet());
    auto& wave = sequencer.getWaveDragArea();
    wave.startRender();
    // The render finishes some time after startRender, so messages are pumped until the file is
    // ready.
    ASSERT_TRUE (test::pumpUntil ([&wave] { return wave.getState() == WaveDragArea::State::Ready; }));
    const int before = syncs;

    // The action changes the pattern, so a file rendered before it would no longer match; the drag
    // area goes back to Idle and forgets the path.
    GetParam().act (sequencer);
    EXPECT_EQ (wave.getState(), WaveDragArea::State::Idle);
    EXPECT_TRUE (wave.getPreparedFilePath().isEmpty());
    EXPECT_EQ (syncs, before + 1);
}

// The list differs from the one for locked rows: applying a set is here because it changes the
// pattern too, but it ignores locks. Populate is left out, as it changes samples without a push.
INSTANTIATE_TEST_SUITE_P (
    Actions, GenerationTail,
    ::testing::Values (LockCase { "generate", [] (StepSequencerComponent& s) { s.generateAllChannels(); } },
                       LockCase { "row_button", [] (StepSequencerComponent& s) { s.onChannelGenerate (0); } },
                       LockCase { "beat", [] (StepSequencerComponent& s) { s.onBeatGenerate (1, BarPatternGenerator::Mode::Fill); } },
                       LockCase { "clear", [] (StepSequencerComponent& s) { s.clearUnlockedRows(); } },
                       LockCase { "set", [] (StepSequencerComponent& s) { s.applyPatternSet (rockSet()); } }),
    [] (const auto& info) { return std::string (info.param.label); });

} // namespace
} // namespace tx5
