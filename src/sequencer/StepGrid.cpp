/*
 * Holds the pattern model: rows of on/off cells, a StepData record for each cell, and parallel
 * lists of file, name, lock, solo, role and category, joined by row index. Inserting, removing and
 * swapping rows therefore has to touch every list, or a row would take on another's settings.
 * Cells and records both carry an on state; setStep and applyRoll write the two together, while
 * the bulk setters change one side and leave the match to the caller. Lookups outside the grid
 * return a default instead of failing.
 */
#include "sequencer/StepGrid.h"

#include <algorithm>

namespace tx5
{

namespace
{
// An index outside the list is ignored, so a per-row list shorter than the grid does no harm when
// a row is removed.
template <typename T>
void eraseAt (std::vector<T>& list, int index)
{
    if (index >= 0 && index < (int) list.size())
        list.erase (list.begin() + index);
}

template <typename T>
void swapAt (std::vector<T>& list, int a, int b)
{
    if (a >= 0 && b >= 0 && a < (int) list.size() && b < (int) list.size())
        std::swap (list[(size_t) a], list[(size_t) b]);
}

// std::vector<bool> hands out temporary proxies instead of bool references, so swapAt can't serve
// it. The first value is copied into a real bool; an auto variable would be a proxy and would read
// the overwritten bit.
void swapBoolsAt (std::vector<bool>& list, int a, int b)
{
    if (a >= 0 && b >= 0 && a < (int) list.size() && b < (int) list.size())
    {
        const bool first = list[(size_t) a];
        list[(size_t) a] = list[(size_t) b];
        list[(size_t) b] = first;
    }
}
} // namespace

StepGrid::StepGrid()
{
    initialise (4, 16, { "Kick", "Snare", "Hat", "Clap" });
}

juce::StringArray StepGrid::numberedNames (int count)
{
    juce::StringArray names;
    for (int i = 1; i <= count; ++i)
        names.add ("Row " + juce::String (i));
    return names;
}

// Rebuilds each list for a new grid of one bar. The cell storage has at least one row and one
// step, even when 0 is asked for.
void StepGrid::initialise (int numRows, int numSteps, const juce::StringArray& names)
{
    numRows_ = numRows;
    numSteps_ = numSteps;
    const auto rows = (size_t) juce::jmax (numRows, 1);
    const auto steps = (size_t) juce::jmax (numSteps, 1);

    grid_.assign (rows, std::vector<std::uint8_t> (steps, 0));
    stepData_.assign (rows, std::vector<StepData> (steps));
    rowFiles_.assign (rows, juce::File());
    lockedRows_.assign (rows, false);
    soloedRows_.assign (rows, false);

    rowRoles_.clear();
    rowCategory_.clear();
    for (int i = 0; i < numRows; ++i)
    {
        // Roles come from the names as passed, with an empty name for a row beyond the list.
        const auto role = patternRoleFromName (i < names.size() ? names[i] : juce::String());
        rowRoles_.push_back (role);
        rowCategory_.push_back (patternRoleToCategory (role));
    }

    // The names are shown only if there is one for each row. Three names for four rows still set
    // the first three roles, but the rows are called Row 1 to Row 4.
    rowNames_ = names.size() == numRows ? names : numberedNames (numRows);
    numBars_ = 1;
}

// The first row's length stands for the whole grid, so the rows must stay equally long. numSteps_
// answers only when no row is left, as after removing the last one.
int StepGrid::getTotalSteps() const noexcept
{
    return grid_.empty() ? numSteps_ : (int) grid_.front().size();
}

int StepGrid::getStepsPerBar() const noexcept
{
    return getTotalSteps() / juce::jmax (numBars_, 1);
}

// Changes the length at a fixed number of steps per bar. Going from 1 bar of 16 to 2 bars keeps
// the first 16 cells and adds 16 empty ones; going back drops the second half. Bars are held to
// 1..4, so 9 becomes 4, and false means nothing changed.
bool StepGrid::setBars (int bars)
{
    const int b = juce::jlimit (1, 4, bars);
    if (b == numBars_)
        return false;

    const int stepsPerBar = getTotalSteps() / juce::jmax (numBars_, 1);
    const auto newTotal = (size_t) (b * stepsPerBar);

    for (auto& row : grid_)
        row.resize (newTotal, 0);
    for (auto& row : stepData_)
        row.resize (newTotal, StepData());

    numBars_ = b;
    numSteps_ = (int) newTotal;
    return true;
}

// Stretches or squeezes the pattern over a new step count instead of cutting it, and leaves the
// bar count alone.
bool StepGrid::setSteps (int totalSteps)
{
    const int oldLength = juce::jmax (getTotalSteps(), 1);
    const int newLength = juce::jmax (totalSteps, 1);
    if (oldLength == newLength)
        return false;

    // From 16 to 32 steps, step 4 moves to 8. From 32 to 16, steps 4 and 5 both land on 2. The
    // product is taken in 64 bits so that large counts don't overflow, and the clamp keeps the
    // result inside the new row.
    const auto mapIndex = [oldLength, newLength] (int j)
    { return (size_t) juce::jlimit (0, newLength - 1, (int) ((juce::int64) j * newLength / oldLength)); };

    for (auto& row : grid_)
    {
        std::vector<std::uint8_t> resampled ((size_t) newLength, 0);
        for (int j = 0; j < (int) row.size(); ++j)
            if (row[(size_t) j] != 0)
                resampled[mapIndex (j)] = 1;
        row = std::move (resampled);
    }

    // Only records marked active are carried over; the others return to defaults. Where two land
    // on one step, the later one wins, whereas the cells above simply merge to on.
    for (auto& row : stepData_)
    {
        std::vector<StepData> resampled ((size_t) newLength);
        for (int j = 0; j < (int) row.size(); ++j)
            if (row[(size_t) j].active)
                resampled[mapIndex (j)] = row[(size_t) j];
        row = std::move (resampled);
    }

    numSteps_ = newLength;
    return true;
}

bool StepGrid::isCell (int row, int step) const noexcept
{
    return row >= 0 && row < (int) grid_.size() && step >= 0 && step < (int) grid_[(size_t) row].size();
}

bool StepGrid::setStep (int row, int step, bool active)
{
    if (! isCell (row, step))
        return false;

    grid_[(size_t) row][(size_t) step] = active ? 1 : 0;
    if (row < (int) stepData_.size() && step < (int) stepData_[(size_t) row].size())
    {
        auto& data = stepData_[(size_t) row][(size_t) step];
        data.active = active;
        // Switching a cell off drops its roll but keeps velocity, pitch, pan and intensity, so
        // switching it on again gives a single hit with those values.
        if (! active)
        {
            data.rollStyle = 0;
            data.rollCount = 1;
        }
    }
    return true;
}

// Appends a row at the grid's current length and copies at most 16 of the given cells: a 32-step
// grid leaves the second half off, an 8-step grid takes the first 8. The role follows from the
// category here, not from the name as in initialise.
void StepGrid::addTrackRow (const TrackRowSpec& spec)
{
    const auto length = (size_t) getTotalSteps();
    std::vector<std::uint8_t> cells (length, 0);
    const auto copied = std::min ({ length, (size_t) 16, spec.steps.size() });
    for (size_t i = 0; i < copied; ++i)
        cells[i] = spec.steps[i];

    grid_.push_back (std::move (cells));
    rowFiles_.emplace_back();
    lockedRows_.push_back (false);
    soloedRows_.push_back (false);
    rowRoles_.push_back (patternRoleFromCategory (spec.category));
    rowCategory_.push_back (spec.category);
    stepData_.emplace_back (length);
    rowNames_.add (spec.name);
    numRows_ = (int) grid_.size();
}

// Clears cells, records, files and names for at least one row, at the current step count. The
// lock, solo, role and category lists are left as they are; fitRowListsToRows brings them to the
// new length.
void StepGrid::resetRows (int count, const juce::StringArray& names)
{
    const int n = juce::jmax (count, 1);
    numRows_ = n;
    const auto steps = (size_t) juce::jmax (numSteps_, 1);
    grid_.assign ((size_t) n, std::vector<std::uint8_t> (steps, 0));
    stepData_.assign ((size_t) n, std::vector<StepData> (steps));
    rowFiles_.assign ((size_t) n, juce::File());
    rowNames_ = names.size() == n ? names : numberedNames (n);
}

// The index is clamped, so 99 in a grid of 4 rows appends at 4, and the place really used is
// returned. The min calls keep each insertion point inside lists that may be shorter than the
// grid.
int StepGrid::insertRowAt (int index)
{
    const int i = juce::jlimit (0, getNumRows(), index);
    const auto length = (size_t) getTotalSteps();

    grid_.insert (grid_.begin() + i, std::vector<std::uint8_t> (length, 0));
    rowFiles_.insert (rowFiles_.begin() + std::min (i, (int) rowFiles_.size()), juce::File());
    // The new name follows the position and the others keep theirs, so a name can occur twice.
    rowNames_.insert (i, "Row " + juce::String (i + 1));
    stepData_.insert (stepData_.begin() + std::min (i, (int) stepData_.size()), std::vector<StepData> (length));
    lockedRows_.insert (lockedRows_.begin() + std::min (i, (int) lockedRows_.size()), false);
    rowCategory_.insert (rowCategory_.begin() + std::min (i, (int) rowCategory_.size()), DrumCategory::Other);
    // Solo flags and roles move down with their rows too, so a soloed row stays the soloed one.
    if (i <= (int) soloedRows_.size())
        soloedRows_.insert (soloedRows_.begin() + i, false);
    if (i <= (int) rowRoles_.size())
        rowRoles_.insert (rowRoles_.begin() + i, patternRoleFromCategory (DrumCategory::Other));
    return i;
}

// There is no lower limit: even the last row can go, after which getTotalSteps falls back to
// numSteps_.
bool StepGrid::removeRow (int row)
{
    if (row < 0 || row >= getNumRows())
        return false;

    eraseAt (grid_, row);
    eraseAt (stepData_, row);
    eraseAt (rowFiles_, row);
    if (row < (int) lockedRows_.size())
        lockedRows_.erase (lockedRows_.begin() + row);
    if (row < (int) soloedRows_.size())
        soloedRows_.erase (soloedRows_.begin() + row);
    eraseAt (rowRoles_, row);
    eraseAt (rowCategory_, row);
    rowNames_.remove (row);
    return true;
}

// Each per-row list is swapped, so that a row's sample, flags and name travel with its cells.
bool StepGrid::swapRows (int first, int second)
{
    if (first < 0 || second < 0 || first >= getNumRows() || second >= getNumRows())
        return false;

    swapAt (grid_, first, second);
    swapAt (stepData_, first, second);
    swapAt (rowFiles_, first, second);
    swapBoolsAt (lockedRows_, first, second);
    swapBoolsAt (soloedRows_, first, second);
    swapAt (rowRoles_, first, second);
    swapAt (rowCategory_, first, second);
    if (first < rowNames_.size() && second < rowNames_.size())
        rowNames_.getReference (first).swapWith (rowNames_.getReference (second));
    return true;
}

// Existing entries stay, surplus ones are cut and new rows start unlocked, unsoloed and in the
// Other category. Files, records and names are not touched, as resetRows already sizes them.
void StepGrid::fitRowListsToRows()
{
    const auto rows = grid_.size();
    lockedRows_.resize (rows, false);
    soloedRows_.resize (rows, false);
    rowCategory_.resize (rows, DrumCategory::Other);
    rowRoles_.resize (rows, patternRoleFromCategory (DrumCategory::Other));
}

// Writes the whole record, its on state included, but not the cell that isStepActive reads. A
// caller that wants both to agree should start from getStepData, as the state restore does.
bool StepGrid::setStepRecord (int row, int step, const StepData& data)
{
    if (row < 0 || row >= (int) stepData_.size() || step < 0 || step >= (int) stepData_[(size_t) row].size())
        return false;
    stepData_[(size_t) row][(size_t) step] = data;
    return true;
}

bool StepGrid::setRowCells (int row, std::vector<std::uint8_t> cells)
{
    if (row < 0 || row >= getNumRows())
        return false;
    // Padding or cutting to the row's present length keeps the rows equally long, as getTotalSteps
    // needs.
    cells.resize (grid_[(size_t) row].size(), 0);
    grid_[(size_t) row] = std::move (cells);
    return true;
}

bool StepGrid::setRowRecords (int row, std::vector<StepData> records)
{
    if (row < 0 || row >= (int) stepData_.size() || row >= getNumRows())
        return false;
    records.resize (grid_[(size_t) row].size());
    stepData_[(size_t) row] = std::move (records);
    return true;
}

// Stores a roll and switches the step on in both record and cell, whatever the given on state. The
// step count is noted so that playback can tell when the grid has since changed length and scale
// the roll's span.
bool StepGrid::applyRoll (int row, int step, const StepData& data)
{
    if (row < 0 || row >= (int) stepData_.size() || step < 0 || step >= (int) stepData_[(size_t) row].size())
        return false;

    auto& cell = stepData_[(size_t) row][(size_t) step];
    cell = data;
    cell.active = true;
    // Eight bits, as stored; longer grids wrap.
    cell.sourceStepCount = (std::uint8_t) getTotalSteps();
    if (isCell (row, step))
        grid_[(size_t) row][(size_t) step] = 1;
    return true;
}

void StepGrid::setPatternRole (int row, int role)
{
    // The role number is held to 0..3 before the cast, so 7 becomes 3.
    if (row >= 0 && row < (int) rowRoles_.size())
        rowRoles_[(size_t) row] = (PatternRole) juce::jlimit (0, 3, role);
}

// Unlike the name, lock and solo setters, this grows its list to reach the row, filling the gap
// with empty files. The list can thus be longer than the grid.
void StepGrid::setRowFile (int row, const juce::File& file)
{
    if (row < 0)
        return;
    if (row >= (int) rowFiles_.size())
        rowFiles_.resize ((size_t) row + 1);
    rowFiles_[(size_t) row] = file;
}

void StepGrid::setRowCategory (int row, DrumCategory category)
{
    if (row < 0)
        return;
    if (row >= (int) rowCategory_.size())
        rowCategory_.resize ((size_t) row + 1, DrumCategory::Other);
    rowCategory_[(size_t) row] = category;
}

void StepGrid::setRowName (int row, const juce::String& name)
{
    if (row >= 0 && row < rowNames_.size())
        rowNames_.set (row, name);
}

void StepGrid::setRowLocked (int row, bool locked)
{
    if (row >= 0 && row < (int) lockedRows_.size())
        lockedRows_[(size_t) row] = locked;
}

void StepGrid::setRowSoloed (int row, bool soloed)
{
    if (row >= 0 && row < (int) soloedRows_.size())
        soloedRows_[(size_t) row] = soloed;
}

bool StepGrid::isStepActive (int row, int step) const
{
    return isCell (row, step) && grid_[(size_t) row][(size_t) step] != 0;
}

// Returns a reference, into the grid or to a shared default for a position outside it. Changing
// rows or steps can invalidate it, so copy the record if it must outlast such a call.
const StepData& StepGrid::getStepData (int row, int step) const
{
    if (row < 0 || row >= (int) stepData_.size() || step < 0 || step >= (int) stepData_[(size_t) row].size())
        return defaultStepData();
    return stepData_[(size_t) row][(size_t) step];
}

juce::File StepGrid::getRowFile (int row) const
{
    return row >= 0 && row < (int) rowFiles_.size() ? rowFiles_[(size_t) row] : juce::File();
}

DrumCategory StepGrid::getRowCategory (int row) const
{
    return row >= 0 && row < (int) rowCategory_.size() ? rowCategory_[(size_t) row] : DrumCategory::Other;
}

PatternRole StepGrid::getRowRole (int row) const
{
    return row >= 0 && row < (int) rowRoles_.size() ? rowRoles_[(size_t) row] : PatternRole::Kick;
}

bool StepGrid::isRowSoloed (int row) const
{
    return row >= 0 && row < (int) soloedRows_.size() && soloedRows_[(size_t) row];
}

bool StepGrid::isRowLocked (int row) const
{
    return row >= 0 && row < (int) lockedRows_.size() && lockedRows_[(size_t) row];
}

bool StepGrid::anyRowSoloed() const
{
    return std::find (soloedRows_.begin(), soloedRows_.end(), true) != soloedRows_.end();
}

bool StepGrid::rowHasActiveStep (int row) const
{
    if (row < 0 || row >= getNumRows())
        return false;
    const auto& cells = grid_[(size_t) row];
    return std::any_of (cells.begin(), cells.end(), [] (std::uint8_t c) { return c != 0; });
}

bool StepGrid::hasAnyActiveStep() const
{
    for (int r = 0; r < getNumRows(); ++r)
        if (rowHasActiveStep (r))
            return true;
    return false;
}

// When no row fits, findRowForCategory gives -1, which getRowFile turns into an empty File.
juce::File StepGrid::getSampleFileForCategory (DrumCategory category) const
{
    return getRowFile (findRowForCategory (category));
}

// The first row that has both the category and a file present on disk wins. If rows 0 and 2 match
// but row 0's file is gone, the result is 2.
int StepGrid::findRowForCategory (DrumCategory category) const
{
    for (int r = 0; r < getNumRows(); ++r)
        if (getRowCategory (r) == category && getRowFile (r).existsAsFile())
            return r;
    return -1;
}

juce::String StepGrid::getRowName (int row) const
{
    return row >= 0 && row < rowNames_.size() ? rowNames_[row] : juce::String();
}

} // namespace tx5
