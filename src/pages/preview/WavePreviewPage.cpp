#include "pages/preview/WavePreviewPage.h"

#include "analysis/tempo/EightOhEightDetector.h"
#include "audio/EightOhEightSliceExport.h"
#include "audio/ProcessingCoordinatorService.h"
#include "core/AudioFiles.h"
#include "core/AudioFormats.h"
#include "core/BackdropImage.h"
#include "core/DetachedJobs.h"
#include "core/PluginPreviewService.h"
#include "core/ServiceLocator.h"
#include "analysis/tempo/BeatAnalysisService.h"
#include "core/ServiceRegistry.h"
#include "pages/preview/OdfLoopSearch.h"
#include "pages/preview/PreviewWorkflow.h"
#include "pages/preview/SelectionExport.h"
#include "pages/preview/SpectralColours.h"

#include <cmath>

namespace tx5
{

namespace
{
void log (const juce::String& text)
{
    juce::Logger::writeToLog (text);
}

PluginPreviewService* findPreviewMixerService()
{
    auto* registry = ServiceLocator::getRegistry();
    return registry != nullptr ? registry->getAs<PluginPreviewService> ("preview_audio") : nullptr;
}

const juce::Colour cyan (0xff00FFFF);
const juce::Colour lightGrey (0xffd3d3d3);
const juce::Colour orange (0xffffa500);
} // namespace

WavePreviewPage::WavePreviewPage()
{
    registerBasicFormats (formatManager_);
    processedThumbnail_ = std::make_unique<juce::AudioThumbnail> (64, formatManager_, processedThumbnailCache_);
    thumbnail_.addChangeListener (this);
    bassThumbnail_.addChangeListener (this);
    setWantsKeyboardFocus (true);
    loadBackdrop();
    setOpaque (true); // the backdrop, or the plain gradient without one, covers every pixel

    startTimerHz (timerHz);

    for (auto* c : std::initializer_list<juce::Component*> { &processButton_, &selectAllButton_, &instructionLabel_,
                                                              &pitchSlider_, &speedSlider_, &homeButton_ })
        addAndMakeVisible (c);
    instructionLabel_.setText ("Select the sample length by dragging to select the desired content on top of the waveform",
                               juce::dontSendNotification);
    instructionLabel_.setJustificationType (juce::Justification::centred);
    instructionLabel_.setColour (juce::Label::textColourId, juce::Colour (0xffC9D1D9));
    processButton_.setVisible (false);
    selectAllButton_.onClick = [this]
    {
        selectionStart_ = 0.0;
        selectionEnd_ = thumbnail_.getTotalLength();
        repaint();
        updateSelectionState();
    };
    audioEngine_.connect();

    pitchSlider_.setName ("Pitch");
    pitchSlider_.setRange (-12.0, 12.0, 0.1);
    pitchSlider_.setValue (0.0, juce::sendNotificationAsync);
    speedSlider_.setName ("Speed");
    speedSlider_.setRange (0.5, 2.0, 0.01);
    speedSlider_.setSkewFactorFromMidPoint (1.0);
    speedSlider_.setValue (1.0, juce::sendNotificationAsync);
    for (auto* knob : { &pitchSlider_, &speedSlider_ })
        knob->setScrollWheelEnabled (false);
    speedSlider_.onValueChange = [this]
    {
        speedShowsName_ = false;
        refreshKnobText (speedSlider_, speedShowsName_, "Speed", " x");
        lastKnobChangeMs_ = juce::Time::getMillisecondCounterHiRes();
        if (stSource_ != nullptr)
            stSource_->setTempo (speedSlider_.getValue());
    };
    pitchSlider_.onValueChange = [this]
    {
        pitchShowsName_ = false;
        refreshKnobText (pitchSlider_, pitchShowsName_, "Pitch", " st");
        lastKnobChangeMs_ = juce::Time::getMillisecondCounterHiRes();
        if (stSource_ != nullptr)
            stSource_->setPitchSemitones (pitchSlider_.getValue());
    };
    refreshKnobText (pitchSlider_, pitchShowsName_, "Pitch", " st");
    refreshKnobText (speedSlider_, speedShowsName_, "Speed", " x");

    homeButton_.onClick = [this]
    {
        resetPreview();
        if (onHome)
            onHome();
    };
    processButton_.setEnabled (false);

    initBeatGridControls();
    initStep3Controls();
    initBatchControls();
    tooltipOverlay_ = std::make_unique<TooltipOverlay>();
    addChildComponent (*tooltipOverlay_);
    registerStateBinding();
}

WavePreviewPage::~WavePreviewPage()
{
    alive_->store (false);
    stopTimer();
    thumbnail_.removeChangeListener (this);
    bassThumbnail_.removeChangeListener (this);
    transportSource_.stop();
    rangePlaying_ = false;

    if (pluginPreviewAttached_)
    {
        if (auto* preview = findPreviewMixerService())
            preview->getMixer().removeInputSource (processingSource_.get());
        pluginPreviewAttached_ = false;
    }
    audioEngine_.player_.setSource (nullptr);
    audioEngine_.disconnect();
    // Members go in reverse order from here: no outlet pulls the chain any more.
    transportSource_.setSource (nullptr);
}

void WavePreviewPage::refreshKnobText (juce::Slider& knob, bool showsName, const juce::String& name, const juce::String& suffix)
{
    // The suffix is part of the text here: the slider would append its own one to the name as well.
    knob.textFromValueFunction = [showsName, name, suffix] (double value)
    { return showsName ? name : juce::String (value, 2) + suffix; };
    knob.updateText();
}

void WavePreviewPage::loadBackdrop()
{
    if (backdropImage_.isValid())
        return;

    backdropImage_ = loadBackdropImage();
    if (backdropImage_.isValid())
        backdropTile_ = halfSizeTile (backdropImage_);
}

void WavePreviewPage::initBeatGridControls()
{
    log ("[Preview] Initializing beat grid controls");
    zoomController_ = std::make_unique<ZoomController>();
    zoomController_->onZoomChanged = [this]
    {
        if (beatGridOverlay_ != nullptr)
            beatGridOverlay_->setVisibleRange (zoomController_->getVisibleStart(), zoomController_->getVisibleEnd());
        repaint();
    };

    beatGridOverlay_ = std::make_unique<BeatGridOverlay>();
    addAndMakeVisible (*beatGridOverlay_);
    beatGridOverlay_->setGridVisible (true);
    beatGridOverlay_->setZoomController (zoomController_.get());
    beatGridOverlay_->onTempoChanged = [this] (double bpm)
    {
        tempo_.tempoSlider.setValue (bpm, juce::dontSendNotification);
        tempo_.bpmEditor.setText (juce::String (bpm, 3), juce::dontSendNotification);
        currentBeatGrid_.bpmResult.bpm = (float) bpm;
        currentBeatGrid_.rebuildBeats();
        if (! loopRanges_.empty())
            redetectLoops();
        repaint();
    };
    beatGridOverlay_->onGridPositionChanged = [this] (double downbeat)
    {
        currentBeatGrid_.downbeatTime = downbeat;
        currentBeatGrid_.rebuildBeats();
        beatGridOverlay_->setBeatGrid (currentBeatGrid_);
        if (! loopRanges_.empty())
            redetectLoops();
        repaint();
    };

    for (auto* control : tempo_.all())
        addChildComponent (control);
    for (auto& label : tempo_.tempoLabels)
        label->addMouseListener (this, false);

    tempo_.tempoSlider.onValueChange = [this]
    {
        tempo_.bpmEditor.setText (juce::String (tempo_.tempoSlider.getValue(), 3), juce::dontSendNotification);
        updateBeatGridFromSlider();
    };
    tempo_.bpmEditor.onReturnKey = [this] { onBpmTextCommitted(); };
    tempo_.bpmEditor.onFocusLost = [this] { onBpmTextCommitted(); };
    tempo_.roundBpmButton.onClick = [this]
    { tempo_.tempoSlider.setValue (std::round (tempo_.tempoSlider.getValue()), juce::sendNotificationAsync); };
    tempo_.halfTempoButton.onClick = [this]
    {
        const double halved = tempo_.tempoSlider.getValue() * 0.5;
        if (halved >= TempoControls::minBpm)
            tempo_.tempoSlider.setValue (halved, juce::sendNotificationAsync);
    };
    tempo_.doubleTempoButton.onClick = [this]
    {
        const double doubled = tempo_.tempoSlider.getValue() * 2.0;
        if (doubled <= TempoControls::maxBpm)
            tempo_.tempoSlider.setValue (doubled, juce::sendNotificationAsync);
    };
    tempo_.manualOverrideButton.onClick = [this]
    {
        tempoManualOverride_ = tempo_.manualOverrideButton.getToggleState();
        if (tempoManualOverride_)
            lockManualBpm();
        updateWorkflowState();
        repaint();
    };
    tempo_.tapButton.onClick = [this] { tapTempo(); };
    tempo_.detectLoopsButton.onClick = [this] { detectLoops(); };
    tempo_.lockGridToggle.onClick = [this] { onLockGridClicked(); };
}

void WavePreviewPage::initStep3Controls()
{
    const char* const pillTexts[] { "1 LENGTH", "2 TEMPO", "2.5 PROCESS", "3 SLICE" };
    const int pillNumbers[] { 1, 2, 25, 3 };
    for (int i = 0; i < 4; ++i)
    {
        auto pill = std::make_unique<juce::TextButton> (pillTexts[i]);
        const int number = pillNumbers[i];
        pill->onClick = [this, number] { onStepPillClicked (number); };
        addAndMakeVisible (*pill);
        stepPills_.push_back (std::move (pill));
    }
    stepPills_[3]->setVisible (false);

    for (const char* text : { "STEP 1: Length of Sample", "STEP 2: Downbeat & Loops", "STEP 3: Sample Slice" })
    {
        auto label = std::make_unique<juce::Label> (juce::String(), text);
        addChildComponent (*label);
        stepLabels_.push_back (std::move (label));
    }

    for (auto* label : { &selectionLabel_, &hintLabel_, &playHintLabel_ })
    {
        label->setJustificationType (juce::Justification::centred);
        addAndMakeVisible (*label);
    }
    hintLabel_.setColour (juce::Label::textColourId, juce::Colour (0xffC9D1D9));
    playHintLabel_.setColour (juce::Label::textColourId, juce::Colour (0xffC9D1D9));
    // The play hint is a box that paint draws; presses on it go to the waveform below.
    playHintLabel_.setInterceptsMouseClicks (false, false);

    addAndMakeVisible (continueButton_);
    addChildComponent (backButton_);
    continueButton_.onClick = [this] { onContinueClicked(); };
    backButton_.onClick = [this] { onBackClicked(); };

    for (auto* hidden : std::initializer_list<juce::Component*> { &nextStepButton_, &nextSliceButton_, &zoomSlider_, &zoomLabel_ })
        addChildComponent (hidden);
    zoomSlider_.setRange (1.0, 512.0, 0.0);
    zoomSlider_.onValueChange = [this] { setHorizontalZoom ((float) zoomSlider_.getValue()); };

    initSliceControls();

    initStep25Controls();
    currentStep_ = stepLength;
    updateWorkflowState();
}

// ---------------------------------------------------------------------------------------------- workflow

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

void WavePreviewPage::setStep2ControlsVisible (bool visible)
{
    tempo_.setShownInTempo (visible);
    if (beatGridOverlay_ != nullptr)
    {
        beatGridOverlay_->setVisible (visible);
        beatGridOverlay_->setTempoDragEnabled (visible && ! gridLocked_);
    }
}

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
        currentBeatGrid_.audioLengthSec = thumbnail_.getTotalLength();
    currentBeatGrid_.rebuildBeats();
    showGridInOverlay();
    repaint();
}

