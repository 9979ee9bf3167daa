#pragma once

#include "analysis/classify/DrumAnalyzer.h"
#include "analysis/classify/DrumCategory.h"
#include "analysis/classify/DrumMLClassifier.h"
#include "audio/AudioEngine.h"
#include "audio/BufferAudioSource.h"
#include "audio/SamplePreviewCache.h"
#include "audio/SequencerAudioSource.h"
#include "core/AppState.h"
#include "core/DelayedCalls.h"
#include "core/InstanceServices.h"
#include "core/RandomSeed.h"
#include "pages/browser/BrowserAnalysisCache.h"
#include "pages/browser/ClassificationSaves.h"
#include "pages/browser/ClassificationJobs.h"
#include "pages/browser/DroppableTreeView.h"
#include "pages/browser/EditedSamples.h"
#include "pages/browser/EqDividerComponent.h"
#include "pages/browser/FolderCache.h"
#include "pages/browser/FolderTreeItem.h"
#include "pages/browser/LibraryDialogs.h"
#include "pages/browser/MidiLearnOverlayComp.h"
#include "pages/browser/SegmentByCategoryThread.h"
#include "pages/browser/TrimJob.h"
#include "sequencer/StepSequencerComponent.h"
#include "variation/EngineColorManager.h"
#include "variation/VariationExpansionGrid.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tx5
{

class SaveFailureNotice;

class MidiMappingService;
class PluginPreviewService;
struct CustomCategory;
struct LoopExtraction;
struct PatternInjectionRequest;

/** Page 3: a folder of samples as a grid of playable tiles, twenty to a batch, with selection, song filter
    and the hosted step sequencer. Message thread only, unless a member says otherwise. */
class SampleBrowserPage : public juce::Component, private juce::Timer, private SamplePreviewCache::Listener
{
public:
    class Tile;
    class OneShot;
    class EqDividerProcessor;
    using AnalysisCacheEntry = tx5::AnalysisCacheEntry;

    /** Plays, listens and keeps its state through the instance's services. The edits are the instance's when
        it keeps them beyond this page (the plug-in: beyond its window); without, the page keeps its own. */
    explicit SampleBrowserPage (const InstanceServices& services, EditedSamples* instanceEdits = nullptr);
    ~SampleBrowserPage() override;

    // Set by the root component.
    std::function<void()> onHome;
    std::function<void()> onGridReady;
    std::function<void (const juce::File&)> onOpenInWavePreview;
    std::function<void (const juce::File&)> onOpenInEditor;

    // Folder model.
    void loadFolder (const juce::File& folder, bool instant);
    void loadBatchResults (const juce::File& combinedDir, const std::map<juce::String, std::vector<juce::File>>& songFiles);
    int registerSong (const juce::String& name);
    void applyFilters();
    void balanceBatchesByColour();

    /** The shared "Tobrix5.settings" file, read afresh at each call; write it through updateSettings only. */
    static juce::PropertiesFile& sharedSettings();

    // Grid and batches.
    void rebuildGrid();
    void rebuildGridProgressive();
    void continueProgressiveBuild();
    void prevBatch();
    void nextBatch();
    void updateBatchLabel();
    void updateSelectionLabel();

    // Selection and songs.
    void selectAllOnPage();
    void selectAllInList();
    void deselectAllOnPage();
    void deselectAll();
    void clearSelection();
    void toggleShowSelected();
    void selectRange (int anchorIndex, int clickedIndex);
    void handleTileShiftClick (int index, bool shiftDown);
    void setTileSelected (int index, bool selected);
    void setColourExclusions (const std::set<int>& excluded);
    void showSongMenu();
    void handleSongMenuResult (int result);
    void isolateSong (const juce::String& name);
    juce::StringArray getSongNames() const;
    int countFilesOfSong (const juce::String& name) const;

    /** A tempo found by the slicing pipeline, handed to the step sequencer. */
    void setDetectedBPM (double bpm);

    /** Logs the learning classifier's state; the model is used from 3 classes with training data on. */
    void logMLStatus();

    /** Replaces the learning classifier the analysis asks (the process-wide one by default) and whether it
        is used; logMLStatus sets the flag again from the real classifier. For tests and the settings page. */
    void setMLClassifier (std::function<DrumMLClassifier::Result (const juce::File&)> classify, bool enabled);

    /** Starts, or restarts from index 0, the background analysis of the loaded list. */
    void startEqDividerProcessing();
    /** Sets the stop flag and joins; never kills the thread. */
    void stopAnalysis();
    bool isAnalysisRunning() const;
    /** The run the last load or restart started has gone through every file (its colours and cache entries
        are in); false from the load until then. */
    bool isAnalysisComplete() const noexcept { return eqProcessor_ != nullptr && completedAnalysisRun_ == analysisRun_; }

    // Filter bar results: each replaces the filter before it, goes to the first batch and clears the selection.
    void onEqFiltersChanged (float minHz, float maxHz, const std::set<int>& indices);
    void onMLCategoryFilterChanged (int category, const std::set<int>& indices);
    EqDividerComponent* getFilterBar() const noexcept { return eqDivider_.get(); }
    bool hasFrequencyFilter() const noexcept { return hasFrequencyFilter_; }
    const std::set<int>& getFilterMatches() const noexcept { return filterMatches_; }
    const std::set<int>& getExcludedIndices() const noexcept { return excludedIndices_; }
    float getFilterMinHz() const noexcept { return filterMinHz_; }
    float getFilterMaxHz() const noexcept { return filterMaxHz_; }

    /** Starts reading "analysis_cache.json" on a detached thread; the result is merged on the message thread. */
    void loadAnalysisCacheAsync();
    void mergeLoadedAnalysisCache (const LoadedAnalysisCache& loaded);
    /** A copy of the in-memory cache, taken under the analysis lock. Any thread. */
    AnalysisCacheMap copyAnalysisCache() const;

    // Preview (message thread).
    bool ensureAudioReady();
    double getOutputSampleRate() const;
    void playFile (const juce::File& file);
    void playFileFromCache (const juce::File& file);
    void triggerOneShot (const juce::File& file, float volume, float pan);
    void stopBackgroundWork();
    void safeAudioTeardown();
    bool isPluginRouted() const noexcept { return pluginRouted_; }
    const juce::File& getCurrentPreviewFile() const noexcept { return currentFile_; }
    int getNumActiveOneShots() const noexcept { return static_cast<int> (activeOneShots_.size()); }
    bool isRamPlayback() const noexcept { return ramPlayback_; }

    /** The top of the preview graph: what the device callback or the plug-in mixer renders. */
    juce::MixerAudioSource& getMasterMixer() noexcept { return graph_->masterMixer; }
    BufferAudioSource& getBufferSource() noexcept { return graph_->bufferSource; }
    juce::AudioTransportSource& getTransport() noexcept { return graph_->transport; }
    AudioEngine& getAudioEngine() noexcept { return audioEngine_; }
    SequencerAudioSource* getSequencerEngine() const noexcept { return sequencerEngine_.get(); }
    SamplePreviewCache* getPreviewCache() const noexcept { return previewCache_.get(); }

    // Drum-library mode, its folder tree and the folder cache.
    void enterLibraryMode();
    void toggleLibraryMode();
    void loadLibraryFolder (const juce::File& folder);
    void onLibraryFolderSelected (const juce::File& folder);
    void addLibraryFolder();
    void removeLibraryFolder (const juce::File& folder);
    void setupFolderTreeView();
    void rebuildLibraryTree();
    void showLibraryContextMenu (const juce::MouseEvent& event, const juce::File& folder);
    /** The tree's context menu for the folder: 1 add, 4 create, 3 refresh, 2 remove, 5 segment, 100-104 and
        150-198 classify, 199 the category editor. */
    static juce::PopupMenu buildLibraryContextMenu (const juce::File& folder);
    void handleLibraryMenuResult (int result, const juce::File& folder);
    void createFolderIn (const juce::File& parent, const juce::String& typedName);
    void handleFilesDroppedOnFolder (const juce::StringArray& paths, const juce::File& folder, bool isMove);
    /** Counts the folder's audio files off the message thread, asks for confirmation and then sorts them into
        category folders on a worker behind a progress window; one segmentation at a time. */
    void segmentFolderByCategory (const juce::File& folder);
    bool isSegmenting() const noexcept { return segmentThread_ != nullptr; }
    SegmentByCategoryThread* getSegmentThread() const noexcept { return segmentThread_.get(); }
    void loadFolderCache();
    /** Writes a copy of the folder cache taken under its lock. Any thread (the analysis save thread). */
    void saveFolderCache() const;
    FolderCacheMap copyFolderCache() const;
    void setLibraryDialogs (LibraryDialogs dialogs) { libraryDialogs_ = std::move (dialogs); }
    bool isFolderPanelCollapsed() const noexcept { return folderPanelCollapsed_; }
    const juce::File& getCurrentLibraryFolder() const noexcept { return currentLibraryFolder_; }
    const juce::Array<juce::File>& getLibraryFolders() const noexcept { return libraryFolders_; }
    const juce::Array<juce::File>& getSavedBrowserFiles() const noexcept { return savedBrowserFiles_; }
    DroppableTreeView* getFolderTree() const noexcept { return folderTree_.get(); }
    FolderTreeItem* getLibraryRootItem() const noexcept { return libraryRootItem_.get(); }

    // Stored classifications and the classification jobs.
    void loadClassifications();
    /** Saves the stored classifications now; a failure is reported to notice when one is given. */
    void saveClassifications (const std::shared_ptr<SaveFailureNotice>& notice = {});
    /** Every tile's onClassifyOverride_: a manual category for the sample, or back to automatic. */
    void applyManualClassification (int index, DrumCategory category, bool reset);
    /** Drops every manual classification and folder colour the page holds, as the learning panel's clear does
        to the stored ones, so none is written back; background saves of the earlier state still pending are
        dropped too. Runs when that clear is published. Message thread. */
    void forgetManualClassifications();
    /** Sets the folder's colour; ff808080 or a transparent colour removes it. */
    void setFolderCategoryColour (const juce::String& folderPath, juce::Colour colour);
    void applyFolderColours (FolderTreeItem& item);
    void classifySelectedSamples (DrumCategory category);
    void classifySelectedAsCustom (const juce::String& customCategoryId);
    void classifyFolder (const juce::File& folder, DrumCategory category);
    void classifyFolderAsCustom (const juce::File& folder, const CustomCategory& category);
    void setClassificationTrainer (ClassificationTrainer trainer) { trainer_ = std::move (trainer); }
    const std::map<juce::String, juce::Colour>& getFolderColours() const noexcept { return folderColoursByPath_; }
    /** Results of classification jobs applied so far (each job applies once). */
    int getClassificationJobsApplied() const noexcept { return classificationJobsApplied_; }
    juce::Component* getClassifyWindow() const noexcept { return classifyWindow_.get(); }

    // Sample files on disk: drops on the tree, moves, exports. Nothing is replaced; names are made unique.
    void moveSampleToFolder (int index);
    void moveSelectedSamplesToFolder();
    void moveSamplesToFolder (const std::vector<int>& indices, const juce::File& destination);
    /** The move itself, of the files as they were when the user chose the command; one that is gone meanwhile
        is named in the box. */
    void moveFilesToFolder (const juce::Array<juce::File>& files, const juce::File& destination);
    void exportSelectedSamples();
    void exportSamplesTo (const juce::File& directory, const juce::String& prefix);
    void showExportToLibraryDialog();
    void exportToLibrary (const juce::File& location, const juce::String& kitName);
    const juce::File& getLastMoveDestination() const noexcept { return lastMoveDestination_; }

    // Variations of one sample in a grid under its tile.
    void expandVariations (int sampleIndex);
    void closeVariationExpansion();
    void toggleVariationExpansion (int sampleIndex);
    void playVariation (const juce::File& file);
    void playVariationFromCache (const juce::File& file, std::shared_ptr<VariationExpansionGrid::CachedSample> sample);
    void confirmReplaceOriginal (const juce::File& variation);
    /** Puts the variation in place of the original, keeping the first original as "<name>.bak"; false and
        nothing changed when that cannot be done safely. */
    bool replaceOriginalWithVariation (const juce::File& variation, const juce::File& original, int sampleIndex);
    void showVariationOptionsDialog();
    void publishVariationSettings (double rate, double strength, bool preserveADSR, const juce::String& defaultEngine);
    void handleEngineChangedUi (const juce::var& payload);
    void handleVariationSettingsChanged (const juce::var& payload);
    int getExpandedIndex() const noexcept { return expandedIndex_; }
    VariationExpansionGrid* getVariationGrid() const noexcept { return variationGrid_.get(); }
    EngineColorManager& getEngineColorManager() noexcept { return engineColorManager_; }
    // MIDI pads, voice modes, MIDI learn and previews through the preview chain.
    /** "midi.pad.triggered": the pad's tile shows its progress from 0. */
    void onPadTriggered (const juce::var& payload);
    /** "midi.pad.stopped": the tile's marker stays where the pad had got to. */
    void onPadStopped (const juce::var& payload);
    /** "midi.learn.locked": the overlay goes and the tiles show their locked notes. */
    void onMidiLearnLocked (const juce::var& payload);
    /** Inverts the MIDI mapping service's mono mode ("POLY" / "MONO"). */
    void toggleVoiceMode();
    void showMidiLearnOverlay (const juce::String& fileName);
    void hideMidiLearnOverlay();
    MidiLearnOverlayComp* getMidiLearnOverlay() const noexcept { return midiLearnOverlay_.get(); }
    /** A cell's roll at full volume and centre pan, one hit per sixteenth-note offset; a plain step at once. */
    void triggerRollPreview (const juce::File& file, const StepData& step);
    /** The pattern dialog's hit preview: the file of the sequencer's first row of that category. */
    void previewHitForCategory (DrumCategory category, int);
    /** Replaces the clock of the pad timer and the scheduler of delayed calls (tests fix both); a delay of 0
        or less posts the call. */
    void setClock (std::function<double()> nowMs, std::function<void (int, std::function<void()>)> callAfterDelay);

    // Patterns learned from a loop: the tile menu's "sample_browser.learn_pattern_from_audio" and
    // "sample_browser.learn_and_apply_to_sequencer". Both return at once: the loop is read and extracted on a
    // worker, and the pattern dialog opens from a posted call; its callbacks hold the page weakly.
    void learnPatternFromAudio (const juce::File& loop);
    void learnAndApplyToSequencer (const juce::File& loop);
    /** Stores the rows, then puts them into the sequencer: tempo, rows for missing categories, the set,
        highlights and the audio sync. */
    void performPatternInjection (const PatternInjectionRequest& request);
    /** The pattern dialog's play-section callback: that stretch of the loop as a one-shot voice. */
    void playLoopSection (const std::shared_ptr<const juce::AudioBuffer<float>>& loop, double sampleRate,
                          float startSeconds, float endSeconds);
    /** Removes and deletes every one-shot voice, the MIDI pads' too. */
    void stopAllOneShots();

    // Sequencer rows from browser samples.
    /** The drum category of a stored wave colour (Other for any colour outside the drum-type families). */
    static DrumCategory categoryFromColour (juce::Colour colour);
    /** A random loaded sample whose category (manual override, else stored colour) matches; empty when none. */
    juce::File pickSampleForCategory (DrumCategory category);
    /** Hands the sequencer's grid, with samples from the preview cache only, to the sequencer audio source. */
    void syncPatternToAudioEngine();
    /** Opens a row's sample in the editor of browser samples, or through onOpenInEditor when not loaded here. */
    void editSampleFromSequencer (const juce::File& file);

    // Edits from the wave editor.
    /** Writes the edited audio as a new WAV in the temporary "TX5_EditedSamples" folder, which from then on
        stands in for the sample at samplePath (whatever list holds it, now or later; the index is the one it
        had when the editor opened it) in its tile, the preview, exports and sequencer rows; the sample's file
        stays untouched. */
    void updateSampleAudio (int sampleIndex, const juce::AudioBuffer<float>& edited, const juce::String& samplePath);
    /** The edited version of the sample at that index of the list, or none. */
    juce::File getEditedFile (int sampleIndex) const;
    /** Every sample's edit, by the sample's path. */
    EditedSamples& getEditedSamples() noexcept { return editedSamples_; }

    // Plug-in state ("sampleBrowser") and the "DAW" tempo toggle.
    void saveBrowserState (juce::ValueTree& tree) const;
    /** Takes batch and "Show Selected" at once, and matches the selection and open variation grid to the
        loaded files at once and after 500, 2000 and 4000 ms. */
    void restoreBrowserState (const juce::ValueTree& tree);
    void onDawSyncToggled();
    bool isFollowingHostTempo() const noexcept { return hostTempoSubscription_ != 0; }

    // Trims in place, each file's first trim kept as a byte copy in the private temporary folder. A trim or an
    // undo runs on a worker while its tile shows it works; a refusal or a failure is shown to the user.
    /** Cuts the file that sample sounds from (its edit while it has one, else its own file) to the tile's trim
        range, in the file's own format (WAV, AIFF, FLAC, Ogg Vorbis); nothing changes without a backup, for a
        read-only file or for a format that cannot be written. */
    void applyTrim (int index);
    /** Which file an undo puts back: the one the sample sounds from, or the sample's own file under its edit. */
    enum class TrimUndo
    {
        sound,
        original
    };
    /** Puts that file back as it was before its first trim and deletes the backup. */
    void undoTrim (int index, TrimUndo which = TrimUndo::sound);
    /** Whether the file the sample sounds from has a trim to undo. */
    bool hasTrimBackup (const juce::File& sample) const;
    /** Whether the sample has an edit and its own file a trim to undo. */
    bool hasOriginalTrimBackup (const juce::File& sample) const;
    /** Whether a trim or an undo of that sample is running. */
    bool isTrimRunning (const juce::File& sample) const { return trimJobs_.count (sample.getFullPathName()) != 0; }
    /** Full path of a trimmed file to its backup. */
    std::map<juce::String, juce::File> getTrimBackups() const { return editedSamples_.getTrimBackups().all(); }

    /** Fades a marker in on the tile of that sample at the given progress. */
    void startPlaybackMarker (int sampleIndex, float progress);
    void refreshTilePlayStates();

    static SampleBrowserPage* findParentPage (juce::Component* component);

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;
    /** Hidden (another page, HOME): the note keys held on it are released, as its key-ups go elsewhere now. */
    void visibilityChanged() override;

    // Read-outs for the tiles, the root component and tests.
    const juce::Array<juce::File>& getAllFiles() const noexcept { return allFiles_; }
    const juce::Array<int>& getFilteredIndices() const noexcept { return filteredIndices_; }
    const std::set<int>& getSelectedIndices() const noexcept { return selectedIndices_; }
    std::set<int> getSilentIndices() const;
    int getBatchIndex() const noexcept { return batchIndex_; }
    int getNumBatches() const noexcept { return numBatches_; }
    int getNumTiles() const noexcept { return tiles_.size(); }
    Tile* getTile (int position) const noexcept { return tiles_[position]; }
    int getLoadId() const noexcept { return loadId_.load(); }
    bool isProgressiveBuildActive() const noexcept { return progressiveBuildActive_; }
    bool isShowingSelectedOnly() const noexcept { return showSelectedOnly_; }
    const juce::String& getIsolatedSong() const noexcept { return isolatedSong_; }
    const std::map<juce::String, juce::String>& getSongByFile() const noexcept { return songByFile_; }
    const juce::File& getCurrentFolder() const noexcept { return currentFolder_; }
    int getSequencerHeight() const noexcept { return sequencerHeight_; }
    bool isMLEnabled() const noexcept { return mlEnabled_; }
    StepSequencerComponent* getStepSequencer() const noexcept { return stepSequencer_.get(); }
    juce::Viewport& getTileViewport() noexcept { return tileViewport_; }
    juce::Component& getTileGridContent() noexcept { return tileGridContent_; }
    juce::Label& getBatchLabel() noexcept { return batchLabel_; }
    juce::Label& getSelectedLabel() noexcept { return selectedLabel_; }
    juce::TextButton& getPrevBatchButton() noexcept { return prevBatchButton_; }
    juce::TextButton& getNextBatchButton() noexcept { return nextBatchButton_; }
    juce::TextButton& getShowSelectedButton() noexcept { return showSelectedButton_; }
    juce::TextButton& getLibraryModeButton() noexcept { return libraryModeButton_; }
    /** Whether the browser shows the drum library. */
    bool isLibraryMode() const noexcept { return libraryMode_; }
    juce::TextButton& getVoiceModeButton() noexcept { return voiceModeButton_; }
    juce::TextButton& getSampleTriggerButton() noexcept { return sampleTriggerButton_; }
    juce::TextButton& getLoopTriggerButton() noexcept { return loopTriggerButton_; }
    juce::ToggleButton& getPreviewLoopToggle() noexcept { return previewLoopToggle_; }
    juce::ToggleButton& getDawSyncToggle() noexcept { return dawSyncToggle_; }
    juce::TextButton& getFolderPanelToggle() noexcept { return folderPanelToggle_; }
    juce::TextButton& getAddFolderButton() noexcept { return addFolderButton_; }
    juce::TextButton& getHomeButton() noexcept { return homeButton_; }
    juce::TextButton& getSelectAllButton() noexcept { return selectAllButton_; }
    juce::TextButton& getClearAllButton() noexcept { return clearAllButton_; }
    juce::TextButton& getExportSelectedButton() noexcept { return exportSelectedButton_; }
    juce::TextButton& getExportToLibraryButton() noexcept { return exportToLibraryButton_; }
    juce::TextButton& getSelectBySongButton() noexcept { return selectBySongButton_; }

    /** Stored classification colours by full path (analysis and manual classification write them). */
    std::map<juce::String, juce::Colour> eqWaveColorsByPath_;

    struct MLResult
    {
        int category = 7;
        float confidence = 0.0f;
        bool confident = false;
    };
    std::map<juce::String, MLResult> mlResultsByPath_;
    std::set<juce::String> manuallyClassifiedPaths_;
    std::map<juce::String, DrumCategory> manualCategoryOverridesByPath_;

    /** Play state of MIDI pads by sample index. */
    struct PadPlayState
    {
        double startMs = 0.0;
        double durationSec = 0.0;
        float progress = 0.0f;
    };
    std::map<int, PadPlayState> padPlayStates_;

    // Preview and marker state the timer animates.
    int playingIndex_ = -1;
    float playProgress_ = 0.0f;
    double playDurationSec_ = 0.0;
    bool isPreviewPlaying_ = false;
    int markerIndex_ = -1;
    float markerPosition_ = 1.0f;
    bool markerActive_ = false;
    float markerAlpha_ = 0.0f;
    bool isTransitionInProgress() const noexcept { return graph_->transitionInProgress.load(); }

    /** The 30 Hz tick; public so tests drive it. */
    void timerCallback() override;

    static constexpr int timerHz = 30;
    static constexpr int tilesPerProgressiveStep = 4;

private:
    const InstanceServices services_; // first: members below are built with it
    /** The preview sounds and what detaches them. Held shared, so a teardown thread that outlives the page
        still owns everything it touches. */
    struct PreviewGraph
    {
        PreviewGraph();
        ~PreviewGraph();

        /** Stops the transport while the graph is still attached: when an audio callback pulls the graph,
            JUCE's stop returns once the next block has faded it out; when nothing pulls it, that stop would
            wait a full second for a block, so the transport's source is detached instead, which stops it at
            once. Call before the player or the plug-in mixer lets go of the graph. Message thread. */
        void stopTransport();

        /** Removes the mixer inputs, detaches the (already stopped) transport and drops the reader source; the
            sleeps let a running audio callback and the read-ahead thread let go first. */
        void drain (int settleMs, int afterStopMs, int beforeReaderMs);

        /** The graph's output: notes when an audio callback last pulled it. */
        struct OutputMixer final : juce::MixerAudioSource
        {
            void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;
            bool wasPulledRecently() const noexcept;
            std::atomic<juce::uint32> lastPullMs { 0 };
        };

        /** The preview mixer's inputs change from the message thread and the teardown threads: JUCE's mixer
            looks at its input list unlocked while adding, so every change goes through here. */
        void addPreviewInput (juce::AudioSource* input);
        void removePreviewInput (juce::AudioSource* input);
        void removeAllPreviewInputs();

        std::atomic<bool> transitionInProgress { false };
        std::mutex readerMutex; // the transport's source and the reader source change under it, from any thread
        std::mutex inputsMutex;
        juce::TimeSliceThread previewThread { "SamplePreviewThread" };
        juce::AudioTransportSource transport;
        std::unique_ptr<juce::PositionableAudioSource> readerSource;
        BufferAudioSource bufferSource;
        juce::MixerAudioSource previewMixer;
        OutputMixer masterMixer;
    };

    struct SampleResult
    {
        int index = 0;
        float frequency = 0.0f;
        juce::Colour colour;
        int subType = 0;
        juce::String name;
        bool manual = false;
        int mlCategory = 7;
        float mlConfidence = 0.0f;
        bool wasMLConfident = false;
        bool isLoop = false;
    };

    void attachPreviewInputs();
    void attachToPluginMixer();
    void detachFromPluginMixer();
    PluginPreviewService* pluginPreview() const;
    void teardownAudioChainAsync (std::function<void()> completion);
    void completeToggleStop (int previousIndex, float previousProgress);
    void completeNewFile (const juce::File& file, int index, int previousIndex, float previousProgress);
    void clearPreviewState();
    juce::File resolveEditedFile (const juce::File& file, int& index, const char* logPrefix) const;
    void pruneFinishedOneShots();
    void addOneShot (std::unique_ptr<OneShot> voice);
    void handleSampleResult (const SampleResult& result);
    void handleManualResult (int index, float frequency, const juce::String& name, const juce::String& path, bool hasColour,
                             juce::Colour colour);
    void handleAnalysisComplete();
    void handleSilenceResult (int count);

    void applyScan (const juce::File& folder, const juce::Array<juce::File>& files, int loadId, bool instant);
    void makeTilesForPositions (int start, int end);
    void applyStoredState (Tile& tile);
    void finishGridBuild();
    void publishPageChanged();
    void preloadVisibleSamples();
    juce::Array<juce::File> getVisibleSampleFiles() const;
    juce::Colour engineColourFor (int sampleIndex);
    void applyVariationState (Tile& tile) const;
    void setTilesForExpansion (int sampleIndex);
    void layoutVariationGrid (const juce::Rectangle<int>& viewportArea, int cw, int th);
    void subscribeVariationEvents();
    juce::String songOfFile (const juce::File& file) const;
    void clearIndexKeyedState();
    void applyLibraryScan (const juce::File& folder, const juce::String& path, juce::int64 modTime,
                           const juce::Array<juce::File>& files, int loadId, bool fromCache);
    void replaceFilesForLibrary();
    void restoreFilterBarFromCaches();
    void saveLibraryFolders();
    void layoutLibraryPanel (juce::Rectangle<int>& content);
    static juce::Rectangle<int> homeButtonBounds (juce::Rectangle<int> page);
    void layoutBottomGroup (juce::Rectangle<int> page, int buttonY);
    void paintFolderPanel (juce::Graphics& g);
    void showEmptyTreeMenu();
    void forgetCachedScansUnder (const juce::File& folder);
    void openClassifyWindow (const juce::String& message);
    void closeClassifyWindow();
    void startSelectionJob (const ClassifyTarget& target, const juce::String& commandName);
    void applySelectionJob (const ClassificationJobResult& result, const ClassifyTarget& target);
    void applyFolderJob (const juce::File& folder, const ClassificationJobResult& result, const ClassifyTarget& target);
    void setTileClassification (int index, juce::Colour colour, bool manual, int category, bool setColour);
    void saveClassificationsInBackground (const std::shared_ptr<SaveFailureNotice>& notice);
    juce::String sampleClassificationsText() const;
    void showFilterResult();
    void toggleTriggerMode (bool sampleTrigger);
    void toggleFolderPanel();
    void wireSequencer();
    void reapplyStoredClassifications();
    Tile* firstTileWithIndex (int sampleIndex) const;
    MidiMappingService* midiMapping() const;
    /** The batch on show: a restored index past the batches (no folder load clamped it yet) reads as the last. */
    int shownBatch() const noexcept;
    int batchStart() const noexcept { return batchSize_ * shownBatch(); }
    int batchEnd() const noexcept { return juce::jmin (filteredIndices_.size(), batchStart() + batchSize_); }

    // Controls.
    juce::Label batchLabel_ { {}, "Batch 1 of 1" };
    juce::Label selectedLabel_ { {}, "0 selected" };
    juce::TextButton prevBatchButton_ { "<" };
    juce::TextButton nextBatchButton_ { ">" };
    juce::TextButton showSelectedButton_ { "Show Selected" };
    juce::TextButton libraryModeButton_ { "DRUM LIBRARY" };
    juce::TextButton voiceModeButton_ { "POLY" };
    juce::TextButton sampleTriggerButton_ { "S:1SH" };
    juce::TextButton loopTriggerButton_ { "L:1SH" };
    juce::ToggleButton previewLoopToggle_ { "LOOP" };
    juce::ToggleButton dawSyncToggle_ { "DAW" };
    juce::TooltipWindow tooltipWindow_ { this, 700 };
    juce::TextButton folderPanelToggle_;
    juce::TextButton addFolderButton_ { "+ Add Folder" };
    juce::Viewport tileViewport_;
    juce::Component tileGridContent_;
    juce::TextButton homeButton_ { "HOME" };
    juce::TextButton selectAllButton_ { "Select All" };
    juce::TextButton clearAllButton_ { "Clear All" };
    juce::TextButton exportSelectedButton_ { "Export Selected" };
    juce::TextButton exportToLibraryButton_ { "Export to Library" };
    juce::TextButton selectBySongButton_ { "Select by Song" };

    // Folder model.
    juce::Array<juce::File> allFiles_;
    juce::Array<int> filteredIndices_;
    std::set<int> selectedIndices_;
    bool showSelectedOnly_ = false;
    std::set<int> silentIndices_;
    std::set<int> excludedIndices_;
    std::set<int> filterMatches_;
    bool hasFrequencyFilter_ = false;
    float filterMinHz_ = 20.0f; // the last range the filter bar reported
    float filterMaxHz_ = 20000.0f;
    juce::String isolatedSong_;
    std::map<juce::String, int> songIndexByName_;
    int nextSongIndex_ = 0;
    std::map<juce::String, juce::String> songByFile_;
    bool preserveSongMetadata_ = false;
    juce::File currentFolder_;
    std::atomic<int> loadId_ { 0 };
    bool loadPending_ = false;
    int batchIndex_ = 0;
    int batchSize_ = 20;
    int numBatches_ = 1;

    // Grid.
    juce::OwnedArray<Tile> tiles_;
    int lastClickedIndex_ = -1;
    bool progressiveBuildActive_ = false;
    int progressNext_ = 0;
    int progressEnd_ = 0;
    int expandedIndex_ = -1;
    std::unique_ptr<VariationExpansionGrid> variationGrid_;
    EngineColorManager engineColorManager_;
    std::uint64_t engineChangedUiSubscription_ = 0;
    std::uint64_t variationSettingsSubscription_ = 0;

    // Library mode and the folder panel.
    bool libraryMode_ = false;
    bool folderPanelCollapsed_ = false;
    juce::Array<juce::File> libraryFolders_;
    juce::StringArray libraryFoldersBase_; // the list as last read or written: a save writes only what changed since
    juce::File currentLibraryFolder_;
    juce::File lastMoveDestination_;
    /** Moves (or copies, keepOld) a sample path's three classification entries to a new path; a move also
        carries the file's trim backup. */
    void carryClassifications (const juce::String& oldPath, const juce::String& newPath, bool keepOld);
    /** A moved file's entries, trim backup, edit, editor session and place in allFiles_ go to its new path. */
    void carryMovedSample (const juce::File& from, const juce::File& to);
    void confirmSegmentation (const juce::File& folder, int estimate);
    void startSegmentation (const juce::File& folder, SegmentSnapshot snapshot);
    void completeSegmentation (bool userCancelled);
    /** Teardown: asks a running segmentation to stop, waits for it and keeps where its files went. */
    void stopSegmentation();
    SegmentSnapshot takeSegmentSnapshot() const;
    std::unique_ptr<SegmentByCategoryThread> segmentThread_;
    EditedSamples ownEdits_;
    EditedSamples& editedSamples_; // the instance's, else ownEdits_
    /** Every sequencer row whose sample has an edit shows and plays the edit; the row keeps the sample. */
    /** The file the sample sounds from changed on disk or in the edits: its tiles, its cached audio, its pads
        and its sequencer rows take that sound again. */
    void reloadSoundOf (const juce::File& sample);
    /** Starts a trim or an undo of the sample on a worker; the tile shows it works until its end is posted. */
    /** A sound that lands in the preview cache reaches the sequencer rows that play it. */
    void sampleCached (const juce::File& file) override;
    void startTrimJob (const juce::File& sample, TrimJob job, bool undo);
    void finishTrimJob (const juce::File& sample, std::uint64_t jobId, bool undo, const TrimOutcome& outcome);
    void showTrimFailure (const juce::String& message);
    /** Sample path to the id of its running trim or undo. */
    std::map<juce::String, std::uint64_t> trimJobs_;
    std::uint64_t lastTrimJob_ = 0;
    std::shared_ptr<std::atomic<bool>> trimsAbandoned_ = std::make_shared<std::atomic<bool>> (false);
    juce::File chooseMoveStart() const;
    void chooseFolderAndMove (const juce::String& title, const juce::Array<juce::File>& files);
    /** The sample's edited version when one exists, else its own file. */
    juce::File exportSource (int index) const;
    /** A selected sample as an export takes it when the command is chosen: the page may load another list
        before the folder is chosen. */
    struct ExportedSample
    {
        int index = -1;
        bool inList = false;     // an index outside the list is skipped without a word
        juce::File source;       // exportSource
        juce::String samplePath; // the sample's own path, whose classifications a kit copy inherits
    };
    std::vector<ExportedSample> takeSelectedForExport() const;
    void exportSamplesTo (const std::vector<ExportedSample>& samples, const juce::File& directory, const juce::String& prefix);
    void exportToLibrary (const std::vector<ExportedSample>& samples, const juce::File& location, const juce::String& kitName);
    juce::Array<juce::File> savedBrowserFiles_;
    juce::File savedBrowserFolder_;
    mutable std::mutex folderCacheLock_; // every change of folderCache_, and the save thread's copy
    FolderCacheMap folderCache_;
    std::unique_ptr<FolderTreeItem> libraryRootItem_;
    std::unique_ptr<DroppableTreeView> folderTree_; // after its root item: goes first
    LibraryDialogs libraryDialogs_ = LibraryDialogs::native();

    // Stored classifications and jobs.
    std::map<juce::String, juce::Colour> folderColoursByPath_;
    bool classificationsLoaded_ = false;
    ClassificationTrainer trainer_ = ClassificationTrainer::processWide();
    double classifyProgress_ = 0.0;
    std::unique_ptr<juce::AlertWindow> classifyWindow_; // after the progress it shows
    int classificationJobsApplied_ = 0;
    void subscribeClassificationEvents();
    void unsubscribeClassificationEvents();
    std::uint64_t classificationsClearedSubscription_ = 0;
    // Shared with the detached background saves.
    std::shared_ptr<ClassificationSaves> classificationSaves_ = std::make_shared<ClassificationSaves>();
    ClassificationSaves::Snapshot takeClassificationSnapshot() const;

    // Sequencer and filter bar.
    std::unique_ptr<StepSequencerComponent> stepSequencer_;
    std::unique_ptr<AppState::ScopedBinding> stepSequencerBinding_; // after the sequencer: goes first
    std::unique_ptr<AppState::ScopedBinding> sampleBrowserBinding_; // goes before the sequencer's binding
    int sequencerHeight_ = 120;
    bool sequencerExpanded_ = false;
    std::unique_ptr<EqDividerComponent> eqDivider_;

    // Pattern learning: one read and extraction at a time, on a detached job.
    void subscribePatternLearningEvents();
    /** Unsubscribes, and drops the learning in flight: its extraction is skipped or its result dropped. */
    void endPatternLearning();
    void launchPatternLearning (const juce::File& loop, bool applyToSequencer);
    void showLearnedPattern (const juce::File& loop, bool applyToSequencer, const LoopExtraction& extracted);
    std::uint64_t learnPatternSubscription_ = 0;
    std::uint64_t learnAndApplySubscription_ = 0;
    std::uint64_t learningJob_ = 0; // the running job's id, 0 when none
    std::uint64_t lastLearningJob_ = 0;
    std::shared_ptr<std::atomic<bool>> learningAbandoned_ { std::make_shared<std::atomic<bool>> (false) };

    // MIDI pads, learn overlay, host tempo and delayed calls.
    void subscribeMidiPadEvents();
    void unsubscribeMidiPadEvents();
    Tile* findPadTile (const juce::var& payload) const;
    void wireSequencerRows();
    void registerSampleBrowserBinding (AppState& appState);
    void resolveRestoredState (const juce::StringArray& selectedPaths, const juce::String& expandedPath);
    std::unique_ptr<MidiLearnOverlayComp> midiLearnOverlay_;
    std::uint64_t padTriggeredSubscription_ = 0;
    std::uint64_t learnLockedSubscription_ = 0;
    std::uint64_t padStoppedSubscription_ = 0;
    std::uint64_t hostTempoSubscription_ = 0;
    std::function<double()> nowMs_ { [] { return juce::Time::getMillisecondCounterHiRes(); } };
    DelayedCalls delayedCalls_;
    std::function<void (int, std::function<void()>)> callAfterDelay_ { [this] (int delayMs, std::function<void()> call)
    {
        if (delayMs > 0)
            delayedCalls_.callAfter (delayMs, std::move (call));
        else
            juce::MessageManager::callAsync (std::move (call));
    } };
    RandomDeviceEngine sampleChoice_;

    // Audio and analysis.
    juce::AudioFormatManager formatManager_;
    AudioEngine audioEngine_ { "SampleBrowserPage", services_.registry };
    juce::AudioThumbnailCache thumbnailCache_ { 64 };
    std::shared_ptr<PreviewGraph> graph_;
    std::unique_ptr<SequencerAudioSource> sequencerEngine_;
    std::vector<std::unique_ptr<OneShot>> activeOneShots_;
    std::unique_ptr<SamplePreviewCache> previewCache_;
    bool pluginRouted_ = false;
    juce::File queuedFile_;
    juce::File currentFile_;
    bool ramPlayback_ = false;

    DrumAnalyzer drumAnalyzer_;
    std::atomic<bool> mlEnabled_ { false };
    std::function<DrumMLClassifier::Result (const juce::File&)> mlClassify_;
    mutable std::mutex analysisLock_; // every access to the maps below and silentIndices_ from either thread
    AnalysisCacheMap analysisCache_;
    std::unique_ptr<EqDividerProcessor> eqProcessor_;
    int analysisRun_ = 0; // message thread: results of an earlier run are dropped
    int completedAnalysisRun_ = -1;

    friend class Tile;
    friend class EqDividerProcessor;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SampleBrowserPage)
    JUCE_DECLARE_NON_COPYABLE (SampleBrowserPage)
};

} // namespace tx5
