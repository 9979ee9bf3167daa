/*
 * Lets the preview page work on several files while showing one at a time. The page's own fields
 * hold the state of the shown file, and batch_ keeps a record for each file; switching writes the
 * fields into the old record, then restores the new one or loads its file for the first time.
 * Results of the background analysis go to the records, and onBatchFileAnalysed copies them to the
 * page only for the shown file. Export puts each record through the same page fields and
 * afterwards sets them back. Two helpers for the tutorial overlay are here as well.
 */
#include "pages/preview/WavePreviewPage.h"

#include "core/WindowButtons.h"
#include "pages/preview/PreviewWorkflow.h"

namespace tx5
{

namespace
{
void log (const juce::String& text)
{
    juce::Logger::writeToLog (text);
}

// Zero or less means no tempo and gives "--"; 120 gives "120.00".
juce::String tempoText (float bpm)
{
    return bpm > 0.0f ? juce::String (bpm, 2) : juce::String ("--");
}

juce::String tempoLabel (int index, float bpm)
{
    return "Tempo " + juce::String (index) + ": " + tempoText (bpm);
}
} // namespace

void WavePreviewPage::initBatchControls()
{
    const juce::Colour cyan (0xff00FFFF), panel (0xff21262D);
    batchFileSelector_.setColour (juce::ComboBox::backgroundColourId, panel);
    batchFileSelector_.setColour (juce::ComboBox::textColourId, juce::Colour (0xffC9D1D9));
    batchFileSelector_.setColour (juce::ComboBox::outlineColourId, cyan);
    batchFileSelector_.setColour (juce::ComboBox::arrowColourId, cyan);
    batchFileSelector_.onChange = [this]
    {
        // Item ids are the file index plus one, because a ComboBox uses id 0 for no selection. An
        // empty selector therefore gives -1 and is ignored.
        const int index = batchFileSelector_.getSelectedId() - 1;
        if (index >= 0 && index < (int) batch_.files().size() && index != currentBatchIndex_)
            switchToFile (index);
    };
    selectAllOnAllButton_.setColour (juce::TextButton::buttonColourId, panel);
    selectAllOnAllButton_.setColour (juce::TextButton::textColourOffId, cyan);
    selectAllOnAllButton_.onClick = [this] { applySelectAllToAllFiles(); };
    batchInfoLabel_.setJustificationType (juce::Justification::centredLeft);
    batchInfoLabel_.setColour (juce::Label::textColourId, cyan);
    // addChildComponent leaves the controls hidden until refreshBatchUi finds the page in batch
    // mode.
    for (auto* c : std::initializer_list<juce::Component*> { &batchFileSelector_, &selectAllOnAllButton_, &batchInfoLabel_ })
        addChildComponent (c);
    batch_.onFileAnalysed = [this] (int index) { onBatchFileAnalysed (index); };
}

// Places the controls relative to the home button, so the page layout must be up to date; loading
// and leaving a batch both call resized first.
void WavePreviewPage::refreshBatchUi()
{
    batchFileSelector_.setVisible (batchMode_);
    batchInfoLabel_.setVisible (batchMode_);
    selectAllOnAllButton_.setVisible (batchMode_ && currentStep_ == stepLength);
    if (batchMode_)
        batchInfoLabel_.setText (batch_.infoText(), juce::dontSendNotification);

    const auto home = homeButton_.getBounds();
    // With the home button's right edge at 100, the selector spans x = 115 to 295 and the label
    // starts at 305.
    batchFileSelector_.setBounds (home.getRight() + 15, home.getCentreY() - 14, 180, 28);
    auto label = juce::Rectangle<int> (batchFileSelector_.getRight() + 10, home.getCentreY() - 12, 120, 24);
    // The root's window buttons sit over the middle of the top bar: in narrow windows the label goes right of
    // those that show.
    const auto windowButtons = WindowButtonPlaces::shownGroup (getLocalBounds(), services_.uiState != nullptr);
    if (windowButtons.intersects (label))
        label.setX (windowButtons.getRight() + 10);
    batchInfoLabel_.setBounds (label);
}

// ---------------------------------------------------------------------------------------------- tooltips

void WavePreviewPage::showPendingTooltip()
{
    // Does nothing until both an id is waiting and the overlay exists.
    if (pendingTooltipId_.isEmpty() || tooltipOverlay_ == nullptr)
        return;
    // The id is kept when the page is still too small, so a later call can show the card.
    if (getWidth() < 100 || getHeight() < 100)
    {
        log ("[Preview] Tooltip " + pendingTooltipId_ + " pending: page bounds not ready");
        return;
    }
    tooltipOverlay_->setBounds (getLocalBounds());
    // Shows the card even if the user had dismissed it for good, unlike showTooltipOnPage.
    // Clearing the id afterwards makes each request show once.
    tooltipOverlay_->forceShowTooltip (pendingTooltipId_);
    pendingTooltipId_.clear();
}

// The overlay is fitted to the page before the card is shown, since the card is centred in the
// overlay's size.
void WavePreviewPage::showTooltipOnPage (const juce::String& id)
{
    if (tooltipOverlay_ == nullptr)
        return;
    tooltipOverlay_->setBounds (getLocalBounds());
    tooltipOverlay_->showTooltip (id);
}

// ---------------------------------------------------------------------------------------------- batch

void WavePreviewPage::loadMultipleFiles (const std::vector<juce::File>& files)
{
    if (files.empty())
    {
        log ("[Preview] Error: Empty file list provided to loadMultipleFiles");
        return;
    }
    // Mode and index are set before the first load, so that code run by the load already sees a
    // batch with file 0 shown.
    batchMode_ = true;
    currentBatchIndex_ = 0;
    batchFileSelector_.clear (juce::dontSendNotification);
    for (int i = 0; i < (int) files.size(); ++i)
        batchFileSelector_.addItem (files[(size_t) i].getFileNameWithoutExtension(), i + 1);
    // No notification: the selector's handler must not start a switch while the batch is being set
    // up.
    batchFileSelector_.setSelectedId (1, juce::dontSendNotification);

    batch_.reset (files);
    // Raised only around loadFile, here and in switchToFile, to mark a load that the batch makes
    // itself. It must drop again before another load begins.
    batchOwnLoad_ = true;
    loadFile (files.front());
    batchOwnLoad_ = false;
    resized();
    refreshBatchUi();
    // Started last, when the first file is loaded and the controls are in place to show progress.
    batch_.startBackgroundProcessing();
    log ("[Preview] Batch of " + juce::String ((int) files.size()) + " files loaded");
}

// Once batchMode_ is false, a late analysis result is dropped at the top of onBatchFileAnalysed
// and saveCurrentFileState does nothing.
void WavePreviewPage::leaveBatchMode()
{
    log ("[Preview] Leaving batch mode");
    batch_.clear();
    batchMode_ = false;
    currentBatchIndex_ = 0;
    batchFileSelector_.clear (juce::dontSendNotification);
    resized();
    refreshBatchUi();
}

void WavePreviewPage::onBatchFileAnalysed (int index)
{
    if (! batchMode_)
        return;
    batchInfoLabel_.setText (batch_.infoText(), juce::dontSendNotification);
    // Other files only change the progress text; their results wait in the records until the user
    // switches to them.
    if (index != currentBatchIndex_)
        return;
    const auto record = batch_.copyRecord (index);
    if (record.processingStatus == BatchFileState::failed)
    {
        // Nothing more comes for the file: its chips show the failure rather than wait.
        if (! tempoReady_)
        {
            showNoTempo();
            // Ready here means that no further result is awaited, not that a tempo was found; the
            // zero BPM tells the two apart.
            tempoReady_ = true;
            detectedBpm_ = 0.0f;
            showGridInOverlay();
        }
        spectralColorsReady_ = true;
        // Colours the page already has remain usable, so the failure is flagged only when there
        // are none.
        spectralColoursFailed_ = spectralColors_.empty();
        updateWorkflowState();
        repaint();
        return;
    }
    if (record.processingStatus != BatchFileState::complete)
        return;
    // A length the page already knows wins over the one from the analysis.
    if (audioLengthSec_ <= 0.0)
        takeAudioLength (record.duration);

    // A tempo the user already has on the page stays.
    if (! tempoReady_ && record.tempoComplete)
    {
        currentBeatGrid_ = record.beatGrid;
        tempoCandidates_ = record.tempos;
        tempoReady_ = true;
        detectedBpm_ = currentBeatGrid_.bpmResult.bpm;
        applyTempoLabels (tempoCandidates_);
        tempo_.bpmEditor.setText (tempoText (detectedBpm_), juce::dontSendNotification);
        // With no tempo found the slider keeps its position, while the editor shows "--".
        if (detectedBpm_ > 0.0f)
            tempo_.tempoSlider.setValue (detectedBpm_, juce::dontSendNotification);
        showGridInOverlay();
    }
    if (! spectralColorsReady_)
    {
        spectralColors_ = record.spectralColours;
        // A finished record without colours leaves the page still waiting for them.
        spectralColorsReady_ = ! spectralColors_.empty();
    }
    updateWorkflowState();
    repaint();
    delayedCalls_.callAfter (50, [this] { repaint(); });
}

void WavePreviewPage::applyTempoLabels (const TempoCandidates& tempos)
{
    tempo_.tempoLabels[0]->setText (tempoLabel (1, tempos.tempo1Bpm), juce::dontSendNotification);
    tempo_.tempoLabels[1]->setText (tempoLabel (2, tempos.tempo2Bpm), juce::dontSendNotification);
    tempo_.tempoLabels[2]->setText (tempoLabel (3, tempos.tempo3Bpm), juce::dontSendNotification);
}

// Copies the page's fields into the shown file's record. It writes to currentBatchIndex_, so it
// has to run before that index changes.
void WavePreviewPage::saveCurrentFileState()
{
    if (! batchMode_)
        return;
    const double length = audioLengthSec_;
    const int presetId = step25_.presetBox.getSelectedId();
    batch_.editRecord (currentBatchIndex_, [&] (BatchFileState& r)
    {
        // From now on switchToFile restores this record instead of loading the file afresh.
        r.hasSavedState = true;
        r.file = currentFile_;
        r.selectionStart = selectionStart_;
        r.selectionEnd = selectionEnd_;
        r.lockedSelectionStart = lockedSelectionStart_;
        r.lockedSelectionEnd = lockedSelectionEnd_;
        r.selectionLocked = selectionLocked_;
        // The analysis may have finished in the record while the page has no tempo yet. If it
        // found 120 BPM, copying the page's empty grid would wipe that out, so grid, tempos and
        // loops are left as they are.
        if (tempoReady_ || r.processingStatus != BatchFileState::complete)
        {
            r.beatGrid = currentBeatGrid_;
            r.tempos = tempoCandidates_;
            r.tempoComplete = tempoReady_;
            r.loopRanges = loopRanges_;
        }
        else
        {
            log ("[Preview] Preserving background-processed tempo for " + r.file.getFileName());
        }
        r.gridLocked = gridLocked_;
        // A finished analysis keeps its colours when the page has none yet.
        if (! spectralColors_.empty() || ! r.spectralColorsReady)
        {
            r.spectralColours = spectralColors_;
            r.spectralSliceWidth = spectralSliceWidth_;
            r.spectralColorsReady = spectralColorsReady_;
        }
        r.preSliceParams = processingParams_;
        r.hasProcessedAudio = processedReady_;
        r.presetId = presetId;
        r.slicePoints = slicePoints_;
        r.erasedSliceIndices = erasedSliceIndices_;
        r.sliceModeAuto = sliceModeAuto_;
        r.granularityIndex = granularityIndex_;
        r.currentStep = currentStep_;
        r.zoomLevel = zoomLevel_;
        r.zoomAnchorTime = zoomAnchorTime_;
        // A length of 0 means not yet known and must not replace one that the analysis has stored.
        if (length > 0.0)
            r.duration = length;
    });
}

void WavePreviewPage::switchToFile (int index)
{
    if (! batchMode_ || index < 0 || index >= (int) batch_.files().size())
        return;
    // Saved under the old index first; after the next line the same call would write the old
    // file's state into the new file's record.
    saveCurrentFileState();
    currentBatchIndex_ = index;
    if (batch_.copyRecord (index).hasSavedState)
    {
        restoreFileState (index);
    }
    else
    {
        batchOwnLoad_ = true;
        loadFile (batch_.files()[(size_t) index]);
        batchOwnLoad_ = false;
    }
    // Keeps the selector right when the switch did not come from it, without calling its handler
    // again.
    batchFileSelector_.setSelectedId (index + 1, juce::dontSendNotification);
    refreshBatchUi();
}

void WavePreviewPage::restoreFileState (int index)
{
    if (index < 0 || index >= (int) batch_.files().size())
        return;
    // Works on a copy, so later changes to the record do not affect the values while they are
    // being put on the page.
    const auto r = batch_.copyRecord (index);
    if (! r.hasSavedState)
        return;

    ++loadId_;
    transportSource_.stop();
    rangePlaying_ = false;
    loadFileForDisplay (r.file);
    // The record's length is the fallback for when loading for display has not supplied one.
    if (audioLengthSec_ <= 0.0 && r.duration > 0.0)
        takeAudioLength (r.duration);

    applyRecordSelection (r);
    currentBeatGrid_ = r.beatGrid;
    tempoCandidates_ = r.tempos;
    tempoReady_ = r.tempoComplete;
    gridLocked_ = r.gridLocked;
    tempo_.lockGridToggle.setToggleState (gridLocked_, juce::dontSendNotification);
    loopRanges_ = r.loopRanges;
    detectedBpm_ = currentBeatGrid_.bpmResult.bpm;
    applyTempoLabels (tempoCandidates_);

    spectralColors_ = r.spectralColours;
    // Derived from the colours themselves rather than from the stored flag, so an empty set counts
    // as not ready.
    spectralColorsReady_ = ! spectralColors_.empty();
    spectralColoursFailed_ = false;
    syncUIFromParams (r.preSliceParams);
    processing_->setParams (processingParams_);
    processedReady_ = r.hasProcessedAudio;
    // The thumbnail belongs to the file shown before.
    if (processedThumbnail_ != nullptr)
        processedThumbnail_->clear();
    // Id 0 means that no preset was chosen. Selecting silently keeps the box's change handler from
    // running over the parameters just restored.
    if (r.presetId > 0)
        step25_.presetBox.setSelectedId (r.presetId, juce::dontSendNotification);
    // The record holds only a flag for processed audio, not the audio itself, so a file left in
    // this step has to be processed again.
    if (processedReady_ && r.currentStep == stepProcess)
    {
        log ("[Preview] File had processed audio - will need to re-process");
        processedReady_ = false;
    }

    erasedSliceIndices_ = r.erasedSliceIndices;
    slicePoints_ = r.slicePoints;
    sliceModeAuto_ = r.sliceModeAuto;
    slice_.showMode (sliceModeAuto_);
    granularityIndex_ = r.granularityIndex;
    slice_.granularityBox.setSelectedId (granularityIndex_ + 1, juce::dontSendNotification);
    currentStep_ = r.currentStep;
    zoomLevel_ = r.zoomLevel;
    zoomAnchorTime_ = r.zoomAnchorTime;
    if (zoomController_ != nullptr)
    {
        zoomController_->setZoomLevel (zoomLevel_);
        zoomController_->centerOnTime (zoomAnchorTime_);
    }
    zoomSlider_.setValue (zoomLevel_, juce::dontSendNotification);

    // "..." stands for a tempo still awaited, "--" for a finished search that found none.
    tempo_.bpmEditor.setText (tempoReady_ ? tempoText (currentBeatGrid_.bpmResult.bpm) : juce::String ("..."),
                              juce::dontSendNotification);
    updateSelectionLabel();
    updateWorkflowState();
    showGridInOverlay();
    // Comes after the fields, parameters and labels are restored, so that the step opens on this
    // file's state.
    if (currentStep_ == stepProcess)
        enterProcessStep();
    repaint();
}

// Sets the fields only; labels and repainting are left to the caller, which lets exportBatch use
// it for files that are not shown.
void WavePreviewPage::applyRecordSelection (const BatchFileState& record)
{
    selectionStart_ = record.selectionStart;
    selectionEnd_ = record.selectionEnd;
    lockedSelectionStart_ = record.lockedSelectionStart;
    lockedSelectionEnd_ = record.lockedSelectionEnd;
    selectionLocked_ = record.selectionLocked;
}

void WavePreviewPage::applySelectAllToAllFiles()
{
    if (! batchMode_ || batch_.files().empty())
    {
        log ("[Preview] Select All on all files skipped: no batch");
        return;
    }
    // Puts the shown file's current edits into its record before editAll overwrites the selection
    // and step there.
    saveCurrentFileState();
    const double shownLength = audioLengthSec_; // 0 until known: then the shown file waits for it as well
    const int shown = currentBatchIndex_;
    batch_.editAll ([shownLength, shown] (int i, BatchFileState& r)
    {
        // The record's length comes first, then the page's for the shown file. With lengths of
        // 12.5 s and unknown, the first file gets a selection of 0 to 12.5 and the second an end
        // of -1, meaning not yet known.
        const double d = r.duration > 0.0 ? r.duration : (i == shown ? shownLength : 0.0);
        r.selectionStart = 0.0;
        r.selectionLocked = true;
        r.currentStep = stepTempo;
        r.lockedSelectionStart = 0.0;
        r.selectionEnd = d > 0.0 ? d : -1.0;
        r.lockedSelectionEnd = d > 0.0 ? d : -1.0;
    });

    selectionStart_ = lockedSelectionStart_ = 0.0;
    selectionEnd_ = lockedSelectionEnd_ = shownLength;
    selectionLocked_ = true;
    // On the page an unknown end is 0 together with this flag, where the records use -1.
    selectAllPending_ = shownLength <= 0.0;
    currentStep_ = stepTempo;
    // Zoom and centre need a real length; a 10 s file is centred on 5 s.
    if (shownLength > 0.0)
    {
        zoomLevel_ = previewWorkflow::zoomForSelection (shownLength, shownLength);
        zoomAnchorTime_ = shownLength / 2.0;
        if (zoomController_ != nullptr)
        {
            zoomController_->setZoomLevel (zoomLevel_);
            zoomController_->centerOnTime (zoomAnchorTime_);
        }
    }
    showTooltipOnPage ("step2_intro");
    if (beatGridOverlay_ != nullptr)
        beatGridOverlay_->setVisibleRange (getVisibleStartTime(), getVisibleEndTime());
    updateWorkflowState();
    updateSelectionLabel();
    repaint();
}

void WavePreviewPage::continueBatch()
{
    saveCurrentFileState();
    const auto records = batch_.copyRecords();
    int considered = 0;
    // Failed files do not hold up the batch. Of five files with one failed, four are considered,
    // and three ready ones bring up the warning.
    for (const auto& r : records)
        considered += r.processingStatus == BatchFileState::failed ? 0 : 1;
    const int ready = PreviewBatch::countReady (records);
    if (ready < considered)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Not All Files Ready",
                                                PreviewBatch::notReadyMessage (ready, considered), "OK");
        return;
    }
    transportSource_.stop();
    rangePlaying_ = false;
    const auto items = exportBatch();
    // The items are passed on only if a handler has been set.
    if (onBatchExport)
        onBatchExport (items);
}