void WavePreviewPage::onBpmTextCommitted()
{
    const double bpm = TempoControls::clampedBpm (tempo_.bpmEditor.getText());
    tempo_.tempoSlider.setValue (bpm, juce::sendNotificationAsync);
    tempo_.bpmEditor.setText (juce::String (bpm, 3), juce::dontSendNotification);
    log ("[Preview] BPM input changed to: " + juce::String (bpm, 3));
    if (tempoManualOverride_)
        lockManualBpm();
    if (currentStep_ == stepTempo && selectionLocked_)
    {
        log ("[Preview] Auto-regenerating loops after BPM input change");
        tempo_.detectLoopsButton.triggerClick();
    }
}

void WavePreviewPage::lockManualBpm()
{
    const double bpm = TempoControls::clampedBpm (tempo_.bpmEditor.getText());
    currentBeatGrid_.bpmResult.bpm = (float) bpm;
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
    if (bpm <= 0.0f)
        return;
    tempo_.tempoSlider.setValue (bpm, juce::sendNotificationAsync);
    log ("[Preview] Tap tempo: " + juce::String (bpm, 2) + " BPM");
}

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
    for (auto* c : std::initializer_list<juce::Component*> { &tempo_.tempoSlider, &tempo_.bpmEditor, &tempo_.detectLoopsButton })
        c->setEnabled (true);
    repaint();
}

void WavePreviewPage::setStep25ControlsVisible (bool visible)
{
    step25_.setShown (visible);
    if (visible && beatGridOverlay_ != nullptr)
    {
        beatGridOverlay_->setVisible (true);
        beatGridOverlay_->setTempoDragEnabled (false);
    }
    if (visible)
        updateThresholdOverlay();
}

