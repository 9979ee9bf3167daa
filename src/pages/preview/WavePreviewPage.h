#pragma once

#include "audio/AudioEngine.h"
#include "audio/BeatGridInfo.h"
#include "audio/PreSliceParams.h"
#include "audio/PreSliceProcessingPair.h"
#include "audio/PresetManager.h"
#include "audio/ProcessingAudioSource.h"
#include "core/AppState.h"
#include "core/BackdropImage.h"
#include "core/DecodedThumbnail.h"
#include "core/DelayedCalls.h"
#include "core/InstanceServices.h"
#include "pages/preview/BeatGridOverlay.h"
#include "pages/preview/DualReaderSource.h"
#include "pages/preview/LteVote.h"
#include "pages/preview/PreviewBatch.h"
#include "pages/preview/SliceControls.h"
#include "pages/preview/SliceGrid.h"
#include "pages/preview/SoundTouchSource.h"
#include "pages/preview/Step25Controls.h"
#include "pages/preview/TempoControls.h"
#include "pages/preview/TempoResultApply.h"
#include "pages/preview/ThresholdLineOverlay.h"
#include "pages/preview/TooltipOverlay.h"
#include "pages/preview/ZoomController.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace tx5
{

class BeatAnalysisService;
class PluginPreviewService;

/** Page 1: one loop or drum stem as a coloured waveform, played through tempo and pitch change, taken
    through the steps LENGTH, TEMPO, PROCESS and SLICE, then handed to the root component. Message thread;
    its workers post results that carry the load id and a weak reference to the page. */
class WavePreviewPage : public juce::Component,
                        public juce::ChangeListener,
                        public juce::Timer
{
public:
    enum Step
    {
        stepLength = 0,
        stepTempo = 1,
        stepProcess = 2,
        stepSlice = 3
    };

    enum EightOhEightMode
    {
        eightOhEightHidden = 0,
        eightOhEightShown = 2
    };

    using BatchFileState = tx5::BatchFileState;
    using BatchExportItem = tx5::BatchExportItem;

    std::function<void (const juce::File&)> onExportSelection;
    std::function<void()> onHome;
    /** Continue in batch mode with every file past Step 2.5: one item per file, in batch order. */
    std::function<void (const std::vector<BatchExportItem>&)> onBatchExport;

    /** Plays, analyses and keeps its state through the instance's services. */
    explicit WavePreviewPage (const InstanceServices& services);
    ~WavePreviewPage() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    /** Full load: back to LENGTH, new chain, analyses started. A load from outside the batch ends batch mode.
        A file that holds no samples is refused with a warning and changes nothing. */
    void loadFile (const juce::File& file);

    // Batch mode: several files, one shown at a time, each analysed in the background.
    void loadMultipleFiles (const std::vector<juce::File>& files);
    void switchToFile (int index);
    void saveCurrentFileState();
    void restoreFileState (int index);
    void applySelectAllToAllFiles();
    /** The records of every file for slicing, or an empty list outside batch mode. */
    std::vector<BatchExportItem> exportBatch();
    /** A batch worker's result, applied to the page when its file shows. */
    void onBatchFileAnalysed (int index);
    bool isBatchMode() const noexcept { return batchMode_; }
    int getCurrentBatchIndex() const noexcept { return currentBatchIndex_; }
    PreviewBatch& getBatch() noexcept { return batch_; }
    juce::ComboBox& getBatchFileSelector() noexcept { return batchFileSelector_; }
    juce::TextButton& getSelectAllOnAllButton() noexcept { return selectAllOnAllButton_; }
    juce::Label& getBatchInfoLabel() noexcept { return batchInfoLabel_; }
    TooltipOverlay* getTooltipOverlay() const noexcept { return tooltipOverlay_.get(); }
    const juce::String& getPendingTooltipId() const noexcept { return pendingTooltipId_; }
    /** Waveform and chain only; the workflow, selection and 808 view stay. */
    void loadFileForDisplay (const juce::File& file);
    /** Tears the chain down and empties the page (HOME). */
    void resetPreview();
    void load808State (const juce::File& drumFile);
    void loadBassStem (const juce::File& bassFile);

    /** Plays from start; a stop above 0 ends playback there. */
    void playRange (double startSeconds, double stopSeconds);

    double xToTime (int x) const;
    int timeToX (double seconds) const;
    double getVisibleStartTime() const;
    double getVisibleEndTime() const;
    void setHorizontalZoom (float level);

    void updateBeatGridFromSlider();
    void onBpmTextCommitted();
    /** Takes the BPM box's tempo as the grid tempo and opens the tempo gate. */
    void lockManualBpm();
    void tapTempo();
    void applyTempoFromLabel (float tempo, const juce::String& sourceName);
    void onLockGridClicked();
    void showGridInOverlay();

    /** Bar-long loops over the locked selection from the downbeat anchor, then the LTE vote on them. */
    void detectLoops();
    /** Loops re-aligned to the grid after a tempo or grid drag; no vote. */
    void redetectLoops();
    /** The vote `voteId` of the load `loadId`; nothing (the file could not be read) shows the error. Only the
        latest vote of the current load changes the label. */
    void showLteVoteResult (int loadId, int voteId, const std::optional<LteVoteResult>& result);

    void onContinueClicked();
    void onBackClicked();
    void onStepPillClicked (int stepNum);
    void transitionToStep25();
    void updateWorkflowState();
    void updateStepPills();
    void setStep25ControlsVisible (bool visible);
    void setStep2ControlsVisible (bool visible);
    void updateSelectionState();
    void updateSelectionLabel();
    void updateStepHint();
    bool hasActiveProcessing() const;
    /** Renders the chosen range as it sounds into a temp WAV, or returns the file itself when nothing changes it. */
    juce::File exportSelection();

    /** A tempo analysis of the load loadId becomes the grid, the candidates and the BPM box, and opens the
        tempo gate; a result for another load is dropped. */
    void applyDetectedTempo (int loadId, const TempoApplyRecord& record);
    /** Asks the tempo service for the file's tempo: a worker decodes it and makes the request, the result
        comes back through applyDetectedTempo. Returns at once. */
    void runBpmDetection (const juce::File& file);
    /** The file of the load loadId could not be read for tempo detection. */
    void showTempoError (int loadId);
    /** The tempo detection of the load loadId ended without a result (a failed decode, a worker that threw):
        shown as a detection without a tempo. */
    void showTempoFailed (int loadId);
    /** The BPM box, the candidates and the grid of a detection without a tempo. */
    void showNoTempo();

    enum class TempoDecode
    {
        decoded,
        noReader,
        failed
    };
    /** The tempo detection's decode of the whole file within a loop's budget. Any thread. */
    static TempoDecode decodeForTempo (const juce::File& file, juce::AudioBuffer<float>& audio, double& rate);
    /** Stands in for decodeForTempo's reading where set (tests). */
    static inline std::function<TempoDecode (const juce::File&, juce::AudioBuffer<float>&, double&)> decodeForTempoForTests;
    /** The spectral colours of the load loadId and the seconds of audio its walk found; a result for another
        load is dropped. */
    void applySpectralColours (int loadId, std::vector<juce::Colour> colours, double audioSeconds);
    void loadProcessedAudioToThumbnail (const juce::AudioBuffer<float>& buffer, double sampleRate);

    void drawWaveform (juce::Graphics& g, juce::Rectangle<int> area, double visibleStart, double visibleEnd);
    void drawInstructionPanel (juce::Graphics& g);
    /** Where "PROCESSED" is drawn over the waveform: its top-left corner, or the top-right one where a level
        line's label lies; empty while the waveform shows no processed audio. */
    juce::Rectangle<int> processedLabelPlace() const;
    /** The box the instruction panel's description is drawn in, beside the panel's controls where the text
        would run over them, and the part of it the text covers. */
    juce::Rectangle<int> descriptionBox() const;
    juce::Rectangle<int> descriptionInk() const;

    /** The last source of the chain (what the outlet pulls); null without a chain. */
    juce::AudioSource* getChainOutput() const noexcept { return processingSource_.get(); }
    juce::AudioTransportSource& getTransport() noexcept { return transportSource_; }
    SoundTouchSource* getStretchSource() const noexcept { return stSource_.get(); }
    int getLoadId() const noexcept { return loadId_; }
    juce::Slider& getSpeedSlider() noexcept { return speedSlider_; }
    juce::Slider& getPitchSlider() noexcept { return pitchSlider_; }
    juce::TextButton& getContinueButton() noexcept { return continueButton_; }
    juce::TextButton& getBackButton() noexcept { return backButton_; }
    juce::TextButton& getSelectAllButton() noexcept { return selectAllButton_; }
    juce::TextButton& getHomeButton() noexcept { return homeButton_; }
    juce::TextButton& getStepPill (int index) noexcept { return *stepPills_[(size_t) index]; }
    juce::Label& getSelectionLabel() noexcept { return selectionLabel_; }
    juce::Label& getHintLabel() noexcept { return hintLabel_; }
    juce::Label& getPlayHintLabel() noexcept { return playHintLabel_; }
    juce::TextEditor& getBpmEditor() noexcept { return tempo_.bpmEditor; }
    juce::Label& getTempoLabel (int index) noexcept { return *tempo_.tempoLabels[(size_t) index]; }
    TempoControls& getTempoControls() noexcept { return tempo_; }
    SliceControls& getSliceControls() noexcept { return slice_; }
    Step25Controls& getStep25Controls() noexcept { return step25_; }
    ThresholdLineOverlay* getThresholdOverlay() const noexcept { return thresholdOverlay_.get(); }
    PreSliceProcessingPair& getProcessing() const noexcept { return *processing_; }

    /** Controls to `processingParams_`, to the dynamics chains, then the threshold lines. */
    void updateProcessingParams();
    /** `params` to the controls without notifications, then `processingParams_` and the threshold lines. */
    void syncUIFromParams (const PreSliceParams& params);
    /** In PROCESS: live processing on while an effect is on, and a render of the selection (one at a time, at
        most one start per 100 ms; a change turned away gets one trailing render). */
    void triggerProcessingUpdate();
    void updateThresholdOverlay();
    void populatePresetComboBox();
    void onPresetSelected();
    void onResetPresetClicked();
    /** The "Save Preset" dialog; its Save saves through savePresetNamed. */
    void onSavePresetClicked();
    /** Saves the current settings as a user preset and selects it; an empty name saves nothing. */
    void savePresetNamed (const juce::String& name);
    const TempoCandidates& getTempoCandidates() const noexcept { return tempoCandidates_; }
    const std::vector<std::pair<double, double>>& getLoopRanges() const noexcept { return loopRanges_; }
    ZoomController* getZoomController() const noexcept { return zoomController_.get(); }
    BeatGridOverlay* getBeatGridOverlay() const noexcept { return beatGridOverlay_.get(); }
    const juce::AudioThumbnail& getThumbnail() const noexcept { return thumbnail_; }
    double getProcessedThumbnailLength() const { return processedThumbnail_ != nullptr ? processedThumbnail_->getTotalLength() : 0.0; }
    const std::vector<juce::Colour>& getSpectralColours() const noexcept { return spectralColors_; }
    juce::Rectangle<int> getWaveformArea() const noexcept { return waveformArea_; }
    juce::Rectangle<int> getBassLaneArea() const noexcept { return bassLaneArea_; }
    juce::Rectangle<int> getInstructionPanelArea() const noexcept { return instructionPanelArea_; }
    bool isPluginPreviewAttached() const noexcept { return pluginPreviewAttached_; }
    bool isEngineConnected() const noexcept { return audioEngine_.isConnected(); }
    const juce::File& getBassStemFile() const noexcept { return bassStemFile_; }
    bool isFileLoaded() const { return thumbnail_.getTotalLength() > 0.0; }
    /** Seconds of audio the loaded file really holds: known at load where its bytes bound its length (WAV,
        AIFF), else once a walk over its audio has come to the end; 0 until then. Selections, the grid and
        renders go no further. */
    double getAudioLengthSec() const noexcept { return audioLengthSec_; }
    /** The slice points in seconds of the loaded file without the erased ones; empty in AUTO mode. */
    std::vector<double> getActiveSlicePoints() const;

    /** The analysis the loop vote runs on each loop; empty means the loop tempo estimator. */
    LteAnalysisFn lteVoteAnalysis;

    // State the other steps and the root component read.
    BeatGridInfo currentBeatGrid_;
    double selectionStart_ = 0.0, selectionEnd_ = 0.0;
    double lockedSelectionStart_ = 0.0, lockedSelectionEnd_ = 0.0;
    bool selectionLocked_ = false;
    int currentStep_ = stepLength;
    bool sliceModeAuto_ = true;
    int granularityIndex_ = sliceGrid::defaultGranularityIndex;
    float zoomLevel_ = 1.0f;
    double zoomAnchorTime_ = 0.0;
    double zoomAnchorFraction_ = 0.5;
    bool tempoReady_ = false;
    bool spectralColorsReady_ = false;
    bool spectralColoursFailed_ = false; // their analysis ended without colours
    bool rangePlaying_ = false;
    double playStopTime_ = -1.0;
    bool clickHoldPlaying_ = false;
    bool pitchShowsName_ = true, speedShowsName_ = true;
    double lastKnobChangeMs_ = 0.0;
    float detectedBpm_ = 0.0f;
    bool gridLocked_ = false;
    bool tempoManualOverride_ = false;
    int eightOhEightMode_ = eightOhEightHidden;
    std::vector<double> slicePoints_;
    std::vector<int> erasedSliceIndices_;
    std::vector<DetectedLoop> detectedLoops_;
    PreSliceParams processingParams_;
    bool processedReady_ = false;
    std::atomic<bool> processingInProgress_ { false };
    float backdropOffsetX_ = 0.0f, backdropOffsetY_ = 0.0f;

    static constexpr double spectralSliceWidth_ = 0.01;
    static constexpr int timerHz = 30;
    static constexpr double knobNameDelayMs = 1200.0;

private:
    const InstanceServices services_; // first: members below are built with it
    void loadBackdrop();
    void detachAndDestroyChain (bool destroyProcessingSource);
    void buildAndAttachChain (const juce::File& file);
    /** A file a reader opens and that claims no sample at all. */
    bool holdsNoSamples (const juce::File& file);
    void computeSpectralColors (const juce::File& file);
    /** Ends the colours walk still running, if any; its result is not posted. */
    void stopSpectralColours();
    /** The loaded file's real length: completes a Select All that waits for it and keeps the selections and
        an unset grid within it. */
    void takeAudioLength (double seconds);
    BeatAnalysisService* findBeatAnalysisService() const;
    PluginPreviewService* findPreviewMixerService() const;
    void resetWorkflowForNewFile();
    void zoomToLockedSelection();
    void handOff();
    void refreshKnobText (juce::Slider& knob, bool showsName, const juce::String& name, const juce::String& suffix);
    void drawSelectionBand (juce::Graphics& g, juce::Rectangle<int> lane);
    void drawPlayhead (juce::Graphics& g, juce::Rectangle<int> lane);
    void drawClickToPlayBox (juce::Graphics& g);
    void layoutWaveform (juce::Rectangle<int> rest);

    /** The "wavePreview" binding: file, step and manual tempo; only where the locator holds an AppState. */
    void registerStateBinding();
    void saveState (juce::ValueTree& tree) const;
    void restoreState (const juce::ValueTree& tree);

    // Seams that the other steps of the page fill.
    void initBeatGridControls();
    void initStep3Controls();
    void initSliceControls();
    void initStep25Controls();
    void enterProcessStep();
    void startProcessingRender();
    void finishProcessingRender (int loadId, std::shared_ptr<juce::AudioBuffer<float>> buffer, double sampleRate);
    void scheduleTrailingRender (juce::uint32 delayMs);
    void generateSlicePoints();
    void onSliceModeChosen (bool autoMode);
    void onGranularityChanged();
    void onTimeSignatureChanged();
    void eraseSlicesInRange (int x1, int x2);
    void drawLoopOverlay (juce::Graphics& g);
    void setLoops (std::vector<std::pair<double, double>> ranges);
    void drawSlicePoints (juce::Graphics& g);
    void refreshBatchUi();
    void showPendingTooltip();
    void showTooltipOnPage (const juce::String& id);
    void initBatchControls();
    void leaveBatchMode();
    /** The "Not All Files Ready" gate, then the export to onBatchExport. */
    void continueBatch();
    void applyTempoLabels (const TempoCandidates& tempos);
    void applyRecordSelection (const BatchFileState& record);

    juce::AudioFormatManager formatManager_;
    juce::AudioThumbnailCache thumbnailCache_ { 4 };
    DecodedThumbnail thumbnail_ { 64, formatManager_, thumbnailCache_ };
    DecodedThumbnail bassThumbnail_ { 64, formatManager_, thumbnailCache_ };
    juce::AudioThumbnailCache processedThumbnailCache_ { 1 };
    std::unique_ptr<juce::AudioThumbnail> processedThumbnail_;
    std::unique_ptr<juce::AudioFormatReaderSource> readerSource_;
    std::unique_ptr<juce::AudioFormatReaderSource> bassReaderSource_;
    std::unique_ptr<DualReaderSource> dualReaderSource_;
    juce::AudioTransportSource transportSource_;
    AudioEngine audioEngine_ { "WavePreviewPage", services_.registry };
    // Shared with render workers, which may outlive the page.
    std::shared_ptr<PreSliceProcessingPair> processing_ = std::make_shared<PreSliceProcessingPair>();
    std::unique_ptr<AppState::ScopedBinding> stateBinding_;
    std::unique_ptr<SoundTouchSource> stSource_;
    std::unique_ptr<ProcessingAudioSource> processingSource_;
    bool pluginPreviewAttached_ = false;

    juce::File currentFile_;
    juce::File bassStemFile_;
    juce::Image backdropImage_;
    BackdropTile backdropTile_;
    int loadId_ = 0;
    // The load whose tempo was asked for last; its decode worker reads it to skip a request gone stale.
    std::shared_ptr<std::atomic<int>> latestTempoRequest_ = std::make_shared<std::atomic<int>> (0);
    // The load whose colours are being walked (0: none); the walk of any other load stops.
    std::shared_ptr<std::atomic<int>> spectralWalk_ = std::make_shared<std::atomic<int>> (0);
    double audioLengthSec_ = 0.0;
    bool selectAllPending_ = false; // a Select All waiting for the real length
    int lteVoteId_ = 0;
    bool panning_ = false;
    int panStartX_ = 0;
    double panStartAnchor_ = 0.0;
    bool eraseDragActive_ = false;
    int eraseStartX_ = 0;
    std::vector<juce::Colour> spectralColors_;
    TempoCandidates tempoCandidates_;
    std::vector<std::pair<double, double>> loopRanges_;
    juce::Rectangle<int> instructionPanelArea_, waveformArea_, bassLaneArea_, waveformRect_;

    juce::TextButton processButton_ { "Go to Processing" };
    juce::TextButton selectAllButton_ { "Select All" };
    juce::Label instructionLabel_;
    juce::Slider pitchSlider_ { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow };
    juce::Slider speedSlider_ { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow };
    juce::TextButton homeButton_ { "HOME" };
    std::vector<std::unique_ptr<juce::TextButton>> stepPills_;
    std::vector<std::unique_ptr<juce::Label>> stepLabels_;
    juce::Label selectionLabel_, hintLabel_;
    juce::TextButton continueButton_ { "Continue" };
    juce::TextButton backButton_ { "Back" };
    TempoControls tempo_;
    SliceControls slice_;
    juce::Label playHintLabel_;
    juce::TextButton nextStepButton_ { "Next Step" };
    juce::Slider zoomSlider_ { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::Label zoomLabel_ { {}, "ZOOM:" };
    std::unique_ptr<ZoomController> zoomController_;
    std::unique_ptr<BeatGridOverlay> beatGridOverlay_;
    Step25Controls step25_;
    PresetManager presetManager_;
    std::unique_ptr<ThresholdLineOverlay> thresholdOverlay_;
    juce::uint32 lastProcessingTriggerMs_ = 0;
    bool renderPending_ = false, trailingRenderArmed_ = false;
    juce::TextButton nextSliceButton_ { "Next: Slice" };

    std::unique_ptr<TooltipOverlay> tooltipOverlay_;
    juce::String pendingTooltipId_;

    PreviewBatch batch_ { services_.bus, services_.registry };
    bool batchMode_ = false;
    bool batchOwnLoad_ = false;
    int currentBatchIndex_ = 0;
    juce::ComboBox batchFileSelector_;
    juce::TextButton selectAllOnAllButton_ { "Select All (All Songs)" };
    juce::Label batchInfoLabel_;

    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>> (true);
    DelayedCalls delayedCalls_; // last: the calls go before anything they touch

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WavePreviewPage)
};

} // namespace tx5
