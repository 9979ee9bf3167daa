// The wave preview page's steps: the pills, the continue and back buttons, the selection lock and the hand-off.

#include "pages/preview/WavePreviewPage.h"

#include "pages/preview/PreviewWorkflow.h"
#include "pages/preview/SelectionExport.h"

namespace tx5
{

namespace
{
// Moves the preview page through its steps in order: length, tempo, process, slice and hand-off.
// currentStep_ is the state they share: the continue, back and pill handlers change it, and
// updateWorkflowState derives the visible controls, button looks and hints from it. Leaving the
// length step copies the live selection into the locked pair, which zooming, the process render
// and the export then use. Moving on from the tempo step needs both tempoReady_ and
// spectralColorsReady_. The tempo handlers keep the slider, the text field and currentBeatGrid_ in
// step with one another.
void log (const juce::String& text)
{
    juce::Logger::writeToLog (text);
}
} // namespace

// Sets the on and off colours alike, so a pill looks the same whatever its toggle state and only
// currentStep_ decides its look.
void WavePreviewPage::updateStepPills()
{
    for (int i = 0; i < (int) stepPills_.size(); ++i)
    {
        const auto look = previewWorkflow::pillLook (i, currentStep_);
        auto& pill = *stepPills_[(size_t) i];
        pill.setButtonText (look.text);
        pill.setColour (juce::TextButton::buttonColourId, look.background);
        pill.setColour (juce::TextButton::buttonOnColourId, look.background);
        pill.setColour (juce::TextButton::textColourOffId, look.textColour);
        pill.setColour (juce::TextButton::textColourOnId, look.textColour);
        pill.setEnabled (look.clickable);
    }
}

// The beat grid overlay is shared with the process and slice steps. Passing false hides it for
// them too, so updateWorkflowState calls this first and lets the later steps show it again.
void WavePreviewPage::setStep2ControlsVisible (bool visible)
{
    tempo_.setShownInTempo (visible);
    if (beatGridOverlay_ != nullptr)
    {
        beatGridOverlay_->setVisible (visible);
        beatGridOverlay_->setTempoDragEnabled (visible && ! gridLocked_);
    }
}

// Hands over the beats together with the current view, so the overlay does not draw new beats
// against an old time span. Does nothing while there is no overlay.
void WavePreviewPage::showGridInOverlay()
{
    if (beatGridOverlay_ == nullptr)
        return;
    beatGridOverlay_->setBeatGrid (currentBeatGrid_);
    beatGridOverlay_->setVisibleRange (getVisibleStartTime(), getVisibleEndTime());
}

void WavePreviewPage::updateBeatGridFromSlider()
{
    currentBeatGrid_.bpmResult.bpm = (float) tempo_.tempoSlider.getValue();
    if (currentBeatGrid_.audioLengthSec <= 0.0)
        currentBeatGrid_.audioLengthSec = audioLengthSec_; // none until the real length is known
    // The beats are derived from the tempo and length set above, so they are rebuilt before the
    // grid is shown.
    currentBeatGrid_.rebuildBeats();
    showGridInOverlay();
    repaint();
}

// Takes a typed tempo: clamps it, writes it back to the field with three decimals and lets the
// slider's own handler update the grid.
void WavePreviewPage::onBpmTextCommitted()
{
    const double bpm = TempoControls::clampedBpm (tempo_.bpmEditor.getText());
    // The asynchronous notification reaches the slider's listeners from the message loop, after
    // this method has returned.
    tempo_.tempoSlider.setValue (bpm, juce::sendNotificationAsync);
    tempo_.bpmEditor.setText (juce::String (bpm, 3), juce::dontSendNotification);
    log ("[Preview] BPM input changed to: " + juce::String (bpm, 3));
    // lockManualBpm reads the field again, so the clamped text has to be in place by now.
    if (tempoManualOverride_)
        lockManualBpm();
    // Existing loops no longer fit the new tempo. They are redone only in the tempo step and only
    // once a range is locked.
    if (currentStep_ == stepTempo && selectionLocked_)
    {
        log ("[Preview] Auto-regenerating loops after BPM input change");
        tempo_.detectLoopsButton.triggerClick();
    }
}

// Makes the field's value the page's tempo without any detection: it sets tempoReady_, one of the
// two flags transitionToStep25 waits for. restoreState uses it as well, after filling the field.
void WavePreviewPage::lockManualBpm()
{
    const double bpm = TempoControls::clampedBpm (tempo_.bpmEditor.getText());
    currentBeatGrid_.bpmResult.bpm = (float) bpm;
    // Silent, because the grid is rebuilt right here and needs no slider callback.
    tempo_.tempoSlider.setValue (bpm, juce::dontSendNotification);
    tempo_.bpmEditor.setText (juce::String (bpm, 3), juce::dontSendNotification);
    currentBeatGrid_.rebuildBeats();
    tempoReady_ = true;
    detectedBpm_ = (float) bpm;
    log ("[Preview] Manual-override BPM locked in: " + juce::String (bpm, 3)
         + juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x94 workflow gate unblocked")));
}

void WavePreviewPage::tapTempo()
{
    const float bpm = tempo_.tapTempo.tap (juce::Time::getMillisecondCounterHiRes());
    // A result of zero or less counts as no tempo yet and leaves the slider as it was.
    if (bpm <= 0.0f)
        return;
    tempo_.tempoSlider.setValue (bpm, juce::sendNotificationAsync);
    log ("[Preview] Tap tempo: " + juce::String (bpm, 2) + " BPM");
}

// Takes over a tempo picked from a label and records where it came from. The grid is written
// directly because the slider's notification arrives later, and the overlay should show the new
// beats at once.
void WavePreviewPage::applyTempoFromLabel (float tempo, const juce::String& sourceName)
{
    tempo_.bpmEditor.setText (juce::String (tempo, 3), juce::dontSendNotification);
    tempo_.tempoSlider.setValue (tempo, juce::sendNotificationAsync);
    currentBeatGrid_.bpmResult.bpm = tempo;
    currentBeatGrid_.bpmResult.detectorSource = sourceName;
    currentBeatGrid_.rebuildBeats();
    showGridInOverlay();
    if (selectionLocked_)
    {
        log ("[Preview] Auto-regenerating loops after tempo selection");
        tempo_.detectLoopsButton.triggerClick();
    }
    repaint();
}

void WavePreviewPage::onLockGridClicked()
{
    gridLocked_ = tempo_.lockGridToggle.getToggleState();
    if (beatGridOverlay_ != nullptr)
        beatGridOverlay_->setTempoDragEnabled (! gridLocked_);
    // Locking only stops dragging on the overlay. The slider, the field and the loop button stay
    // usable either way.
    for (auto* c : std::initializer_list<juce::Component*> { &tempo_.tempoSlider, &tempo_.bpmEditor, &tempo_.detectLoopsButton })
        c->setEnabled (true);
    repaint();
}

void WavePreviewPage::setStep25ControlsVisible (bool visible)
{
    step25_.setShown (visible);
    // Only ever shows the overlay. Hiding is left to setStep2ControlsVisible, since a hide here
    // would also blank the grid in the tempo step.
    if (visible && beatGridOverlay_ != nullptr)
    {
        beatGridOverlay_->setVisible (true);
        beatGridOverlay_->setTempoDragEnabled (false);
    }
    if (visible)
        updateThresholdOverlay();
}

// Brings the whole page in line with currentStep_. Handlers change the step and its flags first
// and call this afterwards, as it reads them all afresh.
void WavePreviewPage::updateWorkflowState()
{
    updateStepPills();
    instructionLabel_.setVisible (false);
    selectAllButton_.setVisible (currentStep_ == stepLength);
    selectAllOnAllButton_.setVisible (batchMode_ && currentStep_ == stepLength);
    nextStepButton_.setVisible (false);
    // Must run before the process and slice branches below: outside the tempo step it hides the
    // overlay, which those two then turn on again without tempo dragging.
    setStep2ControlsVisible (currentStep_ == stepTempo);
    slice_.setShown (currentStep_ == stepSlice, currentStep_ == stepTempo, ! sliceModeAuto_);
    nextSliceButton_.setVisible (false);
    setStep25ControlsVisible (currentStep_ == stepProcess);
    zoomSlider_.setVisible (false);
    zoomLabel_.setVisible (false);
    if (currentStep_ == stepSlice && beatGridOverlay_ != nullptr)
    {
        beatGridOverlay_->setVisible (true);
        beatGridOverlay_->setTempoDragEnabled (false);
    }
    processButton_.setVisible (false);

    const auto look = previewWorkflow::continueLook (currentStep_, selectionStart_ != selectionEnd_, tempoReady_,
                                                     spectralColorsReady_);
    continueButton_.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff238636));
    continueButton_.setButtonText (look.text);
    continueButton_.setEnabled (look.enabled);
    continueButton_.setColour (juce::TextButton::buttonColourId, look.background);
    continueButton_.setVisible (true);
    backButton_.setVisible (currentStep_ != stepLength);