void WavePreviewPage::updateWorkflowState()
{
    updateStepPills();
    instructionLabel_.setVisible (false);
    selectAllButton_.setVisible (currentStep_ == stepLength);
    selectAllOnAllButton_.setVisible (batchMode_ && currentStep_ == stepLength);
    nextStepButton_.setVisible (false);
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

bool WavePreviewPage::hasActiveProcessing() const
{
    return processingParams_.gate.enabled || processingParams_.expander.enabled || processingParams_.compressor.enabled
           || processingParams_.limiter.enabled;
}

void WavePreviewPage::zoomToLockedSelection()
{
    const double length = lockedSelectionEnd_ - lockedSelectionStart_;
    const double fileLength = thumbnail_.getTotalLength();
    if (length <= 0.0 || fileLength <= 0.0)
        return;

    const float zoom = previewWorkflow::zoomForSelection (length, fileLength);
    zoomAnchorTime_ = (lockedSelectionStart_ + lockedSelectionEnd_) * 0.5;
    if (zoomController_ != nullptr)
    {
        zoomController_->setZoomLevel (zoom);
        zoomController_->centerOnTime (zoomAnchorTime_);
    }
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
            lockedSelectionStart_ = juce::jmin (selectionStart_, selectionEnd_);
            lockedSelectionEnd_ = juce::jmax (selectionStart_, selectionEnd_);
            selectionLocked_ = true;
            currentStep_ = stepTempo;
            zoomToLockedSelection();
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
            sliceModeAuto_ = true;
            slice_.showMode (true);
            currentStep_ = stepSlice;
            generateSlicePoints();
            erasedSliceIndices_.clear();
            handOff();
            return;

        default:
            handOff();
            return;
    }
}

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
    if (! (tempoReady_ && spectralColorsReady_))
    {
        log (juce::String ("[Preview] Cannot transition to Step 2.5 - analysis not complete! tempo=")
             + (tempoReady_ ? "ready" : "pending") + ", colors=" + (spectralColorsReady_ ? "ready" : "pending"));
        return;
    }
    currentStep_ = stepProcess;
    processedReady_ = false;
    if (processedThumbnail_ != nullptr)
        processedThumbnail_->clear();
    updateWorkflowState();
    enterProcessStep();
    showTooltipOnPage ("step25_intro");
}

void WavePreviewPage::onBackClicked()
{
    switch (currentStep_)
    {
        case stepTempo:
            currentStep_ = stepLength;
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
    if (currentStep_ == stepProcess)
        enterProcessStep();
}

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
    slicePoints_.clear();
    erasedSliceIndices_.clear();
    updateWorkflowState();
    updateStepPills();
    if (target == stepProcess)
        enterProcessStep();
}

void WavePreviewPage::runBpmDetection (const juce::File& file)
{
    log ("[Preview] Starting ASYNC BPM detection for: " + file.getFileName());
    if (findBeatAnalysisService() == nullptr)
    {
        log ("[Preview] ERROR: BeatAnalysisService unavailable from ServiceRegistry - aborting BPM detection");
        return;
    }
    tempo_.bpmEditor.setText ("...", juce::dontSendNotification);

    juce::Component::SafePointer<WavePreviewPage> page (this);
    const int loadId = loadId_;
    const auto path = file.getFullPathName();
    const double startMs = juce::Time::getMillisecondCounterHiRes();
    // The worker only decodes: the service is asked on the message thread, where it cannot be going away.
    runDetached ([page, loadId, path, startMs]
    {
        juce::AudioFormatManager formats;
        registerBasicFormats (formats);
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (path)));
        if (reader == nullptr || reader->sampleRate <= 0.0)
        {
            log ("[Preview] BPM background thread: ERROR - Could not create reader");
            juce::MessageManager::callAsync ([page, loadId]
            {
                if (auto* p = page.getComponent())
                    p->showTempoError (loadId);
            });
            return;
        }
        auto audio = std::make_shared<juce::AudioBuffer<float>>();
        readWholeFile (*reader, *audio);
        const double rate = reader->sampleRate;
        juce::MessageManager::callAsync ([page, loadId, audio, rate, startMs]
        {
            if (auto* p = page.getComponent())
                p->analyseDecodedAudio (loadId, audio, rate, startMs);
        });
    });
}

BeatAnalysisService* WavePreviewPage::findBeatAnalysisService()
{
    auto* registry = ServiceLocator::getRegistry();
    return registry != nullptr ? registry->getAs<BeatAnalysisService> ("beatAnalysis") : nullptr;
}

void WavePreviewPage::analyseDecodedAudio (int loadId, std::shared_ptr<const juce::AudioBuffer<float>> audio, double rate,
                                           double startMs)
{
    auto* service = findBeatAnalysisService();
    if (loadId != loadId_ || service == nullptr)
        return;

    juce::Component::SafePointer<WavePreviewPage> page (this);
    const double duration = audio->getNumSamples() / rate;
    // The callback keeps the decoded audio for the onset-function loop search.
    service->detectBPMAsync (*audio, rate, [page, loadId, duration, startMs, audio, rate] (BPMResult result)
    {
        const double elapsed = juce::Time::getMillisecondCounterHiRes() - startMs;
        log ("[Preview] BPM result: " + juce::String (result.bpm, 2) + " conf=" + juce::String (result.confidence, 2) + " in "
             + juce::String ((int) elapsed) + " ms" + (elapsed >= 50.0 ? " [REAL SCAN]" : " [CACHE HIT]"));
        BeatAnalysisService::applyOctaveCorrection (result);
        auto odf = findOdfLoops (result, *audio, rate);
        TempoApplyRecord record { std::move (result), duration, std::move (odf) };
        juce::MessageManager::callAsync ([page, loadId, record = std::move (record)]
        {
            if (auto* p = page.getComponent())
                p->applyDetectedTempo (loadId, record);
        });
    });
}

void WavePreviewPage::showTempoError (int loadId)
{
    if (loadId == loadId_)
        tempo_.bpmEditor.setText ("ERR", juce::dontSendNotification);
}

void WavePreviewPage::applyDetectedTempo (int loadId, const TempoApplyRecord& record)
{
    // Applied whether or not the page shows: a result dropped while minimised would leave TEMPO waiting.
    if (loadId != loadId_)
        return;

    const float tempo = tempoResultApply::applyToGrid (record, currentBeatGrid_, loopRanges_);
    if (tempo > 0.0f)
    {
        tempo_.bpmEditor.setText (juce::String (tempo, 3), juce::dontSendNotification);
        tempo_.tempoSlider.setValue (tempo, juce::dontSendNotification);
        tempoCandidates_ = tempoResultApply::candidatesFor (record);
        if (record.result.ioiBPM > 160.0f)
            log ("[Preview] IOI octave correction: " + juce::String (record.result.ioiBPM, 2) + " -> "
                 + juce::String (tempoCandidates_.tempo3Bpm, 2));
        tempo_.tempoLabels[0]->setText (tempoResultApply::labelText (1, tempoCandidates_.tempo1Bpm, tempoCandidates_.tempo1Confidence),
                                  juce::dontSendNotification);
        tempo_.tempoLabels[1]->setText (tempoResultApply::labelText (2, tempoCandidates_.tempo2Bpm, tempoCandidates_.tempo2Confidence),
                                  juce::dontSendNotification);
        tempo_.tempoLabels[1]->setColour (juce::Label::textColourId, tempoResultApply::tempo2Colour (tempoCandidates_));
        tempo_.tempoLabels[2]->setText (tempoResultApply::labelText (3, tempoCandidates_.tempo3Bpm, tempoCandidates_.tempo3Confidence),
                                  juce::dontSendNotification);
        tempo_.tempoLabels[2]->setColour (juce::Label::textColourId, tempoResultApply::tempo3Colour (tempoCandidates_));
        if (beatGridOverlay_ != nullptr)
        {
            beatGridOverlay_->setBeatGrid (currentBeatGrid_);
            beatGridOverlay_->setVisibleRange (0.0, record.durationSec);
        }
        if (! record.odf.loops.empty())
            log ("[Preview] Auto-loops populated: " + juce::String ((int) loopRanges_.size()) + " loops ready for Step 2");
    }
    else
    {
        tempo_.bpmEditor.setText ("--", juce::dontSendNotification);
        for (int i = 0; i < 3; ++i)
            tempo_.tempoLabels[(size_t) i]->setText ("Tempo " + juce::String (i + 1) + ": --", juce::dontSendNotification);
        tempoCandidates_ = {};
        log ("[Preview] BPM detection failed");
    }

    tempoReady_ = true;
    detectedBpm_ = currentBeatGrid_.bpmResult.bpm;
    log ("[Preview] Tempo detection COMPLETE: " + juce::String (detectedBpm_, 2) + " BPM");
    updateWorkflowState();
    repaint();
}

