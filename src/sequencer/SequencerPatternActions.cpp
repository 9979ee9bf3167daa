/*
 * Fills, clears, populates and learns the rows of a step sequencer, working directly on the state
 * of the component behind sequencer_. Methods that change cells write the rows first and finish
 * with one gridChanged, which updates the MIDI file, the display and the audio engine. Generating,
 * clearing and populating pass over locked rows, while applyPatternSet does not test the lock.
 * Generating one channel and opening the library need the genre database, so they go through
 * loadPatternDatabaseAsync and carry on in a continuation that first checks that the component
 * still exists.
 */
#include "sequencer/SequencerPatternActions.h"

#include "sequencer/EnhancedPatternLibrary.h"
#include "sequencer/GenreDatabaseFiles.h"
#include "sequencer/PatternDatabaseLoader.h"
#include "sequencer/PatternRole.h"
#include "sequencer/PatternSource.h"
#include "sequencer/RhythmicPatternDatabase.h"
#include "sequencer/SequencerPatternRules.h"
#include "sequencer/StepSequencerComponent.h"
#include "sequencer/UserPatternDatabase.h"
#include "sequencer/UserPatternSaveFailure.h"
#include "sequencer/StepSequencerLog.h"

namespace tx5
{

// Brings everything derived from the cells up to date. Row loops call it once after their last
// row, so a change to many rows costs one rebuild; the engine callback is optional.
void SequencerPatternActions::gridChanged()
{
    sequencer_.regenerateMidiFile();
    sequencer_.waveDragArea_->invalidate();
    sequencer_.repaint();
    if (sequencer_.onSyncToAudioEngine)
        sequencer_.onSyncToAudioEngine();
}

// Leaves gridChanged to the caller, so that several rows can be cleared for a single rebuild.
void SequencerPatternActions::clearRowCells (int row)
{
    sequencer_.grid_.setRowCells (row, {});
}

//==============================================================================
void SequencerPatternActions::applyPatternSet (const PatternSet& set)
{
    // The set's genre becomes the current one, so later generating and learning use it as well. A
    // standard exception thrown along the way ends as a log line and does not reach the caller.
    auto& grid = sequencer_.grid_;
    try
    {
        sequencer_.currentGenre_ = set.genre;
        sequencer_.sidePanel_->getPatternsButton().setButtonText (set.genre.isNotEmpty() ? set.genre : "Patterns");
        logStepSequencer ("applyPatternSet: " + set.name + " (" + set.genre + ")");

        const int target = set.getStepCount();
        // Comes before the row loop, which sizes its new cells by each row's present length. A set
        // that reports 0 steps leaves the bar count alone.
        if (target > 0 && (grid.getNumRows() == 0 || grid.getTotalSteps() != target))
            sequencer_.setBars (SequencerPatternRules::barsForSteps (target));

        for (int i = 0; i < grid.getNumRows(); ++i)
        {
            // The category list may be shorter than the row list, and the lookup below needs a
            // category for the row.
            if (i >= grid.getNumCategoryEntries())
            {
                logStepSequencer ("  WARNING: row " + juce::String (i) + " exceeds rowCategory_.size()");
                continue;
            }

            // A subcategory that matches the row's name wins over the pattern of the row's
            // category. With neither, the row keeps its cells. The pointer leads into set, so
            // nothing is copied until the cells are written.
            const RhythmicPattern* pattern = nullptr;
            if (const auto* sub = SequencerPatternRules::subcategoryFor (set, grid.getRowName (i)))
            {
                pattern = &sub->pattern;
            }
            else
            {
                const auto found = set.categoryPatterns.find (grid.getRowCategory (i));
                if (found != set.categoryPatterns.end() && ! found->second.steps.empty())
                    pattern = &found->second;
            }
            if (pattern == nullptr)
                continue;

            // The pattern's steps from step 0; the cells past a shorter pattern go off, so no old hit stays.
            const auto length = grid.getCells()[(size_t) i].size();
            // On a row of 16 cells, an 8-step pattern fills cells 0 to 7 and leaves 8 to 15 off,
            // and a 32-step pattern is cut after 16. The pattern is not repeated, unlike in
            // generateAllChannels.
            std::vector<std::uint8_t> cells (length, 0);
            std::copy_n (pattern->steps.begin(), std::min (length, pattern->steps.size()), cells.begin());
            grid.setRowCells (i, std::move (cells));

            // Works on a copy and sets it back whole. Only the roll style and count are reset, so
            // that rolls of the earlier pattern don't play on the new hits; the other fields of
            // each record stay.
            auto records = grid.getAllStepData()[(size_t) i];
            for (auto& record : records)
            {
                record.rollStyle = 0;
                record.rollCount = 1;
            }
            grid.setRowRecords (i, std::move (records));
        }

        sequencer_.refreshPanelSummaries();
        gridChanged();
    }
    catch (const std::exception& e)
    {
        logStepSequencer ("ERROR in applyPatternSet: " + juce::String (e.what()));
    }
}

// Sets the given rows to full highlight. The list is first fitted to the grid, with new entries at
// 0; rows not named keep their value, and row numbers outside the grid are ignored.
void SequencerPatternActions::highlightRows (const std::vector<int>& rows)
{
    const int count = sequencer_.grid_.getNumRows();
    sequencer_.rowHighlight_.resize ((size_t) count, 0.0f);
    for (const int row : rows)
        if (row >= 0 && row < count)
            sequencer_.rowHighlight_[(size_t) row] = 1.0f;
    sequencer_.repaint();
}

//==============================================================================
void SequencerPatternActions::generateAllChannels()
{
    // Works in two passes: first a row is added for each user pattern channel whose category the
    // grid lacks, then each unlocked row, new ones included, gets a random pattern.
    auto& grid = sequencer_.grid_;
    const auto& genre = sequencer_.currentGenre_; // empty: the channels and user patterns of every genre
    logStepSequencer ("generateAllChannels: genre=" + genre);

    for (const auto& name : UserPatternDatabase::getInstance().getUniqueSubcategoriesForGenre (genre))
    {
        const auto category = SequencerPatternRules::categoryForChannelName (name);
        bool present = false;
        // Compares categories, not names, so a channel called something else adds no row when its
        // category already has one. The grid is read again for each name, so rows added earlier in
        // this loop count as well.
        for (int r = 0; r < grid.getNumRows(); ++r)
            present = present || grid.getRowCategory (r) == category;
        if (present)
            continue;

        const int steps = sequencer_.config_.numSteps;
        TrackRowSpec spec;
        spec.note = SequencerPatternRules::generalMidiNote (category);
        spec.name = name;
        spec.category = category;
        // The new row starts silent. jmax matters because a negative step count cast to size_t
        // would ask for a huge vector.
        spec.steps.assign ((size_t) juce::jmax (steps, 0), 0);
        spec.velocities.assign ((size_t) juce::jmax (steps, 0), 100);
        spec.length = steps;
        logStepSequencer ("  Adding row " + name + " (" + getDrumCategoryName (category) + ")");
        sequencer_.addTrackRow (spec);
    }

    // The grid's own rows: removed rows leave the configured count above them, dropped ones below.
    int generated = 0;
    for (int i = 0; i < grid.getNumRows(); ++i)
    {
        if (grid.isRowLocked (i))
            continue;
        const auto category = grid.getRowCategory (i);
        const auto pattern = sequencer_.patternSource().getRandomPattern (genre, category, RhythmicType::Foundation,
                                                                          0, 0.7f);
        // A row without a match is cleared instead of keeping its old cells, so what plays
        // afterwards in the unlocked rows comes from this run.
        if (pattern.steps.empty())
        {
            logStepSequencer ("    No pattern found for category: " + getDrumCategoryName (category).toLowerCase());
            clearRowCells (i);
            continue;
        }
        // The pattern is fitted to the row's own cell count. Cells and records come from the same
        // tiling and must be set together, or rolls would sit on the wrong steps.
        auto tiled = SequencerPatternRules::tile (pattern, (int) grid.getCells()[(size_t) i].size());
        grid.setRowCells (i, std::move (tiled.cells));
        grid.setRowRecords (i, std::move (tiled.records));
        ++generated;
    }

    // The first pass may have added rows, so the layout is redone before the repaint in
    // gridChanged.
    sequencer_.resized();
    gridChanged();
    logStepSequencer ("generateAllChannels: generated " + juce::String (generated) + " rows");
}

// Generates at once when the database is loaded, otherwise after a load. A request made while a
// load is already running is dropped by loadPatternDatabaseAsync.
void SequencerPatternActions::onChannelGenerate (int row)
{
    if (row < 0 || row >= sequencer_.grid_.getNumCategoryEntries())
    {
        logStepSequencer ("Invalid row index: " + juce::String (row));
        return;
    }

    const auto category = sequencer_.grid_.getRowCategory (row);
    if (sequencer_.rhythmicDbLoaded_)
    {
        generateRow (row, category);
        return;
    }

    // The component can be deleted while the files load, and the pointer then reads as null. The
    // continuation builds a new actions object and does not capture this one, which may be gone by
    // then.
    juce::Component::SafePointer<StepSequencerComponent> self (&sequencer_);
    loadPatternDatabaseAsync ([self, row, category]
    {
        if (auto* sequencer = self.getComponent())
            SequencerPatternActions (*sequencer).generateRow (row, category);
    });
}

void SequencerPatternActions::generateRow (int row, DrumCategory category)
{
    auto& grid = sequencer_.grid_;
    // Tested again because the continuation also runs after a load that found no usable file.
    if (! sequencer_.rhythmicDbLoaded_)
    {
        logStepSequencer ("RhythmicPatternDatabase not available, using fallback generator");
        // The fallback works by category, so it fills each unlocked row of that category and not
        // just the requested one.
        generateForCategory (category);
        return;
    }
    // Tested here and not at the request, so a row locked while the database was loading is left
    // as it is.
    if (grid.isRowLocked (row))
    {
        logStepSequencer ("Row " + juce::String (row) + " is locked, not generating");
        return;
    }

    const auto pattern = sequencer_.patternSource().getRandomPattern (sequencer_.currentGenre_, category,
                                                                      RhythmicType::Foundation, 0, 0.7f);
    if (pattern.steps.empty() || row >= grid.getNumRows())
    {
        logStepSequencer ("  No pattern found, clearing row");
        clearRowCells (row);
    }
    else
    {
        // Fitted to the grid's total steps. The rolls that tile counted are used only for the log
        // line.
        auto tiled = SequencerPatternRules::tile (pattern, grid.getTotalSteps());
        grid.setRowCells (row, std::move (tiled.cells));
        grid.setRowRecords (row, std::move (tiled.records));
        logStepSequencer ("  Row " + juce::String (row) + " from " + pattern.name + " (" + juce::String (tiled.rolls) + " rolls)");
    }
    gridChanged();
}

// Generates one pattern and writes it to each unlocked row of the category, so those rows get the
// same steps. Step records are not written here.
void SequencerPatternActions::generateForCategory (DrumCategory category)
{
    auto& grid = sequencer_.grid_;
    const auto& genre = sequencer_.currentGenre_;
    // Without rows there is no length to read, so 16 is used; the loop below then has nothing to
    // write.
    const int length = grid.getNumRows() > 0 ? grid.getTotalSteps() : 16;
    const auto steps = EnhancedPatternLibrary().generateCategoryPattern (genre, category, length,
                                                                         sequencer_.variationAmount_, true);
    logStepSequencer ("generateForCategory: " + patternRoleName (patternRoleFromCategory (category)) + ", genre=" + genre);

    for (int i = 0; i < grid.getNumRows(); ++i)
    {
        if (grid.isRowLocked (i) || grid.getRowCategory (i) != category)
            continue;
        // Starts from the row's present cells, so if the generated pattern is shorter, the cells
        // past its end keep their old hits.
        auto cells = grid.getCells()[(size_t) i];
        std::copy_n (steps.begin(), std::min (cells.size(), steps.size()), cells.begin());
        grid.setRowCells (i, std::move (cells));
    }
    gridChanged();
}

// Regenerates one beat of four steps in each unlocked row and leaves the other cells as they were.
// Beat 2 covers steps 8 to 11; on a 16-step grid beat 4 would start at 16 and is refused.
void SequencerPatternActions::onBeatGenerate (int beatIndex, BarPatternGenerator::Mode mode)
{
    auto& grid = sequencer_.grid_;
    const int gridSize = grid.getTotalSteps();
    const int start = beatIndex * 4;
    if (beatIndex < 0 || start >= gridSize)
    {
        logStepSequencer ("Beat index out of range");
        return;
    }

    for (int i = 0; i < grid.getNumRows(); ++i)
    {
        if (grid.isRowLocked (i))
            continue;
        auto cells = grid.getCells()[(size_t) i];
        // numBars = gridSize / 4 makes the generated "bar" one beat of four steps.
        const auto bar = BarPatternGenerator::generateBar (sequencer_.currentGenre_, grid.getRowCategory (i), cells,
                                                           beatIndex, gridSize, mode, gridSize / 4);
        // Stops at the end of the row when the length is no multiple of four: with 18 cells, beat
        // 4 writes only 16 and 17. Steps missing from a short result are switched off.
        for (int k = 0; k < 4 && start + k < (int) cells.size(); ++k)
            cells[(size_t) (start + k)] = k < (int) bar.size() ? bar[(size_t) k] : 0;
        grid.setRowCells (i, std::move (cells));
    }
    gridChanged();
}

//==============================================================================
void SequencerPatternActions::populateTracks()
{
    // Asks the callback for one sample per unlocked row and puts it on the row. The steps stay as
    // they are, so a repaint is enough at the end and gridChanged is not called.
    auto& grid = sequencer_.grid_;
    if (! sequencer_.onRequestSampleForCategory)
    {
        logStepSequencer ("No sample provider callback set - cannot populate");
        return;
    }
    if (grid.getNumRows() == 0)
    {
        logStepSequencer ("No rows to populate");
        return;
    }

    int populated = 0;
    int skipped = 0;
    for (int i = 0; i < grid.getNumRows(); ++i)
    {
        if (grid.isRowLocked (i))
        {
            ++skipped;
            continue;
        }
        const auto category = grid.getRowCategory (i);
        const auto file = sequencer_.onRequestSampleForCategory (category);
        // A row for which no existing file comes back keeps its sample, and counts neither as
        // populated nor as skipped.
        if (! file.existsAsFile())
        {
            logStepSequencer ("No sample found for category: " + getDrumCategoryName (category));
            continue;
        }

        grid.setRowFile (i, file);
        // Guarded because this list can be shorter than the grid.
        if (i < (int) sequencer_.rowPlayFiles_.size())
            sequencer_.rowPlayFiles_[(size_t) i] = juce::File(); // the new sample plays, not an earlier edit
        // applyPatternSet looks for subcategories by row name, so the file name set here takes
        // part in later matches. The names are then copied to the configuration to keep the two in
        // agreement.
        grid.setRowName (i, file.getFileNameWithoutExtension());
        sequencer_.config_.rowNames = grid.getRowNames();
        if (sequencer_.onRowSampleChanged)
            sequencer_.onRowSampleChanged (i, file);
        sequencer_.updateRowThumbnail (i, file);
        ++populated;
    }
    logStepSequencer ("Populated " + juce::String (populated) + " rows, skipped " + juce::String (skipped) + " locked");
    sequencer_.repaint();
}

void SequencerPatternActions::clearUnlockedRows()
{
    auto& grid = sequencer_.grid_;
    for (int i = 0; i < grid.getNumRows(); ++i)
        if (! grid.isRowLocked (i))
            clearRowCells (i);
    gridChanged();
}

void SequencerPatternActions::learnPattern()
{
    // Stores each row that has an active step as a pattern of its own in the user library; silent
    // rows are left out. Nothing in the grid changes.
    const auto& grid = sequencer_.grid_;
    if (grid.getNumRows() == 0)
    {
        logStepSequencer ("No rows to learn from");
        return;
    }

    const auto genre = sequencer_.currentGenre_.isNotEmpty() ? sequencer_.currentGenre_ : juce::String ("custom");
    int stored = 0;
    for (int j = 0; j < grid.getNumRows(); ++j)
    {
        if (! grid.rowHasActiveStep (j))
            continue;
        // An unnamed row gets its index, counted from 0: row 2 in the genre "House" is stored as
        // "Row 2 - House".
        auto rowName = grid.getRowName (j);
        if (rowName.isEmpty())
            rowName = "Row " + juce::String (j);
        // A row beyond the end of the record list is learned with an empty list, so the index
        // never runs past it.
        const auto records = j < (int) grid.getAllStepData().size() ? grid.getAllStepData()[(size_t) j]
                                                                     : std::vector<StepData>();
        UserPatternDatabase::getInstance().learnPatternWithRolls (rowName + " - " + genre, grid.getRowCategory (j),
                                                                  grid.getCells()[(size_t) j], records, genre, {},
                                                                  false);
        ++stored;
    }

    if (stored == 0)
    {
        logStepSequencer ("No active patterns to learn");
        return;
    }
    // Decides between the two messages: the success box appears only when the library reached the
    // disk.
    if (! UserPatternDatabase::getInstance().lastSaveSucceeded())
    {
        logStepSequencer ("ERROR: " + juce::String (stored) + " learned pattern(s) for " + genre
                          + " could not be written; they stay in memory only");
        showUserPatternSaveFailure();
        return;
    }
    const auto text = juce::String (stored) + " pattern(s) saved to your library for " + genre;
    logStepSequencer (text);
    // Does not block: the method returns while the box is still open.
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Pattern Learned", text, "OK");
}

//==============================================================================
void SequencerPatternActions::openPatternLibrary()
{
    if (sequencer_.rhythmicDbLoaded_)
    {
        showLibrary();
        return;
    }

    // The library opens whether or not the load succeeded: it loads what it can by itself.
    juce::Component::SafePointer<StepSequencerComponent> self (&sequencer_);
    loadPatternDatabaseAsync ([self]
    {
        if (auto* sequencer = self.getComponent())
            SequencerPatternActions (*sequencer).showLibrary();
    });
}

// Runs the library callback and applies the set it returns; a null result changes nothing.
void SequencerPatternActions::showLibrary()
{
    if (! sequencer_.showPatternLibrary)
        return;
    // The component may be deleted while the library is open, which would leave sequencer_
    // dangling. Both the sample lookup and the code after the call therefore go through self.
    juce::Component::SafePointer<StepSequencerComponent> self (&sequencer_);
    auto set = sequencer_.showPatternLibrary (
        &sequencer_, sequencer_.currentGenre_,
        [self] (DrumCategory category)
        { return self != nullptr ? self->getSampleFileForCategory (category) : juce::File(); },
        sequencer_.variationAmount_);
    if (set != nullptr && self != nullptr)
        self->applyPatternSet (*set);
}

// Runs the continuation at once, within this call, when the database is loaded; otherwise it hands
// it to a background loader. Callers must be ready for both timings.
void SequencerPatternActions::loadPatternDatabaseAsync (std::function<void()> continuation)
{
    if (sequencer_.rhythmicDbLoaded_)
    {
        if (continuation)
            continuation();
        return;
    }
    // The continuation is dropped, not queued, so an action requested during a load has to be
    // requested again afterwards.
    if (sequencer_.rhythmicDbLoading_)
    {
        logStepSequencer ("Database already loading, ignoring request");
        return;
    }

    // Set before the thread starts, so a request made while it runs ends in the branch above and
    // no second loader is created.
    sequencer_.rhythmicDbLoading_ = true;
    // It deletes itself once done; the sequencer detaches it should it go first.
    sequencer_.databaseLoader_ = new PatternDatabaseLoader (sequencer_, std::move (continuation));
    sequencer_.databaseLoader_->launchThread (juce::Thread::Priority::normal);
}

// Loads the genre files and records in rhythmicDbLoaded_ whether the database can be used. That
// flag is what makes generateRow choose between stored patterns and the fallback generator, so
// each outcome sets it.
void SequencerPatternActions::initializeRhythmicPatternDatabase()
{
    auto& db = sequencer_.genreDatabase();
    const auto data = GenreDatabaseFiles::dataFolder();
    using Load = GenreDatabaseFiles::SequencerLoad;
    const auto load = GenreDatabaseFiles::loadForSequencer (db, data);
    switch (load.outcome)
    {
        // Nothing was read this time, so the counts below are not logged.
        case Load::Outcome::alreadyLoaded:
            sequencer_.rhythmicDbLoaded_ = true;
            return;
        case Load::Outcome::noFile:
            logStepSequencer ("WARNING: No pattern database found at " + data.getChildFile ("patterns_with_rolls.json").getFullPathName()
                 + " or " + data.getChildFile ("patterns_rhythmic.json").getFullPathName());
            sequencer_.rhythmicDbLoaded_ = false;
            return;
        case Load::Outcome::failed:
            logStepSequencer ("ERROR: Failed to load RhythmicPatternDatabase");
            sequencer_.rhythmicDbLoaded_ = false;
            return;
        case Load::Outcome::loaded:
            break;
    }

    // Counted after the whole load, so the numbers include the Latin patterns when those were
    // merged; that is why they then appear on the Latin line.
    const auto counts = juce::String (db.getTotalPatternCount()) + " patterns, " + juce::String (db.getGenres().size())
                        + " genres";
    if (load.latin == Load::Latin::merged)
    {
        logStepSequencer ("Loaded " + GenreDatabaseFiles::mainFile (data).getFileName());
        logStepSequencer ("Added latin_patterns.json: " + counts);
    }
    else
    {
        logStepSequencer ("Loaded " + GenreDatabaseFiles::mainFile (data).getFileName() + ": " + counts);
        // A Latin file that is neither merged nor missing gets no line here.
        if (load.latin == Load::Latin::missing)
            logStepSequencer ("latin_patterns.json not found, skipping Latin genres");
    }
    // The main file alone is enough: the state of the Latin file affects only the log.
    sequencer_.rhythmicDbLoaded_ = true;
}

} // namespace tx5
