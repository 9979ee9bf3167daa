/*
 * Turns the step sequencer's pattern into a juce::ValueTree and back. write empties the tree, then
 * stores tempo and grid size and one child per row, with the cells as a string of 0 and 1 and the
 * roll records as a sparse list. read works in a fixed order: it picks one child for each row,
 * sizes the grid, fills the rows one by one, and only then rebuilds the MIDI file and asks the
 * host to sync. Row and step counts from the tree are capped before they size anything.
 */
#include "sequencer/SequencerStateTree.h"

#include "core/StoredNumbers.h"
#include "sequencer/StepSequencerComponent.h"
#include "sequencer/StepSequencerLog.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tx5
{

namespace
{
const juce::Identifier tempoId { "tempo" }, stepsId { "steps" }, barsId { "bars" }, beatsPerBarId { "beatsPerBar" },
    rowsId { "rows" }, rowType { "row" }, indexId { "index" }, nameId { "name" }, fileId { "file" },
    cellsId { "cells" }, soloedId { "soloed" }, volumeDbId { "volumeDb" }, stepType { "step" },
    rollCountId { "rollCount" }, velocityId { "velocity" }, pitchOffsetId { "pitchOffset" }, panId { "pan" },
    rollStyleId { "rollStyle" }, velocityShapeId { "velocityShape" }, rollIntensityId { "rollIntensity" };

// Differences below 0.001 count as none, so a velocity of 0.9995 is still the default and needs no
// stored entry.
bool isNonDefault (const StepData& d)
{
    return d.rollCount > 1 || std::abs (d.velocity - 1.0f) >= 0.001f || d.pitchOffset != 0
           || std::abs (d.pan) >= 0.001f || std::abs (d.rollIntensity - 1.0f) >= 0.001f;
}

// Each entry carries its own step index because default records are skipped: 16 records where just
// number 5 has a roll of 3 give one child with index 5 and rollCount 3. The on state is not
// written here, since the row's cells string holds it.
juce::ValueTree makeStepsNode (const std::vector<StepData>& records)
{
    juce::ValueTree steps (stepsId);
    for (size_t s = 0; s < records.size(); ++s)
    {
        const auto& d = records[s];
        if (! isNonDefault (d))
            continue;
        juce::ValueTree step (stepType);
        step.setProperty (indexId, (int) s, nullptr);
        step.setProperty (rollCountId, (int) d.rollCount, nullptr);
        step.setProperty (velocityId, (double) d.velocity, nullptr);
        step.setProperty (pitchOffsetId, (int) d.pitchOffset, nullptr);
        step.setProperty (panId, (double) d.pan, nullptr);
        step.setProperty (rollStyleId, (int) d.rollStyle, nullptr);
        step.setProperty (velocityShapeId, (int) d.velocityShape, nullptr);
        step.setProperty (rollIntensityId, (double) d.rollIntensity, nullptr);
        steps.appendChild (step, nullptr);
    }
    return steps;
}

/** The roll fields of a stored step over the cell's record; its on state and source step count stay. */
StepData readStepRecord (const juce::ValueTree& step, StepData record)
{
    // The fallbacks for count, velocity, pitch, pan and intensity are the values isNonDefault
    // compares with, so an absent property resets the field to its default rather than leaving
    // what the record held.
    record.rollCount = (std::uint8_t) storedInt (step.getProperty (rollCountId, 1), 1);
    record.velocity = storedFloat (step.getProperty (velocityId, 1.0), 1.0f);
    record.pitchOffset = (std::int32_t) storedInt (step.getProperty (pitchOffsetId, 0), 0);
    record.pan = storedFloat (step.getProperty (panId, 0.0), 0.0f);
    record.rollStyle = (std::uint8_t) storedInt (step.getProperty (rollStyleId, 0), 0);
    record.velocityShape = (std::uint8_t) storedInt (step.getProperty (velocityShapeId, 0), 0);
    record.rollIntensity = storedFloat (step.getProperty (rollIntensityId, 1.0), 1.0f);
    return record;
}

/** A row child's index: its "index", else its place among all children of the node. */
int rowIndexOf (const juce::ValueTree& tree, int childPosition)
{
    return storedInt (tree.getChild (childPosition).getProperty (indexId, childPosition), childPosition);
}

juce::File existingFileOf (const juce::String& path)
{
    // Only absolute paths: JUCE would read any other text against the working folder.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return {};
    const juce::File file (path);
    // A folder or a missing file gives an empty File, which read tests for before it touches the
    // row's sample.
    return file.existsAsFile() ? file : juce::File();
}
} // namespace

void SequencerStateTree::write (const StepSequencerComponent& sequencer, juce::ValueTree& tree)
{
    // The node is emptied in place, so a parent tree that holds it keeps the same child. The loop
    // below counts down, which keeps the indexes still to visit valid as children go.
    tree.removeAllProperties (nullptr);
    for (int i = tree.getNumChildren(); --i >= 0;)
        tree.removeChild (i, nullptr);

    const auto& grid = sequencer.getGrid();
    const int rows = grid.getNumRows();
    tree.setProperty (tempoId, sequencer.getTempo(), nullptr);
    tree.setProperty (stepsId, sequencer.getConfig().numSteps, nullptr);
    tree.setProperty (barsId, grid.getNumBars(), nullptr);
    tree.setProperty (beatsPerBarId, sequencer.getConfig().beatsPerBar, nullptr);
    tree.setProperty (rowsId, rows, nullptr);

    for (int i = 0; i < rows; ++i)
    {
        juce::ValueTree row (rowType);
        row.setProperty (indexId, i, nullptr);
        row.setProperty (nameId, grid.getRowName (i), nullptr);
        row.setProperty (fileId, grid.getRowFile (i).getFullPathName(), nullptr);

        // One character per step: 16 steps with a hit on every fourth, from the first, give
        // 1000100010001000.
        juce::String cells;
        for (const auto cell : grid.getCells()[(size_t) i])
            cells << (cell != 0 ? "1" : "0");
        row.setProperty (cellsId, cells, nullptr);
        row.setProperty (soloedId, grid.isRowSoloed (i), nullptr);
        const auto* knob = sequencer.getVolumeKnob (i);
        row.setProperty (volumeDbId, knob != nullptr ? (double) knob->getValueDb() : 0.0, nullptr);

        if (i < (int) grid.getAllStepData().size())
        {
            // A row whose records are all at their defaults gets no list. The identifier is also
            // the root's step count, without a clash, as one is a property and the other a child
            // type.
            auto steps = makeStepsNode (grid.getAllStepData()[(size_t) i]);
            if (steps.getNumChildren() > 0)
                row.appendChild (steps, nullptr);
        }
        tree.appendChild (row, nullptr);
    }

    logStepSequencer ("writeToTree: tempo=" + juce::String (sequencer.getTempo(), 1) + " steps="
         + juce::String (sequencer.getConfig().numSteps) + " bars=" + juce::String (grid.getNumBars())
         + " rows=" + juce::String (rows));
}

void SequencerStateTree::read (StepSequencerComponent& sequencer, const juce::ValueTree& tree)
{
    if (! tree.isValid())
        return;

    const double tempo = tree.getProperty (tempoId, 120.0);
    const int steps = juce::jmin (storedInt (tree.getProperty (stepsId, 16), 16), maxSteps);
    const int bars = storedInt (tree.getProperty (barsId, 1), 1);
    // The cap bounds the work a stored count can ask for: 100000 rows are read as 128. A negative
    // count passes here and gives an empty childOfRow below.
    const int rows = juce::jmin (storedInt (tree.getProperty (rowsId, 4), 4), maxRows);

    // Each row reads one child, the last that names it, so a tree with many children costs no more file and
    // sample work than its rows.
    std::vector<int> childOfRow ((size_t) juce::jmax (0, rows), -1);
    int rowChildren = 0;
    for (int c = 0; c < tree.getNumChildren(); ++c)
    {
        if (! tree.getChild (c).hasType (rowType))
            continue;
        ++rowChildren;
        // Later children overwrite earlier ones. With 4 rows and children indexed 0, 0 and 9, the
        // second child wins row 0 and the third is dropped, so rowChildren is 3 and rowsRead is 1.
        const int index = rowIndexOf (tree, c);
        if (index >= 0 && index < rows)
            childOfRow[(size_t) index] = c;
    }
    const auto rowsRead = (int) std::count_if (childOfRow.begin(), childOfRow.end(), [] (int c) { return c >= 0; });
    if (rowChildren > rowsRead)
        logStepSequencer ("readFromTree: " + juce::String (rowChildren) + " row children, reading the last of each of "
                          + juce::String (rowsRead) + " rows");

    // One name per row, empty where no child was found: StepGrid::resetRows uses the list only if
    // its length equals the row count, and numbers the rows otherwise.
    juce::StringArray names;
    for (int i = 0; i < rows; ++i)
        names.add (childOfRow[(size_t) i] >= 0 ? tree.getChild (childOfRow[(size_t) i]).getProperty (nameId).toString()
                                               : juce::String());

    // Bars go before steps because StepGrid::setBars keeps the steps per bar and so changes the
    // total, while setSteps fixes the total. From 16 steps in 1 bar, restoring 32 steps in 2 bars
    // gives 32 this way; the other order would give 64. The rows come last, since the grid builds
    // them at its current step count.
    sequencer.setBars (bars);
    sequencer.setSteps (steps);
    sequencer.resetRows (rows, names);
    // StepGrid::resetRows leaves the solo and lock lists at their old lengths, and setRowSoloed
    // below ignores a row past the end of its list.
    sequencer.sizeRowListsForRestore();

    // setTempo clamps to 30..300 (a non-number gives 30) and resynchronises the host.
    sequencer.setTempo (tempo);
    logStepSequencer ("readFromTree: tempo set to " + juce::String (sequencer.getTempo(), 3));

    auto& grid = sequencer.grid_;
    // Both bounds matter: the grid keeps one row even for a stored count of 0, when childOfRow is
    // empty.
    for (int index = 0; index < juce::jmin (rows, grid.getNumRows()); ++index)
    {
        if (childOfRow[(size_t) index] < 0)
            continue;
        const auto row = tree.getChild (childOfRow[(size_t) index]);

        // Cells go into the model only; the MIDI file is rewritten once below, when every row has its file.
        const auto cells = row.getProperty (cellsId).toString();
        // The shorter of row and string decides. Surplus characters are ignored, and steps the
        // string doesn't reach stay off from the reset.
        const int length = juce::jmin ((int) grid.getCells()[(size_t) index].size(), cells.length());
        for (int j = 0; j < length; ++j)
            grid.setStep (index, j, cells[j] == '1');

        const auto file = existingFileOf (row.getProperty (fileId).toString());
        if (file != juce::File() && index < (int) grid.getRowFiles().size())
        {
            grid.setRowFile (index, file);
            sequencer.updateRowThumbnail (index, file);
            if (sequencer.onRowSampleChanged)
                sequencer.onRowSampleChanged (index, file);
        }

        grid.setRowSoloed (index, (bool) row.getProperty (soloedId, false));

        if (auto* knob = sequencer.getVolumeKnob (index))
        {
            const double v = storedDouble (row.getProperty (volumeDbId, 0.0), 0.0);
            knob->setValueDb ((float) juce::jlimit ((double) VolumeKnobButton::minDb, (double) VolumeKnobButton::maxDb, v));
            // The host gets the stored volume, beyond the knob's range too.
            auto gain = v <= -100.0 ? 0.0 : std::pow (10.0, v / 20.0);
            // -6 dB gives a gain of about 0.5, and -100 dB or less is full silence. A value so
            // large that pow overflows, such as 10000 dB, falls back to a gain of 1.
            if (! std::isfinite (gain))
                gain = 1.0;
            if (sequencer.onRowVolumeChanged)
                sequencer.onRowVolumeChanged (index, (float) gain);
        }

        // Records must follow the cells: setStep with false resets the roll style and count, and
        // readStepRecord keeps the on state that setStep has just put into the record.
        const auto stepsNode = row.getChildWithName (stepsId);
        if (stepsNode.isValid() && index < (int) grid.getAllStepData().size())
        {
            const int records = (int) grid.getAllStepData()[(size_t) index].size();
            for (const auto& step : stepsNode)
            {
                // An entry without an index reads as -1 and is skipped, as is one past the end of
                // the row.
                const int s = storedInt (step.getProperty (indexId, -1), -1);
                if (s >= 0 && s < records)
                    grid.setStepRecord (index, s, readStepRecord (step, grid.getStepData (index, s)));
            }
        }
    }

    // These calls wait until each row is filled, so the MIDI file and the host's sync see the
    // finished pattern and the work is done once.
    sequencer.regenerateMidiFile();
    sequencer.getWaveDragArea().invalidate();
    if (sequencer.onSyncToAudioEngine)
        sequencer.onSyncToAudioEngine();
    sequencer.repaint();

    // This logs the tempo as stored, before the clamp: 500 shows here as 500.0, while the earlier
    // line shows 300.
    logStepSequencer ("readFromTree: tempo=" + juce::String (tempo, 1) + " steps=" + juce::String (steps)
         + " bars=" + juce::String (bars) + " rows=" + juce::String (rows));
}

} // namespace tx5
