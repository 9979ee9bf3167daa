// The dialog's grid: tempo re-analysis, steps and subdivision, hit markers and the grid's mouse.

#include "patterns/PatternPreviewDialog.h"

#include "patterns/PatternPreviewPalette.h"

#include <cmath>
#include <initializer_list>
#include <tuple>
#include <utility>

namespace tx5
{

using namespace patternPalette;

void PatternPreviewDialog::reanalyzeWithBpm (float bpm)
{
    // Written as a negated range so that a NaN is refused too: every comparison with NaN is false,
    // and a plain "below 50 or above 300" test would let it through.
    if (! (bpm >= 50.0f && bpm <= 300.0f))
    {
        log ("BPM out of range (50-300), reverting");
        bpmEditor_.setText (oneDecimal (bpm_), false);
        return;
    }
    // A difference under 0.01 counts as the same tempo: at 120, a typed 120.005 starts nothing
    // while 120.1 does.
    if (std::abs (bpm - bpm_) < 0.01f)
    {
        log ("BPM unchanged (" + oneDecimal (bpm) + ")");
        return;
    }
    if (sourceBuffer_->getNumSamples() == 0)
    {
        log ("ERROR: No audio data for re-analysis");
        return;
    }

    log ("Re-analysing at " + oneDecimal (bpm) + " BPM");
    // Numbers the request so that only the latest one is applied. Typing 100 and then 110 makes
    // jobs 1 and 2; when job 1 comes back, reanalysisJob_ is already 2 and its result is dropped.
    const auto job = ++reanalysisJob_;
    // Remembers the edit count at the time of asking; onReanalysis compares it with the count on
    // return to see whether the rows changed in between.
    gridEditsAtReanalysis_ = gridEdits_;
    setReanalysing (true);
    worker_.requestReanalysis (sourceBuffer_, sampleRate_, bpm,
                               [safe = juce::Component::SafePointer<PatternPreviewDialog> (this), job] (const auto& result) {
                                   if (safe != nullptr)
                                       safe->onReanalysis (job, result);
                               });
}

void PatternPreviewDialog::onReanalysis (std::uint64_t job, const MultiBandExtractor::Result& result)
{
    // Tested before the controls are released: an outdated result must leave them disabled,
    // because the later job is still running.
    if (job != reanalysisJob_)
        return; // a later tempo was typed meanwhile
    // Comes before the failure checks, so the controls are enabled again even when the result is
    // not applied.
    setReanalysing (false);
    if (! result.success)
    {
        log ("Re-analysis failed: " + result.errorMessage);
        bpmEditor_.setText (oneDecimal (bpm_), false);
        return;
    }
    if (gridEdits_ != gridEditsAtReanalysis_)
    {
        // The rows were changed after the tempo was typed: rebuilding them empty would lose that work.
        log ("Re-analysis not applied: the grid was edited after it was asked for");
        bpmEditor_.setText (oneDecimal (bpm_), false);
        return;
    }

    analysis_ = result;
    bpm_ = result.bpm;
    bars_ = result.bars;
    gridSize_ = result.gridSteps;
    categoryRows_.clear();
    removeSaveToggles();
    addFixedRows();
    // The combo shows the nearest lower choice while gridSize_ keeps the real count: 48 steps show
    // as 32. No notification is sent, since onStepsChanged would take the 32 for the grid size and
    // requantize to it.
    stepsCombo_.setSelectedId (gridSize_ < 32 ? 16 : gridSize_ < 64 ? 32 : 64, juce::dontSendNotification);
    updateGridInfo();
    rebuildHitMarkers();
    // The waveform view needs no new image, so the spectral one is recomputed only while it is on
    // show.
    if (viewMode_ == 1)
    {
        spectralDataReady_ = false;
        computeSpectralData();
    }
    resized();
    repaintAll();
}

void PatternPreviewDialog::setReanalysing (bool pending)
{
    reanalysisPending_ = pending;
    for (auto* control : std::initializer_list<juce::Component*> { &stepsCombo_, &subdivisionCombo_, &gridTypeCombo_,
                                                                   &addCategoryButton_, &spectralButton_,
                                                                   &clearAllButton_, &applySimilarButton_,
                                                                   &saveButton_ })
        control->setEnabled (! pending);
    gridInfoLabel_.setText (pending ? juce::String ("Analysing...") : gridInfoText(), juce::dontSendNotification);
    repaintAll();
}

juce::String PatternPreviewDialog::gridInfoText() const
{
    return "|  " + juce::String (bars_) + " bar(s)  |  " + juce::String (gridSize_) + " steps";
}

// Places the hits of the last analysis on a grid of gridSize_ steps, so callers set gridSize_
// first. It counts as an edit of the rows.
void PatternPreviewDialog::requantize()
{
    patternGrid::requantize (categoryRows_, analysis_.hits, durationSeconds_, gridSize_);
    gridEdited();
}

void PatternPreviewDialog::resizeForGrid()
{
    setSize (patternGrid::dialogWidthForGrid (cellSize_, gridSize_), getHeight());
    // setSize calls resized by itself only when the size really changes. This call lays out the
    // new grid when the width stays the same.
    resized();
    repaintAll();
}

void PatternPreviewDialog::onStepsChanged()
{
    const int steps = stepsCombo_.getSelectedId();
    // The id is 0 when the combo shows a text that is none of its items, as onSubdivisionChanged
    // may set it.
    if (steps <= 0)
        return;
    gridSize_ = steps;
    // Counts 16 steps to a bar and never goes below one: 64 steps give 4 bars.
    // onSubdivisionChanged multiplies by this number later.
    bars_ = juce::jmax (1, steps / 16);
    requantize();
    updateGridInfo();
    resizeForGrid();
}

void PatternPreviewDialog::onSubdivisionChanged()
{
    const int perBar = subdivisionCombo_.getSelectedId();
    if (perBar <= 0)
        return;
    subdivision_ = perBar;
    // The number of bars stays and the steps follow: 12 per bar over 2 bars make 24 steps. The
    // cell size is derived from that count and must be known before resizeForGrid works out the
    // width.
    gridSize_ = perBar * bars_;
    cellSize_ = patternGrid::cellSizeForSteps (gridSize_);
    // Both branches stay silent, because onStepsChanged would work out bars_ again at 16 steps to
    // a bar and so change the length kept above.
    if (gridSize_ == 16 || gridSize_ == 32 || gridSize_ == 64)
        stepsCombo_.setSelectedId (gridSize_, juce::dontSendNotification);
    else
        stepsCombo_.setText (juce::String (gridSize_), juce::dontSendNotification); // no item: show the real count
    requantize();
    updateGridInfo();
    resizeForGrid();
}

void PatternPreviewDialog::onGridTypeChanged()
{
    const bool triplet = gridTypeCombo_.getSelectedId() == 2;
    gridType_ = triplet ? 1 : 0;
    // Sent synchronously, so the subdivision's handler runs inside this call. gridType_ is set
    // before it because updateGridInfo reads it, and the label colour after it so that the chosen
    // grid type has the last word.
    subdivisionCombo_.setSelectedId (triplet ? 12 : 16, juce::sendNotificationSync);
    swingValueLabel_.setColour (juce::Label::textColourId, triplet ? tripletAccent : accent);
    content_->repaint();
}

void PatternPreviewDialog::updateGridInfo()
{
    bpmEditor_.setText (oneDecimal (bpm_), false);
    gridInfoLabel_.setText (gridInfoText(), juce::dontSendNotification);

    const auto swing = patternGrid::estimateSwing (analysis_.hits, bpm_, durationSeconds_);
    using Feel = patternGrid::SwingEstimate::Feel;
    // A triplet feel on a straight grid matches no branch and leaves the colour as it was.
    if (swing.feel == Feel::triplet && gridType_ == 1)
        swingValueLabel_.setColour (juce::Label::textColourId, tripletAccent);
    else if (swing.feel == Feel::binary)
        swingValueLabel_.setColour (juce::Label::textColourId, accent);
    else if (swing.feel == Feel::undecided)
        swingValueLabel_.setColour (juce::Label::textColourId, text.withAlpha (0.8f));
    // The cast cuts off the fraction, so 57.8 reads as 57%.
    swingValueLabel_.setText (juce::String ((int) swing.swingPercent) + "%", juce::dontSendNotification);
    log ("Swing analysis: Binary=" + juce::String (swing.binaryScore, 1) + " Triplet="
         + juce::String (swing.tripletScore, 1) + " -> " + juce::String ((int) swing.swingPercent) + "%");
}

void PatternPreviewDialog::updateWaveformThumbnail()
{
    waveformPeaks_ = patternGrid::waveformPeaks (*sourceBuffer_);
}

// Starts again from the analysed hits, so markers added by clicking cells are dropped.
void PatternPreviewDialog::rebuildHitMarkers()
{
    hitMarkers_ = patternGrid::markersFromHits (analysis_.hits);
}

void PatternPreviewDialog::addHitMarker (int row, int step)
{
    if (row < 0 || row >= (int) categoryRows_.size() || gridSize_ <= 0)
        return;
    const auto& r = categoryRows_[(size_t) row];
    // The marker sits in the middle of its step, clear of both borders. In a 2 second loop of 16
    // steps each step lasts 0.125 s, so step 4 gets 4.5 x 0.125 = 0.5625 s. The check above keeps
    // gridSize_ from being a zero divisor.
    hitMarkers_.push_back ({ ((float) step + 0.5f) * (durationSeconds_ / (float) gridSize_), r.category, r.colour });
}

void PatternPreviewDialog::removeHitMarker (int row, int step)
{
    if (row >= 0 && row < (int) categoryRows_.size())
        patternGrid::removeMarkersInStep (hitMarkers_, step, durationSeconds_, gridSize_);
}

void PatternPreviewDialog::toggleCell (int row, int step)
{
    if (row < 0 || row >= (int) categoryRows_.size())
        return;
    auto& steps = categoryRows_[(size_t) row].steps;
    if (step < 0 || step >= (int) steps.size())
        return;
    const bool on = steps[(size_t) step] == 0;
    // A clicked cell gets 100, a label click in toggleRowAtSelectedStep 127. Any non-zero value
    // counts as on, so either kind of click clears what the other has set.
    steps[(size_t) step] = on ? 100 : 0;
    gridEdited();
    if (on)
        addHitMarker (row, step);
    else
        removeHitMarker (row, step);
}

// Acts on the row whose label was clicked, at the selected step. Setting the cell also hands the
// step to the classifier as an example of that row and marks the row for saving.
void PatternPreviewDialog::toggleRowAtSelectedStep (int row)
{
    if (row < 0 || row >= (int) categoryRows_.size() || selectedStep_ < 0 || selectedStep_ >= gridSize_
        || selectedStep_ >= (int) categoryRows_[(size_t) row].steps.size())
        return;
    auto& r = categoryRows_[(size_t) row];
    auto& cell = r.steps[(size_t) selectedStep_];
    gridEdited();
    if (cell == 0)
    {
        cell = 127;
        saveStepToClassifier (selectedStep_, row);
        categoryRows_[(size_t) row].saveEnabled = true;
    }
    else
    {
        cell = 0;
        // The row stays marked for saving while it still has a hit in another step.
        r.saveEnabled = hasHits (r.steps);
    }
    repaintAll();
}

std::pair<int, int> PatternPreviewDialog::cellAt (juce::Point<int> point, int top) const
{
    return patternGrid::Layout (cellSize_, gridSize_, (int) categoryRows_.size()).cellAt (point, top);
}

void PatternPreviewDialog::contentMouseDown (const juce::MouseEvent& e)
{
    const patternGrid::Layout layout (cellSize_, gridSize_, (int) categoryRows_.size());
    const auto position = e.getPosition();
    if (e.mods.isLeftButtonDown())
    {
        // The strip is tried before the re-analysis check, so a step can still be selected and
        // heard while the cells are locked.
        if (const auto strip = layout.stripArea(); strip.contains (position))
        {
            onStepSelected (layout.stripStepAt (position.x, strip));
            content_->repaint();
            return;
        }
        if (reanalysisPending_)
            return; // the cells wait for the re-analysis
        // Without a selected step a label click has nothing to toggle and falls through to the
        // cell test.
        if (const int row = layout.labelRowAt (position); row >= 0 && selectedStep_ >= 0)
        {
            toggleRowAtSelectedStep (row);
            content_->repaint();
            return;
        }
    }

    const auto [row, step] = layout.cellAt (position);
    if (row < 0 || step < 0 || reanalysisPending_)
        return;
    // A further click in the selected step does not select it again, so its audio is not replayed
    // with every toggle.
    if (step != selectedStep_)
        onStepSelected (step);
    // A right press only selects; contentMouseUp does the toggling on release. Toggling here as
    // well would undo itself.
    if (! e.mods.isRightButtonDown())
        toggleCell (row, step);
    content_->repaint();
}

void PatternPreviewDialog::contentMouseUp (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown() || reanalysisPending_)
        return;
    // The cell under the pointer at release is the one toggled, which after a drag is not the one
    // pressed. JUCE still reports the released button in the modifiers of a mouse-up.
    const auto [row, step] = cellAt (e.getPosition(), patternGrid::Layout::headerTop);
    if (row < 0 || step < 0)
        return;
    toggleCell (row, step);
    content_->repaint();
}

void PatternPreviewDialog::contentMouseMove (const juce::MouseEvent& e)
{
    const auto cell = cellAt (e.getPosition(), patternGrid::Layout::headerTop);
    // Repaints only when the pointer enters another cell, not on every move within one.
    if (cell == std::pair (hoveredRow_, hoveredStep_))
        return;
    std::tie (hoveredRow_, hoveredStep_) = cell;
    content_->repaint();
}

void PatternPreviewDialog::mouseMove (const juce::MouseEvent& e)
{
    // Moves over the dialog outside the viewport end the hover, as the grid gets no moves there.
    // With nothing hovered there is nothing to repaint.
    if (viewport_->getBounds().contains (e.getPosition()) || (hoveredRow_ < 0 && hoveredStep_ < 0))
        return;
    hoveredRow_ = hoveredStep_ = -1;
    content_->repaint();
}

} // namespace tx5
