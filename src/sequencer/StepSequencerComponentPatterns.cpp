// The step sequencer's side panel, beat buttons and pattern generation.

#include "sequencer/StepSequencerComponent.h"

#include "sequencer/PatternSource.h"
#include "sequencer/RhythmicPatternDatabase.h"
#include "sequencer/SequencerPatternActions.h"
#include "sequencer/SequencerPatternRules.h"
#include "sequencer/UserPatternDatabase.h"

namespace tx5
{

// The accordion is built first because the summaries are then written into it.
void StepSequencerComponent::buildSidePanel()
{
    sidePanel_->buildAccordion();
    refreshPanelSummaries();
}

// The summaries are computed from tempoBpm_ and currentGenre_ at the time of the call, so a change
// to either shows only after another call.
void StepSequencerComponent::refreshPanelSummaries()
{
    sidePanel_->setSummaries (SequencerPatternRules::tempoSummary (tempoBpm_),
                              SequencerPatternRules::genreSummary (currentGenre_), "[GEN]");
}

void StepSequencerComponent::rebuildBarButtons()
{
    barButtons_.clear();
    // One button stands for four steps, so 32 steps give 8 buttons.
    const int beats = grid_.getTotalSteps() / 4;
    for (int i = 0; i < beats; ++i)
    {
        barButtons_.push_back (std::make_unique<BarGeneratorButton> (
            i, [this] (int beat, BarPatternGenerator::Mode mode) { onBeatGenerate (beat, mode); }));
        addAndMakeVisible (*barButtons_.back());
    }
    // New components have empty bounds, so they stay invisible until a layout pass places them.
    resized();
}

// An index that matches no button, such as -1, clears the highlight from all of them.
void StepSequencerComponent::selectBarButton (int index)
{
    for (auto& button : barButtons_)
        button->setHighlighted (button->getBeatIndex() == index);
}

BarGeneratorButton* StepSequencerComponent::getBarButton (int index) const
{
    return index >= 0 && index < (int) barButtons_.size() ? barButtons_[(size_t) index].get() : nullptr;
}

// Gathers the current layout into a plain struct and leaves the hit test to SequencerPatternRules.
// The scroll bar takes width only while visible: 1000 wide with a bar of 10, a panel of 180 and
// labels of 200 leaves a grid of 610. A window too narrow gives 0, not a negative width.
int StepSequencerComponent::hoveredBarAt (juce::Point<int> point) const
{
    SequencerPatternRules::BarGeometry geometry;
    geometry.labelWidth = labelWidth_;
    geometry.width = getWidth();
    const int scrollBar = scrollBar_.isVisible() ? scrollBarWidth_ : 0;
    geometry.gridWidth = juce::jmax (0, getWidth() - scrollBar - sidePanelWidth_ - labelWidth_);
    geometry.gridTop = gridTop();
    geometry.scrollOffset = scrollOffset_;
    geometry.rows = grid_.getNumRows();
    geometry.rowHeight = rowHeight_;
    geometry.bars = grid_.getNumBars();
    return SequencerPatternRules::barAt (geometry, point);
}

void StepSequencerComponent::layoutBarButtons()
{
    const int scrollBar = scrollBar_.isVisible() ? scrollBarWidth_ : 0;
    const int width = getWidth() - scrollBarGap_ - scrollBar - sidePanelWidth_ - labelWidth_;
    // At most two bars share a line, so two or more bars of 16 steps give 32 steps per line.
    const int perLine = grid_.getStepsPerBar() * juce::jmin (grid_.getNumBars(), 2);
    // Dividing by the steps first makes a beat exactly four whole step widths: 650 / 32 is 20, so
    // a beat is 80 wide. The jmax guards the division when there are no steps.
    const int beatWidth = (width / juce::jmax (perLine, 1)) * 4;
    const int beatsPerLine = juce::jmax (1, perLine / 4);
    // Rounds up, so 3 bars take 2 lines.
    const int lines = (grid_.getNumBars() + 1) / 2;
    const int top = gridTop();
    const int blockHeight = grid_.getNumRows() * rowHeight_;

    for (auto& button : barButtons_)
    {
        const int i = button->getBeatIndex();
        const int line = i / beatsPerLine;
        const int x = labelWidth_ + (i % beatsPerLine) * beatWidth + 2;
        // With two lines of bars the first line's buttons sit above the grid; otherwise below each block.
        const int y = line == 0 && lines > 1 ? top - scrollOffset_ - 16
                                             : top + (line + 1) * blockHeight - scrollOffset_ + 2;
        // Starting 2 pixels in and taking 4 off the width leaves a gap of 4 between neighbouring
        // buttons.
        button->setBounds (x, y, beatWidth - 4, 14);
    }
}

// This and the following pattern operations run on a SequencerPatternActions object built around
// this component for a single call, so nothing stored in that object carries over to the next one.
void StepSequencerComponent::applyPatternSet (const PatternSet& set)
{
    SequencerPatternActions (*this).applyPatternSet (set);
}

void StepSequencerComponent::highlightRows (const std::vector<int>& rows)
{
    SequencerPatternActions (*this).highlightRows (rows);
}

void StepSequencerComponent::generateAllChannels()
{
    SequencerPatternActions (*this).generateAllChannels();
}

void StepSequencerComponent::onChannelGenerate (int row)
{
    SequencerPatternActions (*this).onChannelGenerate (row);
}

void StepSequencerComponent::generateForCategory (DrumCategory category)
{
    SequencerPatternActions (*this).generateForCategory (category);
}

void StepSequencerComponent::onBeatGenerate (int beatIndex, BarPatternGenerator::Mode mode)
{
    SequencerPatternActions (*this).onBeatGenerate (beatIndex, mode);
}

void StepSequencerComponent::populateTracks()
{
    SequencerPatternActions (*this).populateTracks();
}

void StepSequencerComponent::clearUnlockedRows()
{
    SequencerPatternActions (*this).clearUnlockedRows();
}

void StepSequencerComponent::learnPattern()
{
    SequencerPatternActions (*this).learnPattern();
}

void StepSequencerComponent::openPatternLibrary()
{
    SequencerPatternActions (*this).openPatternLibrary();
}

// The helper object is gone once this returns, so the continuation is moved along and not referred
// to.
void StepSequencerComponent::loadPatternDatabaseAsync (std::function<void()> continuation)
{
    SequencerPatternActions (*this).loadPatternDatabaseAsync (std::move (continuation));
}

void StepSequencerComponent::initializeRhythmicPatternDatabase()
{
    SequencerPatternActions (*this).initializeRhythmicPatternDatabase();
}

// The database is not owned and must outlive its use here. The override and the pattern source
// built on it are set as a pair, so genreDatabase and patternSource agree on the same data.
// Passing null drops both and returns to the shared instances.
void StepSequencerComponent::setGenreDatabaseForTesting (RhythmicPatternDatabase* database)
{
    genreDatabaseOverride_ = database;
    ownPatternSource_ = database != nullptr
                            ? std::make_unique<PatternSource> (UserPatternDatabase::getInstance(), *database)
                            : nullptr;
}

RhythmicPatternDatabase& StepSequencerComponent::genreDatabase()
{
    return genreDatabaseOverride_ != nullptr ? *genreDatabaseOverride_ : RhythmicPatternDatabase::getInstance();
}

PatternSource& StepSequencerComponent::patternSource()
{
    return ownPatternSource_ != nullptr ? *ownPatternSource_ : PatternSource::getInstance();
}

} // namespace tx5
