// The dialog's audition, step analysis and spectral image, and the painting of its grid.

#include "patterns/PatternPreviewDialog.h"

#include "patterns/PatternPreviewPalette.h"

namespace tx5
{

using namespace patternPalette;

void PatternPreviewDialog::startPreview()
{
    playButton_.setButtonText ("Stop");
    audition_.start (durationSeconds_);
    repaintAll();
}

// The audition ends before the caller's audio is told to stop, so its timer starts no further step
// once the sound has been cut. An empty stop callback is skipped, and the button text goes back
// either way.
void PatternPreviewDialog::stopPreview()
{
    audition_.stop();
    if (stopAudioCallback)
        stopAudioCallback();
    playButton_.setButtonText ("Play Both");
    repaintAll();
}

void PatternPreviewDialog::soundStep (int step)
{
    // Each row is tested against its own length, since a row may hold fewer steps than the grid; a
    // shorter row stays silent there. Any non-zero value counts as a hit, and its strength is not
    // passed on. The step must not be negative, as only the upper end is tested.
    for (const auto& row : categoryRows_)
        if (step < (int) row.steps.size() && row.steps[(size_t) step] != 0 && hitTriggerCallback)
            hitTriggerCallback (row.category, step);
    repaintAll();
}

// Step analysis.

void PatternPreviewDialog::computeFingerprintForStep (int step)
{
    // The step analysis keeps its own duration and step count, while a new tempo, step count or
    // subdivision changes only the dialog's. They are handed over before each use, or the step
    // would be looked up on the previous grid.
    stepAnalysis_.setGrid (durationSeconds_, gridSize_);
    stepAnalysis_.computeFingerprintForStep (step);
}

void PatternPreviewDialog::onStepSelected (int step)
{
    // A step outside the grid clears the selection; -1 stands for no selection here and in the
    // mouse code.
    if (step < 0 || step >= gridSize_)
    {
        selectedStep_ = -1;
        stepTimeLabel_.setText ({}, juce::dontSendNotification);
        stepPredictionLabel_.setText ({}, juce::dontSendNotification);
        repaintAll();
        return;
    }

    selectedStep_ = step;
    // Has to run before the lines below: it passes on the current grid, from which the start time
    // is taken, and makes the fingerprint behind the prediction text.
    computeFingerprintForStep (step);
    const float start = stepAnalysis_.stepStartSeconds (step);
    stepTimeLabel_.setText ("@ " + juce::String (start, 3) + "s", juce::dontSendNotification);
    stepPredictionLabel_.setText (stepAnalysis_.predictionText(), juce::dontSendNotification);
    if (stepAudioCallback && durationSeconds_ > 0.0f)
        stepAudioCallback (start, start + stepAnalysis_.stepDuration());
    repaintAll();
}

void PatternPreviewDialog::applyToSimilar()
{
    stepAnalysis_.setGrid (durationSeconds_, gridSize_);
    // Only a call that changed something counts as an edit, so a fruitless one does not cause a
    // pending re-analysis to be refused.
    if (stepAnalysis_.applyToSimilar (categoryRows_, selectedStep_) > 0)
    {
        gridEdited();
        repaintAll();
    }
}

void PatternPreviewDialog::saveStepToClassifier (int step, int rowIndex)
{
    if (rowIndex < 0 || rowIndex >= (int) categoryRows_.size())
        return;
    stepAnalysis_.setGrid (durationSeconds_, gridSize_);
    stepAnalysis_.saveStepToClassifier (step, categoryRows_[(size_t) rowIndex], selectedStep_);
}

void PatternPreviewDialog::applySpectralSeparationResult (const std::vector<std::vector<bool>>& bandPatterns,
                                                         const std::vector<std::string>& categoryNames)
{
    log ("Spectral separation result with " + juce::String ((int) bandPatterns.size()) + " bands");
    categoryRows_ = patternGrid::rowsFromSpectralBands (bandPatterns, categoryNames, gridSize_);
    // This replaces every row and does not look at reanalysisPending_. Counting it as an edit
    // makes onReanalysis refuse a result that was asked for earlier, which would otherwise wipe
    // the separated rows.
    gridEdited();
    // Toggles are kept per category, so those of categories that the new rows lack would stay
    // behind if they were not removed first.
    removeSaveToggles();
    for (const auto& row : categoryRows_)
        addSaveToggle (row, row.saveEnabled);
    rebuildHitMarkers();
    updateGridInfo();
    resized();
    repaintAll();
}

// Spectral image and drawing.

void PatternPreviewDialog::computeSpectralData()
{
    if (sourceBuffer_->getNumSamples() == 0 || sampleRate_ <= 0.0)
    {
        log ("  No audio data!");
        return;
    }
    if (spectralPending_)
        return;
    // Set only after the checks above, because onSpectralData is what clears it: set before an
    // early return, it would block every later request.
    spectralPending_ = true;
    worker_.requestSpectralData (sourceBuffer_, sampleRate_,
                                 [safe = juce::Component::SafePointer<PatternPreviewDialog> (this)] (const auto& slices) {
                                     if (safe != nullptr)
                                         safe->onSpectralData (slices);
                                 });
}

void PatternPreviewDialog::onSpectralData (const std::optional<std::vector<SpectralSlice>>& slices)
{
    // Cleared before the result is looked at, so that a failed computation can be asked for again.
    spectralPending_ = false;
    if (! slices.has_value())
        return; // logged at the worker; the strip keeps waiting and the next switch tries again
    spectralSlices_ = *slices;
    spectralDataReady_ = true;
    repaintAll();
}

// The values are matched to the view's members by position. Several neighbours are plain ints, so
// two swapped by mistake would still compile and only show as a wrong drawing.
PatternPreviewView PatternPreviewDialog::makeView() const
{
    return { categoryRows_, waveformPeaks_, hitMarkers_, spectralSlices_, stepAnalysis_.getFingerprint(),
             stepTimeLabel_.getText(), stepPredictionLabel_.getText(), durationSeconds_, gridSize_, selectedStep_,
             hoveredRow_, hoveredStep_, cellSize_, subdivision_, gridType_, audition_.isPlaying(), audition_.getPlayStep() };
}

void PatternPreviewDialog::paintContent (juce::Graphics& g)
{
    g.fillAll (background);
    const auto view = makeView();
    const PatternPreviewPainter painter (view);
    const auto strip = patternGrid::Layout (cellSize_, gridSize_, (int) categoryRows_.size()).stripArea();
    if (viewMode_ == 1)
        painter.drawSpectralStrip (g, strip);
    else
        painter.drawWaveformStrip (g, strip);
    // Drawn after the strip image, since later calls paint over earlier ones; the lines and the
    // selection would vanish beneath it otherwise.
    painter.drawStepGridLines (g, strip);
    painter.drawSelectedStepOverlay (g, strip);
    painter.drawPatternRows (g, patternGrid::Layout::headerTop);
}

void PatternPreviewDialog::drawStepAnalysisPanel (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto view = makeView();
    PatternPreviewPainter (view).drawStepAnalysisPanel (g, area);
}

} // namespace tx5
