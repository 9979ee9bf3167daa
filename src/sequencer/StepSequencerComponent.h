#pragma once

#include "analysis/classify/DrumCategory.h"
#include "core/DecodedThumbnail.h"
#include "core/DelayedCalls.h"
#include "core/SampleSounds.h"
#include "sequencer/BarGeneratorButton.h"
#include "sequencer/ChannelGenerateButton.h"
#include "sequencer/MidiDragArea.h"
#include "sequencer/PatternRender.h"
#include "sequencer/PatternSet.h"
#include "sequencer/RatchetEditorPopup.h"
#include "sequencer/SequencerSidePanel.h"
#include "sequencer/StepGrid.h"
#include "sequencer/VolumeKnobButton.h"
#include "sequencer/WaveDragArea.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tx5
{

class PatternDatabaseLoader;
class ServiceRegistry;
class PatternSource;
class RhythmicPatternDatabase;

/** The drum step sequencer the sample browser page shows: rows of samples by steps, with rolls per cell, two
    ways of playing (the host's audio source, or its own timer with one-shots) and MIDI and WAV drag-out.
    Message thread only; the host talks to it through the callback members below, each called only when set. */
class StepSequencerComponent : public juce::Component,
                               public juce::FileDragAndDropTarget,
                               public juce::DragAndDropTarget,
                               public juce::ScrollBar::Listener,
                               public juce::Timer
{
public:
    struct Config
    {
        int numRows = 4;
        int numSteps = 16; // all bars together
        int beatsPerBar = 4;
        juce::StringArray rowNames { "Kick", "Snare", "Hat", "Clap" };
        juce::Colour backgroundColour { 0xff0e0e0e };
        juce::Colour cellOffColour { 0xff303030 };
        juce::Colour gridLineColour { 0xff505050 };
        juce::Colour panelColour { 0xff1a1a1a };
        juce::Colour cellOnColour { 0xff00ffff };
        juce::Colour textColour { juce::Colour (0xfff5f5f5).withAlpha (0.85f) };
    };

    // Host callbacks, in the order the host page sets them.
    std::function<void (int row, int step, bool active)> onStepChanged;
    std::function<void (int row, const juce::File&)> onRowSampleChanged;
    std::function<void (int row, const juce::File&, float gain, float pan)> onTriggerSample;
    std::function<void (const juce::File&, const StepData&)> onPreviewRoll;
    std::function<juce::File (DrumCategory)> onRequestSampleForCategory;
    std::function<void (int samples)> onBufferSizeChanged;
    std::function<int()> getBufferSize;
    std::function<juce::Array<int>()> getAvailableBufferSizes;
    std::function<void (const juce::Array<juce::File>&)> onPreloadSamples;
    std::function<void (const juce::File&)> onEditSample;
    std::function<juce::Colour (const juce::File&)> getColourForFile;
    std::function<int (const juce::File&)> getSampleIndexForFile;
    std::function<void (float dB)> onVolumeChanged;
    std::function<void (int row, float gain)> onRowVolumeChanged;
    std::function<void()> onAudioEngineStart;
    std::function<void()> onAudioEngineStop;
    std::function<void()> onSyncToAudioEngine;
    std::function<int()> getAudioEngineStep;
    std::function<float()> getAudioEngineStepPhase;
    std::function<bool()> isAudioEnginePlaying;
    std::function<void (int height)> onHeightChanged;
    std::function<void (bool collapsed)> onCollapsedChanged;
    /** Runs the pattern library modally and returns the chosen set, or null; the library sits a layer above. */
    std::function<std::unique_ptr<PatternSet> (juce::Component* parent, const juce::String& currentGenre,
                                               std::function<juce::File (DrumCategory)> sampleSource,
                                               float initialVariation)> showPatternLibrary;

    /** The MIDI export finds the notes of the samples in this registry's "midi.mapping" service. */
    explicit StepSequencerComponent (ServiceRegistry* registry);
    ~StepSequencerComponent() override;

    void initialise (const Config& config);

    // Shape.
    void setBars (int bars);
    void setSteps (int totalSteps);
    void setTempo (double bpm);
    void setStep (int row, int step, bool active, bool repaintCell);
    void addTrackRow (const TrackRowSpec& spec);
    void resetRows (int count, const juce::StringArray& names);
    void insertRowAt (int index);
    void setPatternRole (int row, int role);

    // Queries.
    bool isStepActive (int row, int step) const { return grid_.isStepActive (row, step); }
    const StepData& getStepData (int row, int step) const { return grid_.getStepData (row, step); }
    juce::File getRowFile (int row) const { return grid_.getRowFile (row); }
    /** The file a row plays and renders: an edited copy of its sample while that file exists, else its file. */
    juce::File getRowPlayFile (int row) const;
    /** Where rows read their samples' sounds while their files stay the samples' own (not owned; null before
        it goes). */
    void setSampleSounds (const SampleSounds* sounds) noexcept { sampleSounds_ = sounds; }
    DrumCategory getRowCategory (int row) const { return grid_.getRowCategory (row); }
    float getRowGain (int row) const;
    int getStepsPerBar() const { return grid_.getStepsPerBar(); }
    bool isRowSoloed (int row) const { return grid_.isRowSoloed (row); }
    /** The sound of the first row of the category whose sample exists (what that row plays), or none. */
    juce::File getSampleFileForCategory (DrumCategory category) const;
    const StepGrid& getGrid() const noexcept { return grid_; }
    int getNumBars() const noexcept { return grid_.getNumBars(); }
    double getTempo() const noexcept { return tempoBpm_; }
    double getSwing() const noexcept { return swingPercent_; }
    const Config& getConfig() const noexcept { return config_; }

    // Geometry.
    juce::Rectangle<int> cellBounds (int row, int step) const;
    juce::Rectangle<int> rowHeaderBounds (int row) const;
    int rowAtY (juce::Point<int> point) const;
    int gridTop() const;

    // Transport.
    void togglePlayback();
    bool isPlaying() const noexcept { return isPlaying_; }
    int getCurrentStep() const noexcept { return currentStep_; }
    double getStepPhase() const noexcept { return stepPhase_; }
    int getCurrentStepDurationMs() const noexcept { return currentStepDurationMs_; }
    bool keyPressed (const juce::KeyPress& key) override;
    void timerCallback() override;

    /** Replaces the millisecond clock and the delayed-call scheduler of timer playback (tests fix both). */
    void setClock (std::function<double()> nowMs, std::function<void (int, std::function<void()>)> callAfterDelay);

    // State of the plug-in's "stepSequencer" binding.
    void writeToTree (juce::ValueTree& tree) const;
    void readFromTree (const juce::ValueTree& tree);

    // Export.
    void regenerateMidiFile();
    void registerRowSampleForMidi (const juce::File& file);
    bool canRenderPattern() const;
    /** A copy of what the WAV render reads. */
    PatternRenderInput makeRenderInput() const;
    /** The WAV area's render, on its thread, from the copy taken when the render started. */
    std::unique_ptr<juce::AudioBuffer<float>> renderPatternToAudio (double& sampleRate,
                                                                    const std::function<void (float)>& progress);
    const juce::String& getLastMidiPath() const noexcept { return lastMidiPath_; }

    // Widgets the host and tests reach.
    MidiDragArea& getMidiDragArea() noexcept { return *midiDragArea_; }
    WaveDragArea& getWaveDragArea() noexcept { return *waveDragArea_; }
    juce::TextEditor& getTempoBox() noexcept { return sidePanel_->getTempoBox(); }
    juce::Slider& getSwingSlider() noexcept { return sidePanel_->getSwingSlider(); }
    juce::TextButton& getPlayButton() noexcept { return playButton_; }
    juce::TextButton& getStopButton() noexcept { return stopButton_; }
    juce::ComboBox& getBarsBox() noexcept { return sidePanel_->getBarsBox(); }
    juce::ComboBox& getGridBox() noexcept { return sidePanel_->getGridBox(); }
    SequencerSidePanel& getSidePanel() noexcept { return *sidePanel_; }
    juce::TextButton& getPopulateButton() noexcept { return populateButton_; }
    VolumeKnobButton* getVolumeKnob (int row) const;
    BarGeneratorButton* getBarButton (int index) const;
    int getNumBarButtons() const noexcept { return (int) barButtons_.size(); }

    ChannelGenerateButton* getChannelButton (int row) const;
    juce::ScrollBar& getScrollBar() noexcept { return scrollBar_; }
    int getScrollOffset() const noexcept { return scrollOffset_; }
    int getDropTargetRow() const noexcept { return dropTargetRow_; }
    int getDropHighlightMode() const noexcept { return dropHighlightMode_; }
    bool isCollapsed() const noexcept { return collapsed_; }
    int getPreferredHeight() const noexcept { return preferredHeight_; }
    juce::Colour getRowColour (int row) const;
    int getRowSampleIndex (int row) const;
    const juce::AudioThumbnail* getRowThumbnail (int row) const;
    /** The row's flash level after highlightRows, 0 when none or outside. */
    float getRowHighlight (int row) const;

    // Row samples.
    void assignSampleToRow (int row, const juce::File& file);
    void updateRowThumbnail (int row, const juce::File& file);
    /** An empty row thumbnail that repaints the grid once a file's levels are in. */
    std::unique_ptr<DecodedThumbnail> makeRowThumbnail();
    void updateThumbnailForFile (const juce::String& oldPath, const juce::File& editedFile);
    /** One "G" button and one volume knob per row; knobs keep their values and gains are pushed again. */
    void rebuildChannelButtons();

    // Row operations and menus.
    void toggleRowLock (int row);
    void toggleRowSolo (int row);
    void removeRow (int row);
    void moveRow (int row, int delta);

    // Side panel and beat buttons.
    /** The accordion of the side panel, Timing alone open, and its summaries. */
    void buildSidePanel();
    /** Timing "120 BPM", Pattern the genre or "None" (cut after 7 characters above 8), Actions "[GEN]". */
    void refreshPanelSummaries();
    /** One beat button per four steps of row 0. */
    void rebuildBarButtons();
    /** Highlights the beat button of that index alone; -1 highlights none. */
    void selectBarButton (int index);
    /** The bar under a point of the grid, or -1. */
    int hoveredBarAt (juce::Point<int> point) const;

    // Pattern generation.
    /** Writes the set's patterns into the rows it has one for, locked rows included; takes its genre. */
    void applyPatternSet (const PatternSet& set);
    void highlightRows (const std::vector<int>& rows);
    void generateAllChannels();
    /** A row's "[G]": a genre database pattern for the row, loading the database on first use. */
    void onChannelGenerate (int row);
    /** Without the genre database: a user pattern of the category into every unlocked row of it. */
    void generateForCategory (DrumCategory category);
    void onBeatGenerate (int beatIndex, BarPatternGenerator::Mode mode);
    void populateTracks();
    void clearUnlockedRows();
    void learnPattern();
    /** The pattern library (after the database's first load); the chosen set is applied. */
    void openPatternLibrary();
    /** Runs the continuation once the genre database had its load; a request while loading is dropped. */
    void loadPatternDatabaseAsync (std::function<void()> continuation);
    /** The loader thread's work: loads the database from the data folder unless it is loaded. */
    void initializeRhythmicPatternDatabase();

    const juce::String& getCurrentGenre() const noexcept { return currentGenre_; }
    float getVariationAmount() const noexcept { return variationAmount_; }
    bool isRhythmicDatabaseLoaded() const noexcept { return rhythmicDbLoaded_; }
    bool isRhythmicDatabaseLoading() const noexcept { return rhythmicDbLoading_; }
    /** Points generation at another genre database than the process-wide one (tests). */
    void setGenreDatabaseForTesting (RhythmicPatternDatabase* database);

    // Rolls.
    RatchetEditorPopup* showRatchetEditor (int row, int step, juce::Point<int> screenPosition);
    void applyRollToCell (int row, int step, const StepData& data);

    /** The cell whose square holds the point, or (-1, -1). */
    std::pair<int, int> cellAt (juce::Point<int> point) const;
    int contentHeight() const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    // Drops (files and browser tiles).
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragMove (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;

private:
    ServiceRegistry* const registry_;
    friend class StepGridPainter;
    friend class StepGridGestures;
    friend class SequencerRowMenus;
    friend class SequencerTransport;
    friend class SequencerStateTree;
    friend class SequencerPatternActions;
    friend class PatternDatabaseLoader;

    /** Gives every row of a restore its flags, a cleared thumbnail, its sample's sound to play and its widgets. */
    void sizeRowListsForRestore();

    void rebuildVolumeKnobs();
    std::unique_ptr<ChannelGenerateButton> makeChannelButton (int row, DrumCategory category);
    void layoutBarButtons();
    RhythmicPatternDatabase& genreDatabase();
    PatternSource& patternSource();
    void onRowVolumeKnobChanged (const VolumeKnobButton* knob, float dB);
    std::unique_ptr<VolumeKnobButton> makeVolumeKnob();
    void rowsChanged();
    void updateDropZone (juce::Point<int> point, bool fileDrag);
    int maxWheelScroll() const;
    void fadeScrollBar (bool pointerOverBar);
    /** The sound the sample plays: its edit while it has one. */
    juce::File soundOf (const juce::File& sample) const;
    static bool isAcceptedSampleFile (const juce::String& path);
    static juce::String tileFileOf (const SourceDetails& details);
    void triggerRowsAtStep (int step);
    int legacyWaitAfter (int step) const;
    int legacyStepMs() const;
    bool usesAudioEngine() const;
    bool pollsAudioEngine() const;
    void tempoTextChanged();
    void swingChanged();
    void restartStepTimer();
    void updateTransportButtons();
    void wireWidgets();

    Config config_;
    StepGrid grid_;

    juce::AudioFormatManager formatManager_;
    juce::AudioThumbnailCache thumbnailCache_ { 32 };
    std::vector<std::unique_ptr<DecodedThumbnail>> rowThumbnails_;
    std::vector<juce::Colour> rowColours_;
    std::vector<int> rowSampleIndex_;
    std::vector<juce::File> rowPlayFiles_;
    const SampleSounds* sampleSounds_ = nullptr;
    std::vector<std::unique_ptr<VolumeKnobButton>> volumeKnobs_;
    std::vector<std::unique_ptr<ChannelGenerateButton>> channelButtons_;
    std::vector<std::unique_ptr<BarGeneratorButton>> barButtons_;
    std::vector<float> rowHighlight_;

    // Transport.
    bool isPlaying_ = false;
    int currentStep_ = -1;
    double tempoBpm_ = 120.0;
    double swingPercent_ = 0.0;
    double lastStepTimeMs_ = 0.0;
    int currentStepDurationMs_ = 0;
    double stepPhase_ = 0.0;
    int stoppedTickCount_ = 0;
    std::function<double()> nowMs_;
    std::function<void (int, std::function<void()>)> callAfterDelay_;

    // View.
    int labelWidth_ = 120;
    int sidePanelWidth_ = 120;
    int rowHeight_ = 22;
    int scrollBarWidth_ = 10;
    int scrollBarGap_ = 18;
    int scrollOffset_ = 0;
    int scrollBarFadeDelayMs_ = 700;
    bool isPaintingCells_ = false;
    bool paintValue_ = false;
    bool isResizing_ = false;
    int resizeStartY_ = 0;
    int resizeStartHeight_ = 120;
    std::unique_ptr<juce::FileChooser> chooser_;
    int dropTargetRow_ = -1;
    int dropHighlightMode_ = 0;
    int preferredHeight_ = 120;
    bool collapsed_ = false;

    // Generation.
    juce::String currentGenre_;
    float variationAmount_ = 0.0f;
    std::atomic<bool> rhythmicDbLoaded_ { false }; // written by the loader's thread
    bool rhythmicDbLoading_ = false;
    PatternDatabaseLoader* databaseLoader_ = nullptr; // deletes itself when done
    RhythmicPatternDatabase* genreDatabaseOverride_ = nullptr;
    std::unique_ptr<PatternSource> ownPatternSource_;

    // Export.
    juce::String lastMidiPath_;
    PatternRenderInput renderInput_;

    // Widgets.
    juce::TextButton playButton_ { juce::CharPointer_UTF8 ("\xe2\x96\xb6") },
        stopButton_ { juce::CharPointer_UTF8 ("\xe2\x96\xa0") }, populateButton_ { "Populate" };
    juce::ScrollBar scrollBar_ { true };
    std::unique_ptr<MidiDragArea> midiDragArea_;
    std::unique_ptr<WaveDragArea> waveDragArea_;
    std::unique_ptr<SequencerSidePanel> sidePanel_;

    DelayedCalls delayedCalls_; // last: the calls go before anything they touch

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepSequencerComponent)
};

} // namespace tx5