    updateSelectionLabel();
    updateStepHint();
    playHintLabel_.setText (currentStep_ == stepLength ? "click and drag to play" : "click and hold to play",
                            juce::dontSendNotification);
    for (auto& label : stepLabels_)
        label->setVisible (false);
    updateThresholdOverlay();
    repaint();
}

// A lighter refresh for a changed selection. Start equal to end means nothing is selected, which
// blocks the button only in the length step.
void WavePreviewPage::updateSelectionState()
{
    continueButton_.setEnabled (selectionStart_ != selectionEnd_ || currentStep_ != stepLength);
    updateSelectionLabel();
    updateStepHint();
}

void WavePreviewPage::updateSelectionLabel()
{
    const auto label = previewWorkflow::selectionLabel (currentStep_, selectionStart_, selectionEnd_, selectionLocked_,
                                                        lockedSelectionStart_, lockedSelectionEnd_);
    selectionLabel_.setText (label.text, juce::dontSendNotification);
    selectionLabel_.setColour (juce::Label::textColourId, label.colour);
}

void WavePreviewPage::updateStepHint()
{
    hintLabel_.setText (previewWorkflow::stepHint (currentStep_, selectionStart_ != selectionEnd_, sliceModeAuto_),
                        juce::dontSendNotification);
}