// ---------------------------------------------------------------------------------------------- chain

void WavePreviewPage::detachAndDestroyChain (bool destroyProcessingSource)
{
    transportSource_.stop();
    if (pluginPreviewAttached_ && processingSource_ != nullptr)
    {
        // The mixer and the player take their locks while their inputs change: once these calls return,
        // no block of the old chain is being pulled or will be.
        if (auto* preview = findPreviewMixerService())
            preview->getMixer().removeInputSource (processingSource_.get());
        pluginPreviewAttached_ = false;
    }
    audioEngine_.player_.setSource (nullptr);

    if (destroyProcessingSource)
        processingSource_.reset();
    stSource_.reset();
    transportSource_.setSource (nullptr);
    dualReaderSource_.reset();
    readerSource_.reset();
}

void WavePreviewPage::buildAndAttachChain (const juce::File& file)
{
    thumbnail_.setSource (new juce::FileInputSource (file));
    currentFile_ = file;

    auto* reader = formatManager_.createReaderFor (file);
    if (reader == nullptr)
        return;

    const double sourceRate = reader->sampleRate;
    readerSource_ = std::make_unique<juce::AudioFormatReaderSource> (reader, true);
    transportSource_.setSource (readerSource_.get(), 0, nullptr, sourceRate, 2);

    stSource_ = std::make_unique<SoundTouchSource> (&transportSource_, false);
    stSource_->setTempo (speedSlider_.getValue());
    stSource_->setPitchSemitones (pitchSlider_.getValue());

    // The old processing source is no longer pulled by anything here, so it can go.
    processingSource_ = std::make_unique<ProcessingAudioSource> (stSource_.get(), &processing_->preview());
    processingSource_->setProcessingEnabled (currentStep_ == stepProcess && hasActiveProcessing());

    if (audioEngine_.isConnected())
    {
        audioEngine_.player_.setSource (processingSource_.get());
        log ("[Preview] Audio chain connected via AudioEngine (standalone)");
    }
    else if (auto* preview = findPreviewMixerService())
    {
        preview->getMixer().addInputSource (processingSource_.get(), false);
        pluginPreviewAttached_ = true;
        log ("[Preview] Audio chain connected via PluginPreviewService (VST3)");
    }
}

void WavePreviewPage::resetWorkflowForNewFile()
{
    currentStep_ = stepLength;
    selectionLocked_ = false;
    lockedSelectionStart_ = lockedSelectionEnd_ = 0.0;
    zoomLevel_ = 1.0f;
    zoomAnchorTime_ = 0.0;
    slicePoints_.clear();
    erasedSliceIndices_.clear();
    detectedLoops_.clear();
    tempoReady_ = false;
    detectedBpm_ = 0.0f;
    currentBeatGrid_ = {};
    loopRanges_.clear();
    tempoCandidates_ = {};
    spectralColorsReady_ = false;
    spectralColors_.clear();
    gridLocked_ = false;
    tempo_.lockGridToggle.setToggleState (false, juce::dontSendNotification);
    processedReady_ = false;
    processingInProgress_ = false;
    renderPending_ = false;
    if (processedThumbnail_ != nullptr)
        processedThumbnail_->clear();
    updateWorkflowState();
    log ("[Preview] Workflow reset to Step 1 for new file");
}

void WavePreviewPage::loadFile (const juce::File& file)
{
    log ("[Preview] loadFile() called: " + file.getFileName());
    if (batchMode_ && ! batchOwnLoad_)
        leaveBatchMode();
    ++loadId_;
    resetWorkflowForNewFile();

    if (! audioEngine_.isConnected() && ! pluginPreviewAttached_ && ! audioEngine_.connect())
        log ("[Preview] AudioEngine not connected (no audio service) - trying the preview mixer");

    detachAndDestroyChain (false);
    log ("[Preview] Old audio chain safely disconnected");
    selectionStart_ = selectionEnd_ = 0.0;
    buildAndAttachChain (file);

    // In batch mode the batch workers analyse every file.
    if (! batchMode_)
    {
        runBpmDetection (file);
        computeSpectralColors (file);
    }
    if (tooltipOverlay_ != nullptr && ! tooltipOverlay_->hasSeenTooltip ("step1_intro"))
        pendingTooltipId_ = "step1_intro";

    if (zoomController_ != nullptr)
    {
        zoomController_->setAudioLength (thumbnail_.getTotalLength());
        zoomController_->resetZoom();
    }
    load808State (file);
    updateSelectionState();
    repaint();
    if (isShowing())
        grabKeyboardFocus();
}

void WavePreviewPage::loadFileForDisplay (const juce::File& file)
{
    log ("[Preview] loadFileForDisplay() - loading waveform only: " + file.getFileName());
    if (! audioEngine_.isConnected())
        audioEngine_.connect();
    detachAndDestroyChain (true);
    buildAndAttachChain (file);
    if (zoomController_ != nullptr)
        zoomController_->setAudioLength (thumbnail_.getTotalLength());
    repaint();
}

void WavePreviewPage::resetPreview()
{
    log ("[Preview] resetPreview() called - thread-safe teardown");
    detachAndDestroyChain (false);
    if (audioEngine_.isConnected())
    {
        log ("[Preview] Disconnecting AudioEngine to prevent conflicts");
        audioEngine_.disconnect();
    }
    thumbnail_.setSource (nullptr);
    selectionStart_ = selectionEnd_ = 0.0;
    currentFile_ = juce::File();
    updateSelectionState();
    repaint();
    log ("[Preview] resetPreview() complete");
}

