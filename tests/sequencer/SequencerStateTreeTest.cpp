/*
 * Checks that a step sequencer can save its state to a juce::ValueTree with writeToTree and get it
 * back with readFromTree. Small helpers build trees by hand, so a test can hand the restore values
 * that a normal save would not contain. The fixture owns one sequencer and records what its
 * callbacks report, which lets tests check the gains, sample loads and syncs a restore sends out
 * as well as the grid it leaves. Most restore rules sit in one table of cases, each run as build
 * tree, dirty the sequencer, restore, check; the remaining tests cover the written layout, a round
 * trip, an invalid tree, MIDI output and logging.
 */
#include "sequencer/StepSequencerComponent.h"

#include "core/ServiceLocator.h"
#include "sequencer/SequencerStateTree.h"
#include "sequencer/SequencerTestSupport.h"
#include "sequencer/UserPatternDatabase.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

namespace tx5
{
namespace
{

using test::noteOnNumbers;

// A negative index leaves the property out altogether, which is how a test gets a row that must be
// placed by its position. Name and cells are written even when empty; file, soloed and volumeDb
// are left to the caller.
juce::ValueTree makeRow (int index, const juce::String& cells, const juce::String& name = {})
{
    juce::ValueTree row ("row");
    if (index >= 0)
        row.setProperty ("index", index, nullptr);
    row.setProperty ("name", name, nullptr);
    row.setProperty ("cells", cells, nullptr);
    return row;
}

// Sets only the properties of the root. The rows value is a bare number and no row children are
// added, so a test can make the count and the children disagree.
juce::ValueTree makeTree (int rows, int steps = 16, int bars = 1, double tempo = 120.0)
{
    juce::ValueTree tree ("stepSequencer");
    tree.setProperty ("tempo", tempo, nullptr);
    tree.setProperty ("steps", steps, nullptr);
    tree.setProperty ("bars", bars, nullptr);
    tree.setProperty ("beatsPerBar", 4, nullptr);
    tree.setProperty ("rows", rows, nullptr);
    return tree;
}

// Gives one character per step in the row, so comparing with a 16 character string checks the
// length of the row as well as its cells.
juce::String cellsOf (const StepSequencerComponent& s, int row)
{
    juce::String text;
    for (const auto c : s.getGrid().getCells()[(size_t) row])
        text << (c != 0 ? "1" : "0");
    return text;
}

/** A sequencer whose host answers are recorded. */
class StateTreeFixture : public ::testing::Test
{
public:
    // GoogleTest runs this once per test, but the table of restore cases also calls it by hand for
    // each case. It does not clear the recorded values, so that loop has to do so itself.
    void SetUp() override
    {
        folder = test::makeTempFolder();
        sequencer.setSize (800, 200);
        // The callbacks are attached after the sequencer has been constructed, so nothing it
        // reports during construction is recorded.
        sequencer.onRowVolumeChanged = [this] (int row, float gain) { gains[row] = gain; };
        sequencer.onSyncToAudioEngine = [this] { ++syncs; };
        sequencer.onRowSampleChanged = [this] (int row, const juce::File& file)
        {
            sampleChanges[row] = file;
            ++sampleCalls;
        };
    }

    // Writes the audio file on the first request for a name and afterwards returns the same path,
    // so tests can call it again to get the expected value. The write is checked with EXPECT
    // because GoogleTest's ASSERT macros need a function returning void.
    juce::File sample (const juce::String& name)
    {
        const auto file = folder.getChildFile (name);
        if (! file.existsAsFile())
        {
            EXPECT_TRUE (test::writeAudioFile (file, test::makeClicks ({ 0.0 }, 44100.0, 0.05, 1, 0.5f), 44100.0));
        }
        return file;
    }