// One enabled stage of the four is enough. The live playback, the background render and the export
// all ask here, so a further stage has to be added to this test to have any effect on its own.
bool WavePreviewPage::hasActiveProcessing() const
{
    return processingParams_.gate.enabled || processingParams_.expander.enabled || processingParams_.compressor.enabled
           || processingParams_.limiter.enabled;
}

void WavePreviewPage::zoomToLockedSelection()
{
    const double length = lockedSelectionEnd_ - lockedSelectionStart_;
    const double fileLength = zoomController_ != nullptr ? zoomController_->getAudioLength() : thumbnail_.getTotalLength();
    if (length <= 0.0 || fileLength <= 0.0)
        return;

    const float zoom = previewWorkflow::zoomForSelection (length, fileLength);
    // The middle of the range, for example 12 s for a selection from 10 s to 14 s.
    zoomAnchorTime_ = (lockedSelectionStart_ + lockedSelectionEnd_) * 0.5;
    if (zoomController_ != nullptr)
    {
        // The zoom has to be set before centring. At zoom 1 the whole file is visible and the
        // controller's clamping would put the centre back to the middle of the file, losing the
        // anchor.
        zoomController_->setZoomLevel (zoom);
        zoomController_->centerOnTime (zoomAnchorTime_);
    }
    // The page keeps its own copy of the zoom beside the controller's, and the slider follows
    // silently so its change handler does not run.
    zoomLevel_ = zoom;
    zoomSlider_.setValue (zoom, juce::dontSendNotification);
}

void WavePreviewPage::onContinueClicked()
{
    switch (currentStep_)
    {
        case stepLength:
            if (selectionStart_ == selectionEnd_)
            {
                log ("[Preview] Cannot transition to Step 2 - no selection made");
                return;
            }
            // The user may drag from right to left. A drag from 14 s to 10 s is locked as 10 s to
            // 14 s, so later code can rely on start before end.
            lockedSelectionStart_ = juce::jmin (selectionStart_, selectionEnd_);
            lockedSelectionEnd_ = juce::jmax (selectionStart_, selectionEnd_);
            selectionLocked_ = true;
            currentStep_ = stepTempo;
            zoomToLockedSelection();
            // Read after zooming, so the overlay gets the new view rather than the old one.
            if (beatGridOverlay_ != nullptr)
                beatGridOverlay_->setVisibleRange (getVisibleStartTime(), getVisibleEndTime());
            updateWorkflowState();
            showTooltipOnPage ("step2_intro");
            return;

        case stepTempo:
            transitionToStep25();
            return;

        case stepProcess:
            if (processingSource_ != nullptr)
                processingSource_->setProcessingEnabled (false);
            // One click here both slices and hands off: automatic mode is forced, the points are
            // generated and the export or batch follows at once, without stopping in the slice
            // step.
            sliceModeAuto_ = true;
            slice_.showMode (true);
            currentStep_ = stepSlice;
            generateSlicePoints();
            // Erased slices are remembered by index, and those indices mean nothing for newly
            // generated points.
            erasedSliceIndices_.clear();
            handOff();
            return;

        // In the slice step the present points and erased slices are kept as the user left them.
        default:
            handOff();
            return;
    }
}

// Finishes the page's work. In batch mode continueBatch takes over completely; otherwise playback
// stops before the export starts, and nothing is exported when no callback is set.
void WavePreviewPage::handOff()
{
    if (batchMode_)
    {
        continueBatch();
        return;
    }
    transportSource_.stop();
    rangePlaying_ = false;
    if (! onExportSelection)
        return;

    onExportSelection (exportSelection());
}

