#pragma once

#include "analysis/classify/DrumCategory.h"
#include "audio/StepData.h"
#include "sequencer/PatternRole.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace tx5
{

/** A row a pattern injection or the all-rows generation asks for. */
struct TrackRowSpec
{
    int note = 36;
    juce::String name;
    DrumCategory category = DrumCategory::Other;
    std::vector<std::uint8_t> steps; // non-zero = on
    std::vector<std::uint8_t> velocities;
    int length = 16;
};

/** The step sequencer's model: rows of cells with their roll records, row files, categories, roles, lock
    and solo flags and names, and the bar count. Every row has the same length, the total step count.
    Indices outside the grid are ignored by setters and answered with defaults by queries. Message thread. */
class StepGrid
{
public:
    StepGrid();

    /** Discards everything and builds rows x steps (each at least 1) off cells with roles and categories from
        the names; names whose count differs from the row count become "Row 1" ... */
    void initialise (int numRows, int numSteps, const juce::StringArray& names);

    /** Clamps to 1..4 and cuts or extends every row at its end; false when the bar count did not change. */
    bool setBars (int bars);

    /** Resamples every row to totalSteps (at least 1); false when the length did not change. */
    bool setSteps (int totalSteps);

    /** Sets one cell; switching it off clears its roll. False when outside the grid. */
    bool setStep (int row, int step, bool active);

    /** Appends a row taking at most the first 16 steps of the given row. */
    void addTrackRow (const TrackRowSpec& spec);

    /** Discards all cells, files and step data; the other per-row lists keep their sizes. */
    void resetRows (int count, const juce::StringArray& names);

    /** Inserts an empty row of category Other named "Row " + (index + 1), not soloed; returns the index used. */
    int insertRowAt (int index);

    /** Removes a row from every per-row list. False when outside the grid. */
    bool removeRow (int row);

    /** Exchanges two rows in every per-row list. False when either is outside the grid. */
    bool swapRows (int first, int second);

    /** Sizes the lock and solo flags, categories (Other) and roles to the row count (a restore's rows). */
    void fitRowListsToRows();

    /** Replaces a cell's record as it stands; the grid cell is not touched. False when outside the grid. */
    bool setStepRecord (int row, int step, const StepData& data);

    /** Replaces a row's cells as they stand, cut or padded with 0 to the row's length; records are not
        touched. False when outside the grid. */
    bool setRowCells (int row, std::vector<std::uint8_t> cells);

    /** Replaces a row's records, cut or padded with defaults to the row's length. False when outside. */
    bool setRowRecords (int row, std::vector<StepData> records);

    /** Replaces a cell's record by a roll result, turns it on and stamps the current step count. */
    bool applyRoll (int row, int step, const StepData& data);

    void setPatternRole (int row, int role);
    void setRowFile (int row, const juce::File& file);   // grows the file list
    void setRowCategory (int row, DrumCategory category); // grows the category list with Other
    void setRowName (int row, const juce::String& name);  // only rows that have a name
    void setRowLocked (int row, bool locked);
    void setRowSoloed (int row, bool soloed);

    int getNumRows() const noexcept { return (int) grid_.size(); }
    int getConfiguredRowCount() const noexcept { return numRows_; }
    int getTotalSteps() const noexcept;
    int getNumBars() const noexcept { return numBars_; }
    int getBeatsPerBar() const noexcept { return beatsPerBar_; }
    void setBeatsPerBar (int beats) noexcept { beatsPerBar_ = beats; }
    int getStepsPerBar() const noexcept;
    int getPatternBeats() const noexcept { return juce::jmax (1, numBars_ * beatsPerBar_); }

    bool isStepActive (int row, int step) const;
    const StepData& getStepData (int row, int step) const;
    juce::File getRowFile (int row) const;
    DrumCategory getRowCategory (int row) const;
    PatternRole getRowRole (int row) const;
    bool isRowSoloed (int row) const;
    bool isRowLocked (int row) const;
    bool anyRowSoloed() const;
    bool rowHasActiveStep (int row) const;
    bool hasAnyActiveStep() const;
    juce::File getSampleFileForCategory (DrumCategory category) const;
    /** The first row of the category whose file exists, or -1. */
    int findRowForCategory (DrumCategory category) const;
    juce::String getRowName (int row) const;

    const std::vector<std::vector<std::uint8_t>>& getCells() const noexcept { return grid_; }
    const std::vector<std::vector<StepData>>& getAllStepData() const noexcept { return stepData_; }
    const std::vector<juce::File>& getRowFiles() const noexcept { return rowFiles_; }
    const juce::StringArray& getRowNames() const noexcept { return rowNames_; }
    int getNumRoleEntries() const noexcept { return (int) rowRoles_.size(); }
    int getNumCategoryEntries() const noexcept { return (int) rowCategory_.size(); }

private:
    bool isCell (int row, int step) const noexcept;
    static juce::StringArray numberedNames (int count);

    std::vector<std::vector<std::uint8_t>> grid_;
    std::vector<std::vector<StepData>> stepData_;
    std::vector<juce::File> rowFiles_;
    std::vector<DrumCategory> rowCategory_;
    std::vector<PatternRole> rowRoles_;
    std::vector<bool> lockedRows_;
    std::vector<bool> soloedRows_;
    juce::StringArray rowNames_;
    int numRows_ = 4;
    int numSteps_ = 16;
    int beatsPerBar_ = 4;
    int numBars_ = 1;
};

} // namespace tx5