void WavePreviewPage::load808State (const juce::File& drumFile)
{
    const auto folder = drumFile.getParentDirectory();
    EightOhEightDetector::Result analysis;
    bool shown = false;
    if (EightOhEightDetector::Result::loadFromCacheDir (folder, analysis) && analysis.valid)
    {
        if (analysis.userChoice == 1)
        {
            log ("[WavePreviewPage]   Decision: SHOW (user opted in)");
            shown = true;
            eightOhEightMode_ = eightOhEightShown;

            const auto bass = eightOhEightSlices::findBassStem (folder);
            if (bass.existsAsFile())
                loadBassStem (bass);
            else
                log ("[WavePreviewPage] WARNING: no bass*.wav found in stem dir");
        }
        else
        {
            log ("[WavePreviewPage]   Decision: HIDE (user did not opt in)");
        }
    }
    else
    {
        log ("[WavePreviewPage]   Decision: no 808 analysis -> Hidden");
    }

    if (! shown)
    {
        eightOhEightMode_ = eightOhEightHidden;
        // No other song's 808 slices may reach a later job on this loop.
        ProcessingCoordinatorService::setEightOhEightStemHint (juce::File());
    }
    resized();
    repaint();
}

void WavePreviewPage::loadBassStem (const juce::File& bassFile)
{
    bassStemFile_ = bassFile;
    bassThumbnail_.setSource (new juce::FileInputSource (bassFile));
    ProcessingCoordinatorService::setEightOhEightStemHint (bassFile.getParentDirectory());

    auto* reader = formatManager_.createReaderFor (bassFile);
    if (reader == nullptr)
    {
        log ("[WavePreviewPage]   WARNING: could not create reader for bass WAV");
        return;
    }
    const double bassRate = reader->sampleRate;
    auto newBass = std::make_unique<juce::AudioFormatReaderSource> (reader, true);
    if (readerSource_ == nullptr)
    {
        bassReaderSource_ = std::move (newBass);
        log ("[WavePreviewPage]   WARNING: drum readerSource_ is null; bass not wired");
        return;
    }

    auto newDual = std::make_unique<DualReaderSource> (readerSource_.get(), newBass.get());
    // The transport swaps sources under its lock; the old pair is freed only after that.
    transportSource_.setSource (newDual.get(), 0, nullptr, bassRate, 2);
    dualReaderSource_ = std::move (newDual);
    bassReaderSource_ = std::move (newBass);
    log ("[WavePreviewPage]   transport routed via DualReaderSource (drum+bass)");
}

// ---------------------------------------------------------------------------------------------- colours

void WavePreviewPage::computeSpectralColors (const juce::File& file)
{
    log ("[Preview] === STARTING ASYNC SPECTRAL COLORS ===");
    spectralColors_.clear();
    spectralColorsReady_ = false;

    juce::Component::SafePointer<WavePreviewPage> page (this);
    const int loadId = loadId_;
    const auto path = file.getFullPathName();
    runDetached ([page, loadId, path]
    {
        log ("[Preview] Spectral thread: Starting analysis...");
        juce::AudioFormatManager formats;
        registerBasicFormats (formats);
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (path)));
        if (reader == nullptr)
        {
            log ("[Preview] Spectral thread: Failed to create reader");
            return;
        }
        auto colours = spectralColours::analyse (*reader, spectralSliceWidth_);
        log ("[Preview] Spectral thread: " + juce::String ((int) colours.size()) + " slices, done");
        juce::MessageManager::callAsync ([page, loadId, colours = std::move (colours)]() mutable
        {
            if (auto* p = page.getComponent())
                p->applySpectralColours (loadId, std::move (colours));
        });
    });
}

void WavePreviewPage::applySpectralColours (int loadId, std::vector<juce::Colour> colours)
{
    if (loadId != loadId_)
        return;
    spectralColors_ = std::move (colours);
    spectralColorsReady_ = true;
    log ("[Preview] " + juce::String (juce::CharPointer_UTF8 ("\xe2\x9c\x85")) + " Spectral colors COMPLETE ("
         + juce::String ((int) spectralColors_.size()) + " color slices)");
    updateWorkflowState();
    repaint();
}

void WavePreviewPage::loadProcessedAudioToThumbnail (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    if (processedThumbnail_ == nullptr)
    {
        log ("[Preview]   ERROR: processedThumbnail_ is null");
        return;
    }
    if (buffer.getNumSamples() == 0)
    {
        log ("[Preview]   ERROR: Buffer is empty");
        return;
    }
    processedThumbnail_->clear();
    processedThumbnail_->reset (buffer.getNumChannels(), sampleRate, buffer.getNumSamples());
    processedThumbnail_->addBlock (0, buffer, 0, buffer.getNumSamples());
    log ("[Preview]   Processed thumbnail: " + juce::String (buffer.getNumSamples()) + " samples, "
         + juce::String (buffer.getNumChannels()) + " channels, " + juce::String (processedThumbnail_->getTotalLength(), 3) + " s");
}

// ---------------------------------------------------------------------------------------------- view

double WavePreviewPage::getVisibleStartTime() const
{
    if (zoomController_ != nullptr)
        return zoomController_->getVisibleStart();
    return ZoomController::visibleStartFor (thumbnail_.getTotalLength(), zoomLevel_, zoomAnchorTime_, zoomAnchorFraction_);
}

double WavePreviewPage::getVisibleEndTime() const
{
    if (zoomController_ != nullptr)
        return zoomController_->getVisibleEnd();
    return ZoomController::visibleEndFor (thumbnail_.getTotalLength(), zoomLevel_, zoomAnchorTime_, zoomAnchorFraction_);
}

double WavePreviewPage::xToTime (int x) const
{
    if (zoomController_ != nullptr)
        return zoomController_->screenXToTime (x);
    if (waveformArea_.getWidth() <= 0)
        return 0.0;
    const double fraction = juce::jlimit (0.0, 1.0, (double) (x - waveformArea_.getX()) / waveformArea_.getWidth());
    return getVisibleStartTime() + fraction * (getVisibleEndTime() - getVisibleStartTime());
}

int WavePreviewPage::timeToX (double seconds) const
{
    if (zoomController_ != nullptr)
        return zoomController_->timeToScreenX (seconds);
    const double duration = getVisibleEndTime() - getVisibleStartTime();
    if (duration <= 0.0)
        return waveformArea_.getX();
    return waveformArea_.getX() + (int) ((seconds - getVisibleStartTime()) / duration * waveformArea_.getWidth());
}

void WavePreviewPage::setHorizontalZoom (float level)
{
    if (zoomController_ != nullptr)
    {
        zoomController_->setZoomLevel (level);
        zoomLevel_ = zoomController_->getZoomLevel();
    }
    else
    {
        zoomLevel_ = juce::jlimit (ZoomController::minZoom, ZoomController::maxZoom, level);
        repaint();
    }
    log ("[Preview] Horizontal zoom: " + juce::String (zoomLevel_) + "x");
}

// ---------------------------------------------------------------------------------------------- timer

void WavePreviewPage::visibilityChanged()
{
    if (isShowing())
    {
        startTimerHz (timerHz);
        showPendingTooltip();
    }
    else
    {
        stopTimer();
    }
}

