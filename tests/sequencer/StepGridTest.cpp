/*
 * Checks the grid model of the sequencer on its own, without a component or audio. The tests
 * change a grid through its steps, bars, rows and rolls and read the result back through its
 * queries. They fix how cells move when the shape changes, which attributes travel with a row, and
 * what indexes outside the grid do. Several also check the return value, which tells whether a
 * call changed anything.
 */
#include "sequencer/StepGrid.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

// Lists the active steps of a row in ascending order, so that one comparison covers hits that are
// missing as well as hits that should not be there.
std::vector<int> activeSteps (const StepGrid& grid, int row)
{
    std::vector<int> steps;
    for (int s = 0; s < grid.getTotalSteps(); ++s)
        if (grid.isStepActive (row, s))
            steps.push_back (s);
    return steps;
}

TEST (StepGrid, StartsWithFourNamedRowsOfSixteenSteps)
{
    StepGrid grid;
    EXPECT_EQ (grid.getNumRows(), 4);
    EXPECT_EQ (grid.getTotalSteps(), 16);
    EXPECT_EQ (grid.getNumBars(), 1);
    EXPECT_EQ (grid.getRowNames().joinIntoString (","), "Kick,Snare,Hat,Clap");
    EXPECT_EQ (grid.getRowCategory (0), DrumCategory::Kick);
    EXPECT_EQ (grid.getRowCategory (1), DrumCategory::Snare);
    EXPECT_EQ (grid.getRowCategory (2), DrumCategory::HiHat);
    EXPECT_EQ (grid.getRowCategory (3), DrumCategory::Perc);
}

TEST (StepGrid, NameListsOfAnotherLengthBecomeNumberedRows)
{
    StepGrid grid;
    // One name for three rows: the lengths differ, so the given name is dropped as well and does
    // not stay on row 0.
    grid.initialise (3, 8, { "Kick" });
    EXPECT_EQ (grid.getRowNames().joinIntoString (","), "Row 1,Row 2,Row 3");
    EXPECT_EQ (grid.getRowCategory (0), DrumCategory::Kick);
    EXPECT_EQ (grid.getRowCategory (1), DrumCategory::Kick); // an empty name matches no rule
}

TEST (StepGrid, SetStepsResamplesCellsAndMergesNeighbours)
{
    StepGrid grid;
    for (int s : { 0, 4, 8, 12 })
        grid.setStep (0, s, true);

    // A step s moves to s * 12 / 16, so 4, 8 and 12 become 3, 6 and 9.
    grid.setSteps (12);
    EXPECT_EQ (activeSteps (grid, 0), (std::vector<int> { 0, 3, 6, 9 }));

    StepGrid doubled;
    for (int s : { 0, 1, 5 })
        doubled.setStep (1, s, true);
    // Doubling moves step s to 2 * s: 1 goes to 2 and 5 goes to 10. The odd steps between stay
    // off.
    doubled.setSteps (32);
    EXPECT_EQ (activeSteps (doubled, 1), (std::vector<int> { 0, 2, 10 }));
    // Steps 10 and 11 both halve to 5, so the two hits become one.
    doubled.setStep (1, 11, true);
    doubled.setSteps (16);
    EXPECT_EQ (activeSteps (doubled, 1), (std::vector<int> { 0, 1, 5 }));
    // The count is 16 already, so nothing changes and the call returns false.
    EXPECT_FALSE (doubled.setSteps (16));
    // Zero is raised to one step, which is still a change from 16.
    EXPECT_TRUE (doubled.setSteps (0));
    EXPECT_EQ (doubled.getTotalSteps(), 1);
}

TEST (StepGrid, SetStepsCarriesActiveRollRecordsOnly)
{
    StepGrid grid;
    StepData roll;
    roll.rollStyle = 1;
    roll.rollCount = 3;
    // The record is stamped with the step count of the grid at this moment, 16.
    grid.applyRoll (0, 4, roll);
    ASSERT_EQ (grid.getStepData (0, 4).sourceStepCount, 16);

    // The cell moves from 4 to 8 with its record. The stamp stays at 16, so the length the roll
    // was made for is not lost, and step 4 is left with a default record.
    grid.setSteps (32);
    EXPECT_EQ (grid.getStepData (0, 8).rollCount, 3);
    EXPECT_EQ (grid.getStepData (0, 8).sourceStepCount, 16);
    EXPECT_EQ (grid.getStepData (0, 4).rollCount, 1);
}