    juce::File folder;
    StepSequencerComponent sequencer { ServiceLocator::getRegistry() };
    std::map<int, float> gains;
    std::map<int, juce::File> sampleChanges;
    // The maps keep one entry per row, so a second load of the same row would overwrite the first
    // unseen. This counter goes up on each call and shows such repeats.
    int sampleCalls = 0;
    int syncs = 0;
};

TEST_F (StateTreeFixture, WrittenTreeHasThePropertiesAndOnlyNonDefaultCells)
{
    sequencer.setTempo (97.5);
    sequencer.setStep (1, 3, true, false);
    // Only the velocity shape differs from the defaults here, to find out whether that is enough
    // for a step record to be written.
    StepData shapeOnly;
    shapeOnly.velocityShape = 2;
    sequencer.applyRollToCell (2, 5, shapeOnly);
    StepData roll;
    roll.rollStyle = 1;
    roll.rollCount = 3;
    sequencer.applyRollToCell (0, 4, roll);
    sequencer.assignSampleToRow (1, sample ("snare.wav"));
    sequencer.getVolumeKnob (1)->setValueDb (-6.0f);
    sequencer.toggleRowSolo (1);

    // The tree starts with a foreign property and a foreign child. Ending with exactly five
    // properties and four children shows that writeToTree replaces old content instead of adding
    // to it.
    juce::ValueTree tree ("stepSequencer");
    tree.setProperty ("version", 1, nullptr);
    tree.appendChild (juce::ValueTree ("stale"), nullptr);
    sequencer.writeToTree (tree);

    // Names are compared by position, so the order in which properties are written is part of what
    // this test fixes. Reordering the writes would fail here even with the same values.
    const char* names[] = { "tempo", "steps", "bars", "beatsPerBar", "rows" };
    ASSERT_EQ (tree.getNumProperties(), 5) << "version is cleared too";
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (tree.getPropertyName (i).toString(), names[i]);
    EXPECT_DOUBLE_EQ ((double) tree["tempo"], 97.5);
    EXPECT_EQ ((int) tree["rows"], 4);
    ASSERT_EQ (tree.getNumChildren(), 4);

    const auto row1 = tree.getChild (1);
    const char* rowNames[] = { "index", "name", "file", "cells", "soloed", "volumeDb" };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (row1.getPropertyName (i).toString(), rowNames[i]);
    // Assigning snare.wav also named the row, using the file name without its extension.
    EXPECT_EQ (row1["name"].toString(), "snare");
    EXPECT_EQ (row1["file"].toString(), sample ("snare.wav").getFullPathName());
    // Steps count from zero: step 3 is the fourth character, followed by twelve zeros.
    EXPECT_EQ (row1["cells"].toString(), "0001000000000000");
    EXPECT_TRUE ((bool) row1["soloed"]);
    EXPECT_DOUBLE_EQ ((double) row1["volumeDb"], -6.0);
    EXPECT_EQ (tree.getChild (3)["file"].toString(), "");

    // Row 1 has an active step but no roll, so the cells string holds all there is to say and no
    // steps child is written.
    EXPECT_FALSE (row1.getChildWithName ("steps").isValid());
    EXPECT_FALSE (tree.getChild (2).getChildWithName ("steps").isValid()) << "a velocity shape alone is not stored";
    const auto steps = tree.getChild (0).getChildWithName ("steps");
    ASSERT_EQ (steps.getNumChildren(), 1);
    EXPECT_EQ ((int) steps.getChild (0)["index"], 4);
    EXPECT_EQ ((int) steps.getChild (0)["rollCount"], 3);
    // The roll changed just its style and count, yet the record has eight properties, so values
    // left at their defaults are written with it.
    EXPECT_EQ (steps.getChild (0).getNumProperties(), 8);
}

TEST_F (StateTreeFixture, ARollAndTheTempoComeBackInAFreshSequencer)
{
    // The roll is set on 32 steps and carried back to 16: its record says 32.
    sequencer.setSteps (32);
    StepData roll;
    roll.rollStyle = 2;
    roll.rollCount = 3;
    roll.velocity = 0.7f;
    roll.pan = -0.25f;
    roll.pitchOffset = -3;
    roll.rollIntensity = 0.4f;
    roll.velocityShape = 1;
    // Step 8 of 32 lies a quarter of the way through the pattern. Back on 16 steps that is 8 * 16
    // / 32 = 4, which is why the later checks read step 4.
    sequencer.applyRollToCell (0, 8, roll);
    sequencer.setSteps (16);
    sequencer.setStep (3, 15, true, false);
    sequencer.setTempo (133.0);
    // Makes sure the source count really is 32 before saving. If it were already 16, the last
    // check of this test would pass without proving that the value is left out of the tree.
    ASSERT_EQ (sequencer.getStepData (0, 4).sourceStepCount, 32);

    juce::ValueTree tree ("stepSequencer");
    sequencer.writeToTree (tree);

    StepSequencerComponent restored { ServiceLocator::getRegistry() };
    restored.readFromTree (tree);
    EXPECT_DOUBLE_EQ (restored.getTempo(), 133.0);
    // The tempo box is checked apart from the value, since a restore has to refresh the displayed
    // text too, shown with three decimals.
    EXPECT_EQ (restored.getTempoBox().getText(), "133.000");
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ (cellsOf (restored, r), cellsOf (sequencer, r)) << r;
    const auto& back = restored.getStepData (0, 4);
    EXPECT_TRUE (back.active);
    EXPECT_EQ (back.rollStyle, 2);
    EXPECT_EQ (back.rollCount, 3);
    EXPECT_FLOAT_EQ (back.velocity, 0.7f);
    EXPECT_FLOAT_EQ (back.pan, -0.25f);
    EXPECT_EQ (back.pitchOffset, -3);
    EXPECT_FLOAT_EQ (back.rollIntensity, 0.4f);
    EXPECT_EQ (back.velocityShape, 1);
    EXPECT_EQ (back.sourceStepCount, 16) << "not stored";
}

// One row of the restore table. The lambdas capture nothing and reach the fixture through their
// argument, which works because its members are public; protected ones could not be used through a
// reference to the base class.
struct RestoreCase
{
    const char* label;
    std::function<juce::ValueTree (StateTreeFixture&)> makeTree;
    // A failed ASSERT inside this function leaves only the function, so the loop still goes on to
    // the next case.
    std::function<void (StateTreeFixture&)> check;
};

TEST_F (StateTreeFixture, EdgeCasesOfARestore)
{
    const std::vector<RestoreCase> cases {
        { "rows 2 with three row children",
          [] (StateTreeFixture&)
          {
              auto t = makeTree (2);
              t.appendChild (makeRow (0, "1"), nullptr);
              t.appendChild (makeRow (1, "01"), nullptr);
              t.appendChild (makeRow (2, "001", "Extra"), nullptr);
              return t;
          },
          [] (StateTreeFixture& f)
          {
              EXPECT_EQ (f.sequencer.getGrid().getNumRows(), 2);
              EXPECT_EQ (cellsOf (f.sequencer, 1), "0100000000000000");
              // "Extra" is also the name of the row added before each restore, so this catches
              // both an old row that survives and the surplus third child being read.
              EXPECT_FALSE (f.sequencer.getGrid().getRowNames().contains ("Extra"));
          } },
        { "rows 6 with four row children: the last two rows empty, solo and volume for all",
          [] (StateTreeFixture&)
          {
              auto t = makeTree (6);
              // Children cover indices 0 to 3, and a later one covers 5. Row 4 gets no child at
              // all, so the case tests a missing row beside one that is present but blank.
              for (int i = 0; i < 4; ++i)
              {
                  auto row = makeRow (i, "1", "R" + juce::String (i));
                  row.setProperty ("soloed", i == 3, nullptr);
                  row.setProperty ("volumeDb", -3.0 * i, nullptr);
                  t.appendChild (row, nullptr);
              }
              auto last = makeRow (5, "", "");
              last.setProperty ("soloed", true, nullptr);
              last.setProperty ("volumeDb", -12.0, nullptr);
              t.appendChild (last, nullptr);
              return t;
          },
          [] (StateTreeFixture& f)
          {
              const auto& grid = f.sequencer.getGrid();
              ASSERT_EQ (grid.getNumRows(), 6);
              EXPECT_EQ (grid.getRowName (3), "R3");
              EXPECT_EQ (grid.getRowName (4), "");
              EXPECT_EQ (cellsOf (f.sequencer, 4), "0000000000000000");
              EXPECT_TRUE (f.sequencer.isRowSoloed (3));
              EXPECT_TRUE (f.sequencer.isRowSoloed (5));
              ASSERT_NE (f.sequencer.getVolumeKnob (5), nullptr);
              EXPECT_FLOAT_EQ (f.sequencer.getVolumeKnob (5)->getValueDb(), -12.0f);
              // -12 dB is 10^(-12/20), about 0.251. The callback receives this linear gain, while
              // the knob holds decibels.
              EXPECT_NEAR (f.gains.at (5), std::pow (10.0f, -12.0f / 20.0f), 1e-5);
              EXPECT_NE (f.sequencer.getChannelButton (5), nullptr);
          } },
        { "cells shorter, longer and with other characters",
          [] (StateTreeFixture&)
          {
              auto t = makeTree (3);
              t.appendChild (makeRow (0, "11"), nullptr);
              // Fifteen zeros and five ones: the first one lands on step 15, the last of the grid,
              // and the other four are cut off.
              t.appendChild (makeRow (1, "00000000000000011111"), nullptr);
              // An unknown character counts as an off step but keeps its place, so "1x1o1" reads
              // as 10101 and the later cells do not shift left.
              t.appendChild (makeRow (2, "1x1o1"), nullptr);
              return t;
          },
          [] (StateTreeFixture& f)
          {
              EXPECT_EQ (cellsOf (f.sequencer, 0), "1100000000000000");
              EXPECT_EQ (cellsOf (f.sequencer, 1), "0000000000000001");
              EXPECT_EQ (cellsOf (f.sequencer, 2), "1010100000000000");
          } },
        { "bars 7 and steps 0", [] (StateTreeFixture&) { return makeTree (4, 0, 7); },
          [] (StateTreeFixture& f)
          {
              // Bars are limited to 4 and steps raised to 1. The total stays 1 with four bars, so
              // the steps value is the whole pattern length and is not multiplied by the bars.
              EXPECT_EQ (f.sequencer.getNumBars(), 4);
              EXPECT_EQ (f.sequencer.getGrid().getTotalSteps(), 1);
          } },
        { "tempo 400", [] (StateTreeFixture&) { return makeTree (4, 16, 1, 400.0); },
          [] (StateTreeFixture& f) { EXPECT_DOUBLE_EQ (f.sequencer.getTempo(), 300.0); } },
        { "tempo not a number",
          [] (StateTreeFixture&)
          {
              auto t = makeTree (4);
              // JUCE turns text without a number into 0.0, which is then raised to the lowest
              // tempo, 30. The old tempo is not kept.
              t.setProperty ("tempo", "fast", nullptr);
              return t;
          },
          [] (StateTreeFixture& f) { EXPECT_DOUBLE_EQ (f.sequencer.getTempo(), 30.0); } },
        { "volume 10 dB",
          [] (StateTreeFixture&)
          {
              auto t = makeTree (1);
              auto row = makeRow (0, "1");
              row.setProperty ("volumeDb", 10.0, nullptr);
              t.appendChild (row, nullptr);
              return t;
          },
          [] (StateTreeFixture& f)
          {
              EXPECT_FLOAT_EQ (f.sequencer.getVolumeKnob (0)->getValueDb(), 6.0f);
              // The knob stops at 6 dB, but the gain reported is that of the stored 10 dB:
              // 10^(10/20), about 3.162, where 6 dB would give about 1.995.
              EXPECT_NEAR (f.gains.at (0), std::pow (10.0f, 0.5f), 1e-5);
          } },
        { "volume -100 dB is silent",
          [] (StateTreeFixture&)
          {
              auto t = makeTree (1);
              auto row = makeRow (0, "1");
              // The plain formula would give 0.00001 here. The check asks for exactly zero, so
              // very low volumes must be cut to real silence.
              row.setProperty ("volumeDb", -100.0, nullptr);
              t.appendChild (row, nullptr);
              return t;
          },
          [] (StateTreeFixture& f) { EXPECT_EQ (f.gains.at (0), 0.0f); } },
        { "rows and steps far beyond a grid are bounded", [] (StateTreeFixture&) { return makeTree (100000, 1 << 30); },
          [] (StateTreeFixture& f)
          {
              // Both counts come from the tree and together set how many cells the grid holds, so
              // each must be bounded before the grid is sized.
              EXPECT_EQ (f.sequencer.getGrid().getNumRows(), SequencerStateTree::maxRows);
              EXPECT_EQ (f.sequencer.getGrid().getTotalSteps(), SequencerStateTree::maxSteps);
          } },
        { "rows 0 gives one numbered row", [] (StateTreeFixture&) { return makeTree (0); },
          [] (StateTreeFixture& f)
          {
              EXPECT_EQ (f.sequencer.getGrid().getNumRows(), 1);
              // The number in the name counts from one. Here the tree has no row children at all;
              // in the six-row case, the row without a child ends up with an empty name.
              EXPECT_EQ (f.sequencer.getGrid().getRowName (0), "Row 1");
          } },
        { "a row without an index takes its place among all children",
          [] (StateTreeFixture&)
          {
              auto t = makeTree (3);
              // This child is not a row but still takes position 0. The unindexed row after it is
              // child 1 and so fills row 1, not row 0.
              t.appendChild (juce::ValueTree ("other"), nullptr);
              t.appendChild (makeRow (-1, "0001", "Second"), nullptr);
              return t;
          },
          [] (StateTreeFixture& f)
          {
              EXPECT_EQ (f.sequencer.getGrid().getRowName (1), "Second");
              EXPECT_EQ (cellsOf (f.sequencer, 1), "0001000000000000");
          } },
        { "row files: existing, gone and relative",
          [] (StateTreeFixture& f)
          {
              auto t = makeTree (3);
              auto a = makeRow (0, "1");
              a.setProperty ("file", f.sample ("kick.wav").getFullPathName(), nullptr);
              auto b = makeRow (1, "1");
              b.setProperty ("file", f.folder.getChildFile ("gone.wav").getFullPathName(), nullptr);
              auto c = makeRow (2, "1");
              // A file called kick.wav does exist in the test folder, but a bare name is not
              // looked up there; only the full path in row 0 brings a sample back.
              c.setProperty ("file", "kick.wav", nullptr);
              for (auto* row : { &a, &b, &c })
                  t.appendChild (*row, nullptr);
              return t;
          },
          [] (StateTreeFixture& f)
          {
              EXPECT_EQ (f.sequencer.getRowFile (0), f.sample ("kick.wav"));
              EXPECT_EQ (f.sequencer.getRowFile (1), juce::File());
              EXPECT_EQ (f.sequencer.getRowFile (2), juce::File());
              EXPECT_EQ (f.sampleChanges.size(), 1u);
              EXPECT_EQ (f.sequencer.getGrid().getRowName (0), "") << "the name is not taken from the file";
              ASSERT_NE (f.sequencer.getRowThumbnail (0), nullptr);
              EXPECT_GT (f.sequencer.getRowThumbnail (0)->getTotalLength(), 0.0);
          } },
        { "step records: defaults, bad indices and NaN",
          [] (StateTreeFixture&)
          {
              auto t = makeTree (1);
              auto row = makeRow (0, "11");
              juce::ValueTree steps ("steps");
              juce::ValueTree first ("step");
              first.setProperty ("index", 0, nullptr);
              first.setProperty ("velocity", std::nan (""), nullptr);
              first.setProperty ("rollStyle", 3, nullptr);
              // Unlike a row, a step record without an index is dropped, not placed by position.
              // Taken as step 0 or as step 1, its count of 4 would show up in the checks below.
              juce::ValueTree noIndex ("step");
              noIndex.setProperty ("rollCount", 4, nullptr);
              juce::ValueTree outside ("step");
              // Index 16 is one past the end of a 16 step row, the smallest value that must be
              // refused.
              outside.setProperty ("index", 16, nullptr);
              outside.setProperty ("rollCount", 4, nullptr);
              for (auto* s : { &first, &noIndex, &outside })
                  steps.appendChild (*s, nullptr);
              row.appendChild (steps, nullptr);
              t.appendChild (row, nullptr);
              return t;
          },
          [] (StateTreeFixture& f)
          {
              const auto& d = f.sequencer.getStepData (0, 0);
              EXPECT_TRUE (d.active);
              EXPECT_EQ (d.rollStyle, 3);
              EXPECT_EQ (d.rollCount, 1);
              EXPECT_FLOAT_EQ (d.velocity, 1.0f);
              EXPECT_FLOAT_EQ (d.rollIntensity, 1.0f);
              for (int s = 1; s < 16; ++s)
                  EXPECT_EQ (f.sequencer.getStepData (0, s).rollCount, 1) << s;
          } },
        { "step floats past a float's range read as their defaults",
          [] (StateTreeFixture&)
          {
              auto t = makeTree (1);
              auto row = makeRow (0, "1");
              juce::ValueTree steps ("steps");
              // These are ordinary finite doubles, but a float ends near 3.4e38, so a test for NaN
              // or infinity made before narrowing would let them through. The rollCount of 2 shows
              // that the rest of the record is still used.
              steps.appendChild (juce::ValueTree ("step", { { "index", 0 }, { "rollCount", 2 }, { "velocity", 1.0e39 },
                                                            { "pan", -1.0e39 }, { "rollIntensity", 1.0e300 } }),
                                 nullptr);
              row.appendChild (steps, nullptr);
              t.appendChild (row, nullptr);
              return t;
          },
          [] (StateTreeFixture& f)
          {
              const auto& d = f.sequencer.getStepData (0, 0);
              EXPECT_EQ (d.rollCount, 2);
              EXPECT_FLOAT_EQ (d.velocity, 1.0f);
              EXPECT_FLOAT_EQ (d.pan, 0.0f);
              EXPECT_FLOAT_EQ (d.rollIntensity, 1.0f);
          } },
        { "many children for a row: the last of each row is read, each row's file taken once",
          [] (StateTreeFixture& f)
          {
              auto t = makeTree (2);
              for (int i = 0; i < 2000; ++i)
              {
                  // Even children go to row 0 and odd ones to row 1, a thousand each. Only 1998
                  // and 1999, the last of each row, carry "0011", so an earlier child winning
                  // would show in the cells as well as the name.
                  auto row = makeRow (i % 2, i >= 1998 ? "0011" : "1", "R" + juce::String (i));
                  row.setProperty ("file", f.sample ("kick.wav").getFullPathName(), nullptr);
                  t.appendChild (row, nullptr);
              }
              t.appendChild (makeRow (5, "1", "Past the rows"), nullptr);
              return t;
          },
          [] (StateTreeFixture& f)
          {
              EXPECT_EQ (f.sequencer.getGrid().getRowName (0), "R1998");
              EXPECT_EQ (f.sequencer.getGrid().getRowName (1), "R1999");
              EXPECT_EQ (cellsOf (f.sequencer, 0), "0011000000000000");
              EXPECT_EQ (f.sampleChanges.size(), 2u);
              EXPECT_EQ (f.sampleCalls, 2) << "one file and sample load a row";
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        StateTreeFixture::SetUp();
        // Every case starts from a used sequencer with more rows than the default, a file and a volume.
        sequencer.initialise (StepSequencerComponent::Config());
        TrackRowSpec extra;
        extra.name = "Extra";
        sequencer.addTrackRow (extra);
        sequencer.rebuildChannelButtons();
        sequencer.assignSampleToRow (0, sample ("old.wav"));
        sequencer.getVolumeKnob (0)->setValueDb (-20.0f);
        // Leaves a step on that the restore has to clear. The case with many children expects row
        // 0 to read "0011", so a leftover step 0 would fail it.
        sequencer.setStep (0, 0, true, false);
        // Clearing comes after the preparation, because assigning the old sample and turning the
        // knob may fire the same callbacks. From here on the records hold only what the restore
        // reports.
        gains.clear();
        sampleChanges.clear();
        sampleCalls = 0;

        sequencer.readFromTree (c.makeTree (*this));
        c.check (*this);
    }
}

TEST_F (StateTreeFixture, AnInvalidTreeChangesNothing)
{
    sequencer.setStep (2, 2, true, false);
    sequencer.setTempo (90.0);
    // The edits above may have synced already, so the count restarts here and any sync seen later
    // comes from readFromTree.
    syncs = 0;
    sequencer.readFromTree (juce::ValueTree());
    EXPECT_TRUE (sequencer.isStepActive (2, 2));
    EXPECT_DOUBLE_EQ (sequencer.getTempo(), 90.0);
    EXPECT_EQ (syncs, 0);
}

TEST_F (StateTreeFixture, RestoreClearsOldRowSamplesAndEndsWithOneMidiFileOfTheMappedRows)
{
    test::FakeMidiNotes notes;
    sequencer.assignSampleToRow (3, sample ("old.wav"));
    const auto edited = sample ("old_edited.wav");
    // Gives row 3 a play file that differs from its assigned file, so the restore has two things
    // to forget: the sample and its edited version.
    sequencer.updateThumbnailForFile (sample ("old.wav").getFullPathName(), edited);
    ASSERT_EQ (sequencer.getRowPlayFile (3), edited);

    auto tree = makeTree (4);
    auto kick = makeRow (0, "1000", "Kick");
    kick.setProperty ("file", sample ("a.wav").getFullPathName(), nullptr);
    auto snare = makeRow (1, "0100", "Snare");
    snare.setProperty ("file", sample ("b.wav").getFullPathName(), nullptr);
    tree.appendChild (kick, nullptr);
    tree.appendChild (snare, nullptr);

    // Capturing starts after the preparation, so the counted log lines belong to the restore
    // alone.
    test::LogCapture log;
    syncs = 0;
    sequencer.readFromTree (tree);

    // The rows' own samples, mapped when the file was written, after both rows had them.
    const std::vector<int> mapped { notes.notes.at (sample ("a.wav").getFullPathName()),
                                    notes.notes.at (sample ("b.wav").getFullPathName()) };
    // Kick plays on step 0 and Snare on step 1, so the notes are expected in that order: the
    // number mapped to a.wav, then the one for b.wav.
    EXPECT_EQ (noteOnNumbers (juce::File (sequencer.getLastMidiPath())), mapped);
    EXPECT_EQ (sequencer.getRowPlayFile (1), sample ("b.wav"));
    // The tree has no child for row 3, and that must empty the row rather than leave its old
    // sample playing. The thumbnail object stays but has no length.
    EXPECT_EQ (sequencer.getRowPlayFile (3), juce::File());
    ASSERT_NE (sequencer.getRowThumbnail (3), nullptr);
    EXPECT_EQ (sequencer.getRowThumbnail (3)->getTotalLength(), 0.0);
    EXPECT_LE (log.count ("midiMap override rows resolved"), 3) << "no rewrite per cell";
    EXPECT_GE (syncs, 2);
    EXPECT_TRUE (log.contains ("[StepSequencer] readFromTree: tempo=120.0 steps=16 bars=1 rows=4"));
}

TEST_F (StateTreeFixture, InitialisationLogsTheStoredPatternCount)
{
    // The capture has to exist before the new sequencer, since the line is logged while that one
    // is constructed. The fixture's own sequencer was built earlier and cannot supply it.
    test::LogCapture log;
    StepSequencerComponent fresh { ServiceLocator::getRegistry() };
    EXPECT_TRUE (log.contains ("[StepSequencer] User pattern database: "
                               + juce::String (UserPatternDatabase::getInstance().getPatternCount()) + " patterns"));
}

} // namespace
} // namespace tx5