void WavePreviewPage::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &thumbnail_ || source == &bassThumbnail_)
        repaint();
}

void WavePreviewPage::timerCallback()
{
    if (! isShowing() && ! isVisible())
    {
        stopTimer();
        return;
    }

    const auto drawnAt = std::make_pair ((int) backdropOffsetX_, (int) backdropOffsetY_);
    driftBackdrop (backdropTile_, backdropOffsetX_, backdropOffsetY_);
    // The backdrop is drawn at whole pixels and moves one at least every other tick (which also carries
    // the waiting dots); the playhead and the processing pulse move on every tick.
    const bool moved = ! backdropTile_.isValid() || std::make_pair ((int) backdropOffsetX_, (int) backdropOffsetY_) != drawnAt
                       || transportSource_.isPlaying() || processingInProgress_;

    try
    {
        const double sinceChange = juce::Time::getMillisecondCounterHiRes() - lastKnobChangeMs_;
        if (! pitchShowsName_ && sinceChange > knobNameDelayMs)
        {
            pitchShowsName_ = true;
            refreshKnobText (pitchSlider_, pitchShowsName_, "Pitch", " st");
        }
        if (! speedShowsName_ && sinceChange > knobNameDelayMs)
        {
            speedShowsName_ = true;
            refreshKnobText (speedSlider_, speedShowsName_, "Speed", " x");
        }
    }
    catch (...)
    {
        log ("[ERROR] [WavePreviewPage] Exception in timer callback - stopping timer");
        stopTimer();
        return;
    }

    if (transportSource_.isPlaying() && rangePlaying_ && playStopTime_ > 0.0
        && transportSource_.getCurrentPosition() >= playStopTime_)
    {
        transportSource_.stop();
        rangePlaying_ = false;
    }
    if (moved)
        repaint();
}

// ---------------------------------------------------------------------------------------------- mouse and keys

void WavePreviewPage::playRange (double startSeconds, double stopSeconds)
{
    if (readerSource_ == nullptr)
        return;
    transportSource_.setPosition (startSeconds);
    transportSource_.start();
    rangePlaying_ = stopSeconds > 0.0;
    playStopTime_ = stopSeconds;
    startTimerHz (timerHz);
}

void WavePreviewPage::mouseDown (const juce::MouseEvent& event)
{
    for (int i = 0; i < (int) tempo_.tempoLabels.size(); ++i)
        if (event.eventComponent == tempo_.tempoLabels[(size_t) i].get())
        {
            const float candidates[] { tempoCandidates_.tempo1Bpm, tempoCandidates_.tempo2Bpm, tempoCandidates_.tempo3Bpm };
            if (currentStep_ == stepTempo && candidates[i] > 0.0f)
                applyTempoFromLabel (candidates[i], TempoControls::labelSourceName (i));
            return;
        }
    const int x = event.getEventRelativeTo (this).x;
    if (event.mods.isRightButtonDown() && currentStep_ == stepSlice)
    {
        eraseDragActive_ = true;
        eraseStartX_ = x;
        setMouseCursor (juce::MouseCursor::CrosshairCursor);
        return;
    }
    if (! event.mods.isMiddleButtonDown())
    {
        if (selectionLocked_)
        {
            playRange (xToTime (x), juce::jmax (lockedSelectionStart_, lockedSelectionEnd_));
            clickHoldPlaying_ = true;
            repaint();
        }
        else
        {
            selectionStart_ = selectionEnd_ = xToTime (x);
            repaint();
            updateSelectionState();
        }
        return;
    }
    if (zoomLevel_ > 1.0f)
    {
        panning_ = true;
        panStartX_ = x;
        panStartAnchor_ = zoomAnchorTime_;
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    }
}

void WavePreviewPage::mouseDrag (const juce::MouseEvent& event)
{
    const int x = event.getEventRelativeTo (this).x;
    if (eraseDragActive_)
    {
        repaint();
        return;
    }
    if (panning_)
    {
        const int width = juce::jmax (1, waveformArea_.getWidth());
        const double visible = getVisibleEndTime() - getVisibleStartTime();
        const double centre = panStartAnchor_ + (panStartX_ - x) * visible / width;
        if (zoomController_ != nullptr)
            zoomController_->centerOnTime (centre);
        zoomAnchorTime_ = centre;
        repaint();
        return;
    }
    if (! selectionLocked_)
    {
        selectionEnd_ = xToTime (x);
        repaint();
        updateSelectionState();
    }
}

void WavePreviewPage::mouseUp (const juce::MouseEvent& event)
{
    if (eraseDragActive_)
    {
        eraseSlicesInRange (eraseStartX_, event.getEventRelativeTo (this).x);
        eraseDragActive_ = false;
        setMouseCursor (juce::MouseCursor::NormalCursor);
        repaint();
        return;
    }
    if (panning_)
    {
        panning_ = false;
        setMouseCursor (juce::MouseCursor::NormalCursor);
        return;
    }
    if (clickHoldPlaying_)
    {
        transportSource_.stop();
        rangePlaying_ = false;
        clickHoldPlaying_ = false;
        repaint();
        return;
    }
    if (! isFileLoaded())
        return;
    if (selectionStart_ != selectionEnd_)
    {
        const double lo = juce::jmin (selectionStart_, selectionEnd_), hi = juce::jmax (selectionStart_, selectionEnd_);
        if (lo >= 0.0 && lo < hi)
            playRange (lo, hi);
    }
    updateSelectionState();
}

void WavePreviewPage::mouseDoubleClick (const juce::MouseEvent& event)
{
    const double t = xToTime (event.getEventRelativeTo (this).x);
    if (selectionStart_ != selectionEnd_)
        playRange (t, juce::jmax (selectionStart_, selectionEnd_));
    else
        playRange (t, -1.0);
}

void WavePreviewPage::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // Never passed on: the wheel must not scroll a parent.
    if (currentStep_ == stepLength || std::abs (wheel.deltaY) < 0.001f || zoomController_ == nullptr)
        return;
    const float factor = 1.0f + 0.4f * wheel.deltaY;
    zoomController_->zoomToCursor (zoomController_->getZoomLevel() * factor, event.getEventRelativeTo (this).x);
    zoomLevel_ = zoomController_->getZoomLevel();
    zoomAnchorTime_ = zoomController_->getCenterTime();
    zoomSlider_.setValue (zoomLevel_, juce::dontSendNotification);
}