// Describes the export and runs it. The locked range wins over the live selection; with neither,
// the job keeps its own default range.
juce::File WavePreviewPage::exportSelection()
{
    SelectionExport job;
    job.source = currentFile_;
    if (selectionLocked_ && lockedSelectionEnd_ > lockedSelectionStart_)
    {
        log ("[Preview] Using LOCKED selection for export: " + juce::String (lockedSelectionStart_, 3) + " - "
             + juce::String (lockedSelectionEnd_, 3));
        job.startSeconds = lockedSelectionStart_;
        job.endSeconds = lockedSelectionEnd_;
    }
    else if (selectionStart_ != selectionEnd_)
    {
        job.startSeconds = selectionStart_;
        job.endSeconds = selectionEnd_;
    }
    job.speed = speedSlider_.getValue();
    job.pitchSemitones = pitchSlider_.getValue();
    job.dynamicsActive = hasActiveProcessing();
    // The job only borrows this pointer. It lives no longer than this call, while the page keeps
    // its own hold on the object.
    job.dynamics = processing_.get();
    return job.run (formatManager_);
}

void WavePreviewPage::transitionToStep25()
{
    if (currentStep_ != stepTempo)
    {
        log ("[Preview] ERROR: Cannot transition to Step 2.5 - not in Step 2!");
        return;
    }
    // Both analyses finish on their own time, so the flags are tested again at the click instead
    // of relying on the button's look.
    if (! (tempoReady_ && spectralColorsReady_))
    {
        log (juce::String ("[Preview] Cannot transition to Step 2.5 - analysis not complete! tempo=")
             + (tempoReady_ ? "ready" : "pending") + ", colors=" + (spectralColorsReady_ ? "ready" : "pending"));
        return;
    }
    currentStep_ = stepProcess;
    // The processed waveform belongs to an earlier visit, perhaps with another range, so it is
    // dropped before the page is redrawn.
    processedReady_ = false;
    if (processedThumbnail_ != nullptr)
        processedThumbnail_->clear();
    updateWorkflowState();
    // Needs currentStep_ to be stepProcess already, because triggerProcessingUpdate skips the
    // render in any other step.
    enterProcessStep();
    showTooltipOnPage ("step25_intro");
}

void WavePreviewPage::onBackClicked()
{
    switch (currentStep_)
    {
        case stepTempo:
            currentStep_ = stepLength;
            // Unlocking lets the live selection count again; the next continue click locks it
            // anew.
            selectionLocked_ = false;
            zoomLevel_ = 1.0f;
            slicePoints_.clear();
            erasedSliceIndices_.clear();
            zoomSlider_.setValue (0.0, juce::dontSendNotification);
            break;
        case stepProcess: currentStep_ = stepTempo; break;
        case stepSlice:
            currentStep_ = stepProcess;
            slicePoints_.clear();
            erasedSliceIndices_.clear();
            break;
        default: return;
    }
    updateWorkflowState();
    // Continue switched the live processing off when it left this step, so coming back has to
    // switch it on again and renew the render.
    if (currentStep_ == stepProcess)
        enterProcessStep();
}

// Pill numbers are not step values: 25 is the process step between 2 and 3. They are mapped first
// so that the comparison below works on the steps' own order.
void WavePreviewPage::onStepPillClicked (int stepNum)
{
    int target = -1;
    switch (stepNum)
    {
        case 1: target = stepLength; break;
        case 2: target = stepTempo; break;
        case 25: target = stepProcess; break;
        case 3: target = stepSlice; break;
        default: log ("[Preview]   Unknown stepNum - ignoring click"); return;
    }
    // Pills lead backwards only, and the current step's own pill does nothing. In the tempo step,
    // pill 1 is followed while pills 2, 25 and 3 are ignored.
    if (target >= currentStep_)
    {
        log ("[Preview]   Cannot navigate forward via pills - click ignored");
        return;
    }

    currentStep_ = target;
    if (target == stepLength)
    {
        selectionLocked_ = false;
        zoomLevel_ = 1.0f;
        zoomSlider_.setValue (0.0, juce::dontSendNotification);
    }
    // Slices depend on the choices of the earlier steps, so going back by pill discards them
    // whichever step is chosen.
    slicePoints_.clear();
    erasedSliceIndices_.clear();
    updateWorkflowState();
    updateStepPills();
    if (target == stepProcess)
        enterProcessStep();
}

} // namespace tx5
