#pragma once

#include "analysis/classify/DrumCategory.h"
#include "sequencer/BarPatternGenerator.h"
#include "sequencer/PatternSet.h"

#include <functional>
#include <vector>

namespace tx5
{

class StepSequencerComponent;

/** The pattern actions of a step sequencer: applying a pattern set, generating rows from the genre database
    (all rows, one row, one beat) or without it, clearing, populating with library samples, learning rows as
    user patterns, highlighting injected rows, and the one-time load of the genre database behind the library
    button and the row buttons. Locked rows are left alone by all but a pattern set. Message thread, except
    initializeRhythmicPatternDatabase, which runs on the loader's thread. */
class SequencerPatternActions
{
public:
    explicit SequencerPatternActions (StepSequencerComponent& sequencer) : sequencer_ (sequencer) {}

    void applyPatternSet (const PatternSet& set);
    void highlightRows (const std::vector<int>& rows);
    void generateAllChannels();
    void onChannelGenerate (int row);
    void generateForCategory (DrumCategory category);
    void onBeatGenerate (int beatIndex, BarPatternGenerator::Mode mode);
    void populateTracks();
    void clearUnlockedRows();
    void learnPattern();
    void openPatternLibrary();
    void loadPatternDatabaseAsync (std::function<void()> continuation);
    void initializeRhythmicPatternDatabase();

private:
    /** What a row's "[G]" does once the database had its chance to load. */
    void generateRow (int row, DrumCategory category);
    void showLibrary();
    /** The MIDI file, the WAV area's prepared file, the paint and the host's copy follow the grid. */
    void gridChanged();
    void clearRowCells (int row);

    StepSequencerComponent& sequencer_;
};

} // namespace tx5