bool WavePreviewPage::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::spaceKey || ! isFileLoaded())
        return false;

    if (transportSource_.isPlaying())
    {
        transportSource_.stop();
        rangePlaying_ = false;
    }
    else if (selectionStart_ != selectionEnd_)
    {
        playRange (juce::jmin (selectionStart_, selectionEnd_), juce::jmax (selectionStart_, selectionEnd_));
    }
    else
    {
        playRange (0.0, -1.0);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------- layout

void WavePreviewPage::resized()
{
    auto area = getLocalBounds();
    const int x = area.getX(), w = area.getWidth();
    const auto parked = [] (juce::Component& c, int width, int height) { c.setBounds (-500, 0, width, height); };

    auto top = area.removeFromTop (juce::jmin (area.getHeight(), 45));
    homeButton_.setBounds (15, top.getY() + top.getHeight() / 2 - 14, 80, 28);
    refreshBatchUi();

    auto pills = area.removeFromTop (juce::jmin (area.getHeight(), 40));
    const int c = x + w / 2, t = pills.getY();
    stepPills_[0]->setBounds (c - 173, t, 110, 32);
    stepPills_[1]->setBounds (c - 55, t, 110, 32);
    stepPills_[2]->setBounds (c + 63, t, 110, 32);
    parked (*stepPills_[3], 110, 32);

    auto panel = area.removeFromTop (juce::jmin (area.getHeight(), 155));
    const int pt = panel.getY(), ph = panel.getHeight();
    instructionPanelArea_ = { x + 15, pt + 5, juce::jmax (0, w - 30), juce::jmax (0, ph - 10) };
    const int inner = juce::jmax (0, w - 70), left = x + 35;
    if (batchMode_)
    {
        selectAllButton_.setBounds (left + inner / 2 - 170, pt + 55, 160, 32);
        selectAllOnAllButton_.setBounds (left + inner / 2, pt + 55, 170, 32);
    }
    else
    {
        selectAllButton_.setBounds (left + inner / 2 - 80, pt + 55, 160, 32);
    }
    tempo_.layout (x, left, pt + 45, pt + 73, pt + 95);
    slice_.layout (x, left, left + inner, pt);
    step25_.layout (x, left, inner, pt);
    zoomLabel_.setBounds (left + inner - 200, pt + 95, 50, 26);
    zoomSlider_.setBounds (left + inner - 145, pt + 95, 130, 26);

    auto bottom = area.removeFromBottom (juce::jmin (area.getHeight(), 80));
    const int b = bottom.getY(), bh = bottom.getHeight();
    pitchSlider_.setBounds (x + 15, b + 8, 60, 60);
    speedSlider_.setBounds (x + 85, b + 8, 60, 60);
    const int e = w < 31 ? x + 15 : x + w - 15;
    const int m = b + 8 + juce::jmax (0, bh - 16) / 2;
    backButton_.setBounds (e - 260, m - 16, 100, 32);
    continueButton_.setBounds (e - 150, m - 18, 140, 36);
    parked (processButton_, 100, 30);
    parked (nextStepButton_, 100, 30);
    parked (nextSliceButton_, 100, 30);

    hintLabel_.setBounds (area.removeFromBottom (juce::jmin (area.getHeight(), 22)).withX (x + 15).withWidth (juce::jmax (0, w - 30)));
    selectionLabel_.setBounds (area.removeFromBottom (juce::jmin (area.getHeight(), 25)).withX (x + 15).withWidth (juce::jmax (0, w - 30)));
    auto playHint = area.removeFromTop (juce::jmin (area.getHeight(), 32));
    playHintLabel_.setBounds (x + 15, playHint.getY() + 4, w - 30, juce::jmax (0, playHint.getHeight() - 8));

    layoutWaveform (area);

    for (int i = 0; i < (int) stepLabels_.size(); ++i)
        stepLabels_[(size_t) i]->setBounds (-500, 24 * i, 200, 22);
    parked (instructionLabel_, 100, 20);
    if (tooltipOverlay_ != nullptr)
        tooltipOverlay_->setBounds (getLocalBounds());
}

void WavePreviewPage::layoutWaveform (juce::Rectangle<int> rest)
{
    waveformRect_ = { rest.getX() + 15, rest.getY() + 4, juce::jmax (0, rest.getWidth() - 30), juce::jmax (0, rest.getHeight() - 8) };
    if (eightOhEightMode_ == eightOhEightShown)
    {
        auto lanes = waveformRect_;
        waveformArea_ = lanes.removeFromTop (lanes.getHeight() / 2);
        bassLaneArea_ = lanes;
    }
    else
    {
        waveformArea_ = waveformRect_;
        bassLaneArea_ = {};
    }
    if (zoomController_ != nullptr)
        zoomController_->setWaveformBounds (waveformArea_);
    if (beatGridOverlay_ != nullptr)
    {
        beatGridOverlay_->setBounds (waveformRect_);
        beatGridOverlay_->toFront (false);
    }
    if (thresholdOverlay_ != nullptr)
    {
        thresholdOverlay_->setBounds (waveformArea_);
        thresholdOverlay_->toFront (false);
    }
}

// ---------------------------------------------------------------------------------------------- painting

void WavePreviewPage::drawWaveform (juce::Graphics& g, juce::Rectangle<int> area, double visibleStart, double visibleEnd)
{
    const bool processed = hasActiveProcessing() && processedThumbnail_ != nullptr && processedThumbnail_->getTotalLength() > 0.0;
    juce::AudioThumbnail& source = processed ? *processedThumbnail_ : thumbnail_;
    const double renderLength = lockedSelectionEnd_ - lockedSelectionStart_;
    const auto toSource = [&] (double t)
    { return processed && renderLength > 0.0 ? juce::jlimit (0.0, renderLength, t - lockedSelectionStart_) : t; };

    if (spectralColorsReady_ && source.getNumChannels() > 0)
    {
        const int width = area.getWidth();
        if (width <= 0)
            return;
        const double secondsPerPixel = (visibleEnd - visibleStart) / width;
        for (int i = 0; i < width; ++i)
        {
            const double t0 = visibleStart + i * secondsPerPixel, t1 = t0 + secondsPerPixel;
            auto colour = lightGrey;
            if (! spectralColors_.empty() && t0 >= 0.0)
                colour = spectralColors_[(size_t) juce::jmin ((int) (t0 / spectralSliceWidth_), (int) spectralColors_.size() - 1)];
            if (processed)
                colour = colour.interpolatedWith (orange, 0.15f);
            g.setColour (colour.withAlpha (0.9f));
            source.drawChannel (g, { area.getX() + i, area.getY(), 1, area.getHeight() }, toSource (t0), toSource (t1), 0, 1.0f);
        }
        if (processed)
        {
            g.setColour (orange);
            g.setFont (13.0f);
            g.drawText ("PROCESSED", area.getX() + 5, area.getY() + 5, 80, 16, juce::Justification::centredLeft);
        }
        return;
    }

    g.setColour (lightGrey.withAlpha (0.85f));
    source.drawChannel (g, area, toSource (visibleStart), toSource (visibleEnd), 0, 1.0f);
    if (processed)
    {
        g.setColour (orange.withAlpha (0.15f));
        g.fillRect (area);
    }
}

void WavePreviewPage::drawInstructionPanel (juce::Graphics& g)
{
    const auto panel = instructionPanelArea_;
    if (panel.getWidth() <= 0 || panel.getHeight() <= 0)
        return;
    const int x = panel.getX(), y = panel.getY(), w = panel.getWidth(), h = panel.getHeight();

    g.setColour (juce::Colour (0xff1a1f26).withAlpha (0.92f));
    g.fillRoundedRectangle (panel.toFloat(), 6.0f);
    g.setColour (cyan.withAlpha (0.45f));
    g.drawRoundedRectangle (panel.toFloat(), 6.0f, 1.5f);

    g.setColour (cyan);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText (previewWorkflow::panelTitle (currentStep_), x + 20, y + 12, 220, 20, juce::Justification::centredLeft, true);

    if (currentStep_ == stepLength || currentStep_ == stepTempo)
    {
        const juce::Rectangle<float> pill ((float) (x + 250), (float) (y + 12), 240.0f, 20.0f);
        g.setColour (juce::Colour (0xff0d1117).withAlpha (0.6f));
        g.fillRoundedRectangle (pill, 3.0f);
        g.setColour (juce::Colour (0xff30363d).withAlpha (0.4f));
        g.drawRoundedRectangle (pill, 3.0f, 1.0f);

        const juce::String check = juce::String::charToString ((juce::juce_wchar) 0x2713);
        const juce::String waiting = juce::String::charToString ((juce::juce_wchar) 0x27F3);
        const juce::String dots = juce::String::repeatedString (".", (int) ((juce::Time::currentTimeMillis() / 400) % 4));
        const juce::String tempo = tempoReady_ ? check + " " + juce::String (detectedBpm_, 1) + " BPM" : waiting + " Tempo" + dots;
        const juce::String colours = spectralColorsReady_ ? check + " Colors ready" : waiting + " Colors" + dots;
        g.setColour (tempoReady_ && spectralColorsReady_ ? juce::Colour (0xff58d68d) : juce::Colour (0xfff39c12));
        g.setFont (10.0f);
        g.drawText (tempo + "   " + colours, x + 258, y + 15, 224, 14, juce::Justification::centredLeft, true);
    }

    const auto description = previewWorkflow::panelDescription (currentStep_);
    if (description.isNotEmpty())
    {
        g.setColour (juce::Colour (0xffC9D1D9).withAlpha (0.8f));
        g.setFont (juce::Font (11.5f, juce::Font::italic));
        g.drawFittedText (description, x + 20, y + h - 45, w - 40, 35, juce::Justification::centred, 2);
    }
}

void WavePreviewPage::drawSelectionBand (juce::Graphics& g, juce::Rectangle<int> lane)
{
    if (currentStep_ != stepLength || selectionStart_ == selectionEnd_)
        return;
    const int x1 = timeToX (juce::jmin (selectionStart_, selectionEnd_));
    const int x2 = timeToX (juce::jmax (selectionStart_, selectionEnd_));
    g.setColour (cyan.withAlpha (0.25f));
    g.fillRect (x1, lane.getY(), x2 - x1, lane.getHeight());
    g.setColour (cyan);
    g.drawLine ((float) x1, (float) lane.getY(), (float) x1, (float) lane.getBottom(), 2.0f);
    g.drawLine ((float) x2, (float) lane.getY(), (float) x2, (float) lane.getBottom(), 2.0f);
}

void WavePreviewPage::drawPlayhead (juce::Graphics& g, juce::Rectangle<int> lane)
{
    if (! transportSource_.isPlaying())
        return;
    const auto px = (float) timeToX (transportSource_.getCurrentPosition());
    g.setColour (cyan);
    g.drawLine (px, (float) lane.getY(), px, (float) lane.getBottom(), 2.0f);
}

void WavePreviewPage::drawClickToPlayBox (juce::Graphics& g)
{
    if (! playHintLabel_.isVisible())
        return;
    const auto box = playHintLabel_.getBounds().toFloat();
    g.setColour (clickHoldPlaying_ ? juce::Colour (0xff238636).withAlpha (0.6f) : juce::Colour (0xff21262d).withAlpha (0.5f));
    g.fillRoundedRectangle (box, 6.0f);

    juce::Path outline, dashed;
    outline.addRoundedRectangle (box, 6.0f);
    const float dashes[] { 5.0f, 3.0f };
    juce::PathStrokeType (1.5f).createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (clickHoldPlaying_ ? juce::Colour (0xff00FF88).withAlpha (0.8f) : juce::Colour (0xff6E7681).withAlpha (0.6f));
    g.fillPath (dashed);
}

void WavePreviewPage::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    if (backdropTile_.isValid())
    {
        fillWithTileUnderGradient (g, backdropTile_, (int) backdropOffsetX_, (int) backdropOffsetY_, bounds,
                                   juce::ColourGradient::vertical (juce::Colours::black.withAlpha (0.2f), 0.0f,
                                                                   juce::Colour (0xff161B22).withAlpha (0.5f), (float) getHeight()));
    }
    else
    {
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::black, 0.0f, juce::Colour (0xff161B22), (float) getHeight()));
        g.fillRect (bounds);
    }

    drawInstructionPanel (g);

    g.setColour (cyan.withAlpha (0.5f));
    g.drawRect (waveformArea_, 1);
    const bool bassShown = eightOhEightMode_ == eightOhEightShown && ! bassLaneArea_.isEmpty();
    if (bassShown)
        g.drawRect (bassLaneArea_, 1);

    const double visibleStart = getVisibleStartTime(), visibleEnd = getVisibleEndTime();
    if (thumbnail_.getNumChannels() > 0 && thumbnail_.getTotalLength() > 0.0)
    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (waveformArea_);
        drawWaveform (g, waveformArea_, visibleStart, visibleEnd);
        const auto startX = (float) timeToX (0.0);
        g.setColour (juce::Colour (0xff008000));
        g.drawLine (startX, (float) waveformArea_.getY(), startX, (float) waveformArea_.getY() + 20.0f, 2.0f);
        drawSelectionBand (g, waveformArea_);
        drawPlayhead (g, waveformArea_);
    }
    else
    {
        g.setColour (juce::Colours::white);
        g.setFont (20.0f);
        g.drawFittedText ("Wave Preview - choose a file", waveformArea_, juce::Justification::centred, 2);
    }

    if (bassShown && bassThumbnail_.getTotalLength() > 0.0)
    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (bassLaneArea_);
        g.setColour (juce::Colour (0xffb464dc));
        bassThumbnail_.drawChannels (g, bassLaneArea_, visibleStart, visibleEnd, 1.0f);
        drawSelectionBand (g, bassLaneArea_);
        drawPlayhead (g, bassLaneArea_);
    }

    drawLoopOverlay (g);
    drawSlicePoints (g);

    if (processingInProgress_ && currentStep_ == stepProcess)
    {
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.fillRect (waveformArea_);
        const auto pulse = (float) (0.6 + 0.4 * std::sin ((double) juce::Time::currentTimeMillis() * 0.005));
        g.setColour (orange.withAlpha (juce::jlimit (0.0f, 1.0f, pulse)));
        g.setFont (juce::Font (18.0f, juce::Font::bold));
        g.drawText ("PROCESSING...", waveformArea_, juce::Justification::centred);
    }

    drawClickToPlayBox (g);
}

} // namespace tx5