TEST (StepGrid, SetBarsCutsOrExtendsAtTheEnd)
{
    StepGrid grid;
    grid.setStep (0, 15, true);
    // A bar is appended, so step 15 stays at 15; resampling to 32 steps would have moved it to 30.
    ASSERT_TRUE (grid.setBars (2));
    EXPECT_EQ (grid.getTotalSteps(), 32);
    EXPECT_EQ (activeSteps (grid, 0), (std::vector<int> { 15 }));

    grid.setStep (0, 20, true);
    // Puts a record into the second bar, so that the cut below has both a cell and a record to
    // drop.
    grid.applyRoll (1, 30, StepData());
    grid.setBars (1);
    EXPECT_EQ (grid.getTotalSteps(), 16);
    EXPECT_EQ (activeSteps (grid, 0), (std::vector<int> { 15 }));
    // The new second bar comes back empty: what the cut removed is not kept for later.
    grid.setBars (2);
    EXPECT_FALSE (grid.isStepActive (0, 20));
    EXPECT_FALSE (grid.getStepData (1, 30).active);
}

TEST (StepGrid, BarCountsAreClampedToOneThroughFour)
{
    StepGrid grid;
    // Zero is clamped to one bar, which the grid has already, so the call reports no change.
    EXPECT_FALSE (grid.setBars (0));
    EXPECT_EQ (grid.getNumBars(), 1);
    // Nine is clamped to four bars, 4 * 16 = 64 steps.
    grid.setBars (9);
    EXPECT_EQ (grid.getNumBars(), 4);
    EXPECT_EQ (grid.getTotalSteps(), 64);
    grid.setBars (3);
    EXPECT_EQ (grid.getNumBars(), 3);
    EXPECT_EQ (grid.getStepsPerBar(), 16);
}

TEST (StepGrid, SwitchingACellOffClearsItsRollButKeepsTheRest)
{
    StepGrid grid;
    StepData roll;
    roll.rollStyle = 2;
    roll.rollCount = 4;
    roll.velocity = 0.5f;
    roll.pan = 0.25f;
    roll.rollIntensity = 0.3f;
    grid.applyRoll (1, 2, roll);
    ASSERT_TRUE (grid.isStepActive (1, 2));

    // Only the style and count fall back to "no roll"; velocity, pan and intensity survive the
    // switch.
    grid.setStep (1, 2, false);
    const auto& d = grid.getStepData (1, 2);
    EXPECT_EQ (d.rollStyle, 0);
    EXPECT_EQ (d.rollCount, 1);
    EXPECT_FLOAT_EQ (d.velocity, 0.5f);
    EXPECT_FLOAT_EQ (d.pan, 0.25f);
    EXPECT_FLOAT_EQ (d.rollIntensity, 0.3f);

    // Switching the cell on again does not bring the old roll back.
    grid.setStep (1, 2, true);
    EXPECT_FALSE (grid.getStepData (1, 2).hasRoll());
    // Row 4 and step 16 are each one past the end of the default grid.
    EXPECT_FALSE (grid.setStep (4, 0, true));
    EXPECT_FALSE (grid.setStep (0, 16, true));
}

TEST (StepGrid, AddTrackRowCopiesAtMostSixteenSteps)
{
    StepGrid grid;
    grid.setBars (2);
    TrackRowSpec spec;
    spec.name = "Ride";
    spec.category = DrumCategory::Ride;
    // Hits on all 32 steps of the two bars: the first 16 are taken over and step 16 stays off.
    spec.steps.assign (32, 1);
    grid.addTrackRow (spec);

    EXPECT_EQ (grid.getNumRows(), 5);
    EXPECT_EQ (grid.getConfiguredRowCount(), 5);
    EXPECT_EQ ((int) activeSteps (grid, 4).size(), 16);
    EXPECT_FALSE (grid.isStepActive (4, 16));
    // The role is coarser than the category: a Ride row plays the Perc role but keeps Ride as its
    // category.
    EXPECT_EQ (grid.getRowRole (4), PatternRole::Perc);
    EXPECT_EQ (grid.getRowCategory (4), DrumCategory::Ride);
    EXPECT_EQ (grid.getRowName (4), "Ride");

    TrackRowSpec shortSpec;
    // A row shorter than the grid is allowed; the steps after its end stay off.
    shortSpec.steps = { 1, 0, 1 };
    grid.addTrackRow (shortSpec);
    EXPECT_EQ (activeSteps (grid, 5), (std::vector<int> { 0, 2 }));
}