std::vector<WavePreviewPage::BatchExportItem> WavePreviewPage::exportBatch()
{
    std::vector<BatchExportItem> items;
    if (! batchMode_ || batch_.files().empty())
    {
        log ("[BatchExport] Not in batch mode or no files");
        return items;
    }
    // The records are copied after this save, so the export includes the latest edits to the shown
    // file.
    saveCurrentFileState();
    const auto records = batch_.copyRecords();
    const auto shown = records[(size_t) currentBatchIndex_]; // the page's selection, just saved
    // The loop overwrites these page fields, so they are kept here and put back at the end.
    const auto shownFile = currentFile_;
    const auto shownParams = processingParams_;
    // Read once and used for each item, as speed is a page setting and not part of a record.
    const double speed = speedSlider_.getValue();

    for (int i = 0; i < (int) records.size(); ++i)
    {
        const auto& r = records[(size_t) i];
        if (r.processingStatus == BatchFileState::failed)
        {
            log ("[BatchExport] Leaving out failed file " + r.file.getFileName() + ": " + r.errorMessage);
            continue;
        }
        // exportSelection takes no arguments, so the file, selection and parameters have to be on
        // the page before it is called.
        currentFile_ = r.file;
        applyRecordSelection (r);
        // Each file renders with its own Step 2.5 settings; Speed and Pitch are the page's.
        processingParams_ = r.preSliceParams;
        processing_->setParams (processingParams_);
        const auto exported = exportSelection();
        // The index is the file's place in the batch. If file 1 of three failed, the two items
        // carry 0 and 2, so it must not be taken for a position in the returned list.
        items.push_back (PreviewBatch::makeItem (r, i, exported, speed));
    }

    // Without this the page would go on showing one file while holding the selection and settings
    // of the last one exported.
    currentFile_ = shownFile;
    applyRecordSelection (shown);
    processingParams_ = shownParams;
    processing_->setParams (processingParams_);
    return items;
}

} // namespace tx5
