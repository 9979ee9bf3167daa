// The wave preview page's bar loops with their tempo vote, and its slice points.

#include "pages/preview/WavePreviewPage.h"

#include "pages/preview/LoopGrid.h"

#include <algorithm>
#include <cmath>

namespace tx5
{

namespace
{
void log (const juce::String& text)
{
    juce::Logger::writeToLog (text);
}

const juce::Colour cyan (0xff00FFFF);
} // namespace

// ---------------------------------------------------------------------------------------------- loops

void WavePreviewPage::setLoops (std::vector<std::pair<double, double>> ranges)
{
    // From here on loopRanges_ is read, since ranges has been moved from. The page draws and votes
    // on loopRanges_ and the grid carries its own copy, so loops go in through this method to keep
    // the two the same.
    loopRanges_ = std::move (ranges);
    currentBeatGrid_.detectedLoops = loopGrid::asGridLoops (loopRanges_);
}

void WavePreviewPage::detectLoops()
{
    const double typed = tempo_.bpmEditor.getText().getDoubleValue();
    // The slider is set without a notification so that its handler does not run the grid update as
    // well; the sync below does that once. A text outside the range leaves the slider's value in
    // force.
    if (typed >= TempoControls::minBpm && typed <= TempoControls::maxBpm)
        tempo_.tempoSlider.setValue (typed, juce::dontSendNotification);
    const double slider = tempo_.tempoSlider.getValue();
    // The tolerance keeps rounding differences from rebuilding the beats: a slider at 120.000
    // against a grid at 120.004 changes nothing, while 120.5 becomes the grid tempo.
    if (slider > 0.0 && std::abs (slider - currentBeatGrid_.bpmResult.bpm) > 0.01)
    {
        currentBeatGrid_.bpmResult.bpm = (float) slider;
        log ("[Preview] Syncing BPM from slider: " + juce::String (slider, 3));
        currentBeatGrid_.rebuildBeats();
    }
    if (currentBeatGrid_.bpmResult.bpm <= 0.0f || ! selectionLocked_)
    {
        log ("[Preview] UX-4: Cannot detect loops - need BPM and locked selection");
        return;
    }

    // The loops enter the grid before the overlay is asked to show it, so that both appear
    // together.
    setLoops (loopGrid::detect (currentBeatGrid_, lockedSelectionStart_, lockedSelectionEnd_));
    showGridInOverlay();
    repaint();

    if (loopRanges_.empty())
    {
        log ("[Preview] LTE-Vote skipped: No loops detected");
        return;
    }
    if (! currentFile_.existsAsFile())
        return;

    auto& label = *tempo_.tempoLabels[1];
    label.setText (lteVoteAnalyzingText, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, juce::Colour (lteVoteAnalyzingArgb));
    juce::Component::SafePointer<WavePreviewPage> page (this);
    // Both ids travel by value with the vote. Raising lteVoteId_ makes an earlier vote stale: if
    // vote 3 still runs when vote 4 starts, its answer no longer matches and is dropped.
    const int loadId = loadId_, voteId = ++lteVoteId_;
    startLteVote (services_.registry, currentFile_, loopRanges_, [page, loadId, voteId] (std::optional<LteVoteResult> result)
    {
        // The result is passed to the message thread before the page pointer is looked at, as the
        // page may have gone while the vote ran.
        juce::MessageManager::callAsync ([page, loadId, voteId, result]
        {
            if (auto* p = page.getComponent())
                p->showLteVoteResult (loadId, voteId, result);
        });
    }, lteVoteAnalysis);
}

void WavePreviewPage::showLteVoteResult (int loadId, int voteId, const std::optional<LteVoteResult>& result)
{
    if (loadId != loadId_ || voteId != lteVoteId_)
        return;
    auto& label = *tempo_.tempoLabels[1];
    // Without a result just the label changes; the second tempo candidate keeps its values.
    if (! result.has_value())
    {
        label.setText (lteVoteErrorText, juce::dontSendNotification);
        label.setColour (juce::Label::textColourId, juce::Colour (lteVoteNoneArgb));
        return;
    }
    // A tempo of 0 or less means that no loop gave a usable vote. Tempo and confidence are then
    // cleared together, so that no old confidence stays beside a missing tempo.
    const bool voted = result->votedBpm > 0.0f;
    tempoCandidates_.tempo2Bpm = voted ? result->votedBpm : 0.0f;
    tempoCandidates_.tempo2Confidence = voted ? result->confidence : 0.0f;
    if (! voted)
        log (juce::String::fromUTF8 ("\xe2\x9a\xa0\xef\xb8\x8f [LTE-Vote] No valid BPM votes from loops"));
    label.setText (lteVoteLabelText (*result), juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, lteVoteLabelColour (*result));
}

// Unlike detectLoops this takes the grid tempo as it stands, without reading the BPM box or the
// slider. Without a tempo or a locked selection the present loops stay.
void WavePreviewPage::redetectLoops()
{
    if (currentBeatGrid_.bpmResult.bpm <= 0.0f || ! selectionLocked_)
        return;
    setLoops (loopGrid::redetect (currentBeatGrid_, lockedSelectionStart_, lockedSelectionEnd_));
    // The bar length is beats times 60 over the tempo: 4 beats at 120 BPM give 2.000 s. The check
    // above keeps the divisor above zero.
    log ("[Preview] redetectLoops: downbeat=" + juce::String (currentBeatGrid_.downbeatTime, 3) + " barDur="
         + juce::String (currentBeatGrid_.beatsPerBar * 60.0 / currentBeatGrid_.bpmResult.bpm, 3) + " alignedStart="
         + (loopRanges_.empty() ? juce::String ("-") : juce::String (loopRanges_.front().first, 3)));
    log ("[Preview] Re-detected " + juce::String ((int) loopRanges_.size()) + " loops");
}

// The bands use waveformArea_, not waveformRect_, so they stay out of the bass lane.
void WavePreviewPage::drawLoopOverlay (juce::Graphics& g)
{
    loopGrid::drawBands (g, waveformArea_, getVisibleStartTime(), getVisibleEndTime(), loopRanges_);
}

// ---------------------------------------------------------------------------------------------- slices

void WavePreviewPage::initSliceControls()
{
    for (auto* control : slice_.all())
        addChildComponent (control);
    // The comparison with sliceModeAuto_ makes a click on the mode already chosen do nothing;
    // otherwise it would throw away the erased slices.
    slice_.autoToggle.onClick = [this]
    {
        if (slice_.autoToggle.getToggleState() && ! sliceModeAuto_)
            onSliceModeChosen (true);
    };
    slice_.manualToggle.onClick = [this]
    {
        if (slice_.manualToggle.getToggleState() && sliceModeAuto_)
            onSliceModeChosen (false);
    };
    slice_.granularityBox.onChange = [this] { onGranularityChanged(); };
    slice_.measureBox.onChange = [this] { onTimeSignatureChanged(); };
    // Ids are the index plus one because a combo box keeps id 0 for no selection. The asynchronous
    // notification runs the handlers later, after the current call has returned.
    slice_.granularityBox.setSelectedId (granularityIndex_ + 1, juce::sendNotificationAsync);
    slice_.measureBox.setSelectedId (4, juce::sendNotificationAsync);
}

// The erased list holds positions in slicePoints_, not times: points 0.0, 0.5, 1.0 and 1.5 with
// index 2 erased give 0.0, 0.5 and 1.5.
std::vector<double> WavePreviewPage::getActiveSlicePoints() const
{
    std::vector<double> active;
    if (sliceModeAuto_)
        return active;
    for (int i = 0; i < (int) slicePoints_.size(); ++i)
        if (std::find (erasedSliceIndices_.begin(), erasedSliceIndices_.end(), i) == erasedSliceIndices_.end())
            active.push_back (slicePoints_[(size_t) i]);
    return active;
}

// Clearing first means that each early return leaves an empty list, not the points of an earlier
// grid. The mode and granularity handlers empty erasedSliceIndices_ before calling this, as old
// indices would hide the wrong new points.
void WavePreviewPage::generateSlicePoints()
{
    slicePoints_.clear();
    if (! selectionLocked_)
    {
        log ("[Preview] WARNING: Cannot generate slice points - selection not locked");
        return;
    }
    // AUTO mode slices by the detected loops later in the pipeline.
    if (sliceModeAuto_)
    {
        if (loopRanges_.empty())
            log ("[Preview] AUTO mode: No loops detected in Step 2!");
        return;
    }
    slicePoints_ = sliceGrid::points (currentBeatGrid_, lockedSelectionStart_, lockedSelectionEnd_, granularityIndex_);
}

// The mode is stored first because generateSlicePoints reads it. Switching to AUTO therefore
// leaves slicePoints_ empty, and switching to manual fills it from the grid.
void WavePreviewPage::onSliceModeChosen (bool autoMode)
{
    sliceModeAuto_ = autoMode;
    slice_.granularityBox.setVisible (! autoMode && currentStep_ == stepSlice);
    erasedSliceIndices_.clear();
    generateSlicePoints();
    updateStepHint();
    repaint();
}

void WavePreviewPage::onGranularityChanged()
{
    // Undoes the plus one of initSliceControls: id 3 is index 2.
    granularityIndex_ = slice_.granularityBox.getSelectedId() - 1;
    erasedSliceIndices_.clear();
    generateSlicePoints();
    repaint();
}

// The overlay is handed the grid again after the beats are rebuilt. loopRanges_ and slicePoints_
// are not recomputed here.
void WavePreviewPage::onTimeSignatureChanged()
{
    const int beats = slice_.measureBox.getSelectedId();
    if (! SliceControls::isBeatsPerBar (beats))
        return;
    currentBeatGrid_.beatsPerBar = beats;
    currentBeatGrid_.rebuildBeats();
    if (beatGridOverlay_ != nullptr)
        beatGridOverlay_->setBeatGrid (currentBeatGrid_);
    repaint();
}

void WavePreviewPage::eraseSlicesInRange (int x1, int x2)
{
    if (slicePoints_.empty())
        return;
    // Sorting the two ends lets the drag run in either direction. Erasing notes indices and leaves
    // slicePoints_ whole, so the indices noted earlier still fit.
    const auto added = sliceGrid::eraseInRange (slicePoints_, xToTime (juce::jmin (x1, x2)), xToTime (juce::jmax (x1, x2)),
                                                erasedSliceIndices_);
    for (int i : added)
        log ("[Preview] Erased slice " + juce::String (i) + " at " + juce::String (slicePoints_[(size_t) i], 3) + " s");
    repaint();
}

void WavePreviewPage::drawSlicePoints (juce::Graphics& g)
{
    if (currentStep_ != stepSlice || slicePoints_.empty())
        return;
    // Across the waveform (and its 808 lane) only, not over the step tabs, the panels and the texts.
    const int top = waveformRect_.getY(), bottom = waveformRect_.getBottom();
    for (int i = 0; i < (int) slicePoints_.size(); ++i)
    {
        const double t = slicePoints_[(size_t) i];
        // Points exactly on an edge of the visible range are still drawn.
        if (std::find (erasedSliceIndices_.begin(), erasedSliceIndices_.end(), i) != erasedSliceIndices_.end()
            || t < getVisibleStartTime() || t > getVisibleEndTime())
            continue;
        const auto px = (float) timeToX (t);
        g.setColour (cyan.withAlpha (0.8f));
        g.drawLine (px, (float) top, px, (float) bottom);
        juce::Path triangle;
        // A marker pointing down from the top edge, 8 pixels wide and 8 high: at px 100 it runs
        // from 96 to 104 and its tip is at 100.
        triangle.addTriangle (px - 4.0f, (float) top, px + 4.0f, (float) top, px, (float) top + 8.0f);
        g.setColour (cyan);
        g.fillPath (triangle);
    }
}

} // namespace tx5