TEST (StepGrid, QueriesOutsideTheGridAnswerDefaults)
{
    StepGrid grid;
    // One row and one step out of range: both have to give a usable default record.
    for (auto* d : { &grid.getStepData (-1, 0), &grid.getStepData (0, 999) })
    {
        EXPECT_FLOAT_EQ (d->velocity, 1.0f);
        EXPECT_EQ (d->rollCount, 1);
        EXPECT_EQ (d->sourceStepCount, 16);
    }
    EXPECT_EQ (grid.getRowCategory (17), DrumCategory::Other);
    EXPECT_EQ (grid.getRowFile (-3), juce::File());
    EXPECT_FALSE (grid.isRowSoloed (9));
    EXPECT_FALSE (grid.isStepActive (0, -1));
}

TEST (StepGrid, SampleForCategorySkipsRowsWhoseFileIsGone)
{
    const auto folder = test::makeTempFolder();
    const auto gone = folder.getChildFile ("gone.wav");
    const auto present = folder.getChildFile ("present.wav");
    // The search looks for an existing file, so any content will do.
    present.replaceWithText ("x");

    StepGrid grid;
    // Makes row 1 a second Kick row. Row 0 comes first but its file does not exist, so the search
    // has to go on to row 1.
    grid.setRowCategory (1, DrumCategory::Kick);
    grid.setRowFile (0, gone);
    grid.setRowFile (1, present);
    EXPECT_EQ (grid.getSampleFileForCategory (DrumCategory::Kick), present);
    EXPECT_EQ (grid.getSampleFileForCategory (DrumCategory::Tom), juce::File());
}

TEST (StepGrid, ResetAndInsertKeepEveryRowListInShape)
{
    StepGrid grid;
    grid.setStep (0, 0, true);
    grid.setRowFile (0, juce::File ("/tmp/a.wav"));
    // The single name does not fit two rows, so numbered names are used; steps and files are
    // cleared too.
    grid.resetRows (2, { "A" });
    EXPECT_EQ (grid.getNumRows(), 2);
    EXPECT_EQ (grid.getRowNames().joinIntoString (","), "Row 1,Row 2");
    EXPECT_FALSE (grid.hasAnyActiveStep());
    EXPECT_EQ (grid.getRowFile (0), juce::File());

    // The index is clamped and the position really used is returned: 99 appends after the two
    // rows, -5 inserts at the front.
    EXPECT_EQ (grid.insertRowAt (99), 2);
    EXPECT_EQ (grid.insertRowAt (-5), 0);
    EXPECT_EQ (grid.getNumRows(), 4);
    EXPECT_EQ (grid.getRowName (0), "Row 1");
    EXPECT_EQ (grid.getRowCategory (0), DrumCategory::Other);
    EXPECT_EQ ((int) grid.getAllStepData().size(), 4);
    // Inserted rows do not raise the configured count, unlike rows added with addTrackRow.
    EXPECT_EQ (grid.getConfiguredRowCount(), 2);
}

TEST (StepGrid, RemoveAndSwapMoveEveryAttributeWithItsRow)
{
    StepGrid grid;
    grid.setStep (0, 3, true);
    grid.setRowFile (0, juce::File ("/tmp/kick.wav"));
    grid.setRowLocked (0, true);
    grid.setRowSoloed (1, true);

    ASSERT_TRUE (grid.swapRows (0, 1));
    EXPECT_EQ (grid.getRowName (1), "Kick");
    EXPECT_TRUE (grid.isStepActive (1, 3));
    EXPECT_EQ (grid.getRowFile (1), juce::File ("/tmp/kick.wav"));
    EXPECT_TRUE (grid.isRowLocked (1));
    EXPECT_TRUE (grid.isRowSoloed (0));
    EXPECT_EQ (grid.getRowCategory (1), DrumCategory::Kick);
    EXPECT_EQ (grid.getRowCategory (0), DrumCategory::Snare);

    // Row 0 is now the soloed Snare row, so its solo flag has to go with it.
    ASSERT_TRUE (grid.removeRow (0));
    EXPECT_EQ (grid.getNumRows(), 3);
    EXPECT_EQ (grid.getRowName (0), "Kick");
    EXPECT_FALSE (grid.anyRowSoloed());
    // Three rows are left, so 3 is the first index out of range.
    EXPECT_FALSE (grid.removeRow (3));
    EXPECT_FALSE (grid.swapRows (0, 3));
}

TEST (StepGrid, RollStampsTheStepCountInEightBits)
{
    StepGrid grid;
    grid.setSteps (300);
    grid.applyRoll (0, 0, StepData());
    // The count is kept modulo 256, so 300 is stored as 44.
    EXPECT_EQ (grid.getStepData (0, 0).sourceStepCount, 300 - 256);
    EXPECT_FALSE (grid.applyRoll (0, 300, StepData()));
}

} // namespace
} // namespace tx5
