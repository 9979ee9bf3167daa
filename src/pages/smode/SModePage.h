#pragma once

#include "analysis/tempo/BPMResult.h"
#include "core/AppState.h"
#include "core/InstanceServices.h"
#include "core/DelayedCalls.h"
#include "pages/smode/LanePlayer.h"
#include "pages/smode/LaneRender.h"
#include "pages/smode/LoopIconToggle.h"
#include "pages/smode/SequencerLaneComponent.h"
#include "pages/smode/SModeMidiLearnOverlay.h"
#include "pages/smode/StemWaveformComponent.h"
#include "sequencer/WaveDragArea.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace tx5
{

class EventBus;
class SModeService;
class MidiMappingService;

/** The voice mode of every S-Mode page (0..3: POLY 1SH, POLY GATE, MONO 1SH, MONO GATE). */
extern std::atomic<int> sModeVoiceModeIndex;
struct BPMResult;

/** The S-Mode page: the four stems of a separated song as waveform rows, with the tempo, grid and lane
    controls above and below them. It holds no audio chain; the S-Mode service's model outlives it.
    Message thread, but for the tempo and colour workers, whose results reach only a living page. */
class SModePage final : public juce::Component, private juce::Timer, private juce::KeyListener
{
public:
    /** Plays, listens and keeps its state through the instance's services. */
    explicit SModePage (const InstanceServices& services);
    ~SModePage() override;

    std::function<void()> onBack;

    /** The colour of a stem row by index modulo 4. Any thread. */
    static juce::Colour stemColour (int index);

    /** Binds the page to the service's model and rebuilds the stem rows; called for every new song. */
    void onStemsReady (SModeService* service);
    void detectBpm();
    void setPlayheadFromX (int x);

    // Tempo.
    void applyBpm (double bpm);
    void tapTempo();
    void toggleDawTempoSync();
    void toggleGridLock();
    void setGridDivision (int division);

    /** Lane height and lane block height for the height left below the ruler and n lanes. */
    struct LaneBlock
    {
        int laneHeight = 0;
        int blockHeight = 0;
    };
    static LaneBlock laneBlockFor (int heightLeft, int laneCount);

    /** Semitones of a locked-grid transposition from the locked tempo to the new one. */
    static int transposeSemitones (double bpm, double lockedBpm);

    /** The tempo of the taps (milliseconds) after adding one at nowMs; 0 while there are too few. */
    static double tempoFromTaps (std::vector<double>& tapTimes, double nowMs);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

    // For tests and the page's later parts.
    double getBpm() const noexcept { return bpm_; }
    bool isGridLocked() const noexcept { return gridLocked_; }
    double getLockedBpm() const noexcept { return lockedBpm_; }
    int getGridDivision() const noexcept { return gridDivision_; }
    double getPlayheadSeconds() const noexcept { return playheadSeconds_; }
    juce::Rectangle<int> getRulerBounds() const noexcept { return rulerBounds_; }
    int getNumStemViews() const noexcept { return stemWaveforms_.size(); }
    StemWaveformComponent* getStemView (int index) const { return stemWaveforms_[index]; }
    int getNumLanes() const noexcept { return lanes_.size(); }
    const std::set<int>& getRemovedStems() const noexcept { return removedStems_; }
    juce::String getBpmLabelText() const { return bpmLabel_.getText(); }
    juce::TextEditor& getBpmEditor() noexcept { return bpmEditor_; }
    juce::TextButton& getGridLockButton() noexcept { return gridLockButton_; }
    juce::TextButton& getTapButton() noexcept { return tapButton_; }
    juce::ToggleButton& getDawSyncToggle() noexcept { return dawSyncToggle_; }
    juce::ComboBox& getGridDivisionBox() noexcept { return gridDivisionBox_; }
    std::uint64_t getHostTempoSubscription() const noexcept { return hostTempoSubscription_; }
    /** Finds a child control by its text, for tests. */
    juce::Component* findControl (const juce::String& text) const;
    /** Remove Channel of a stem row. */
    void removeStemChannel (int stem);

    // Bulk segmentation and note assignment, one undo step each.
    /** Cuts every stem on the beat grid into segments of beatsPerSegment beats. */
    void autoSegment (double beatsPerSegment);
    /** Cuts every stem at its transients on a worker; the button reads "Analyzing..." meanwhile. */
    void autoSegmentTransient();
    /** What a click on the auto-segment button does: the mode its text names. */
    void runAutoSegmentMode();
    /** The right-press mode menu of the auto-segment button, and what its choice (1..4, 0 dismissed) does. */
    juce::PopupMenu buildAutoSegmentMenu() const;
    void autoSegmentMenuChosen (int id);
    /** Cuts the stem (or the linked stems) into grid cells and numbers the audible ones from 36. */
    void gridQuickAssign (int stem, double beatsPerCell);
    /** "All Stems" (1), then a stem per item (10 + index). */
    juce::PopupMenu buildQuickAssignMenu() const;
    /** Scans the chosen stems' segments for level on a worker; applyQuickAssign takes the audible ones. */
    void startQuickAssign (int menuId);
    /** Segments as (stem, segment) pairs; dropped, with a status message, when the scanned stems' cuts changed
        since the scan began. */
    void applyQuickAssign (const std::vector<std::pair<int, int>>& audible, const SegmentCutsGuard& cutsAtScan);
    /** A stem view deleted segment k of stem s: the same index goes on the other linked stems. */
    void deleteSegmentOnLinkedStems (int stem, int segment);
    /** "Clear All": every stem loses its segments. */
    void clearAllSegments();
    // Segment drag-out.
    /** Writes the segment as a 24-bit WAV in the temporary folder on a worker, then drags it out. */
    void dragOutSegment (int stem, int segment);
    /** The same for every selected segment of every stem, in stem and segment order; arguments unused. */
    void dragOutSelectedSegments (int stem, int segment);
    /** Linear fades of fadeMs at both ends (at most half the buffer) while the "Fade" switch is on. */
    static void applyMicroFade (juce::AudioBuffer<float>& buffer, double sampleRate, double fadeMs);
    /** "<stem>_<note name or index>_seg<index>.wav". */
    static juce::String dragFileName (const juce::String& stemName, int midiNote, int segment);
    /** The folder drag files are written to. */
    static juce::File dragFolder();

    // Lane mix drag-out.
    /** The drag area's render: the lanes, tempo and stems copied when the render started. Render thread. */
    std::unique_ptr<juce::AudioBuffer<float>> renderAllLanes (double& sampleRate,
                                                              const std::function<void (float)>& progress) const;
    WaveDragArea& getDragArea() noexcept { return dragArea_; }

    // MIDI learn.
    void showMidiLearnOverlay (int stem, int segment, const juce::String& stemName);
    /** The learned note on the segment, or under LINK ALL on that segment index of every stem. */
    void applyMidiLearn (int stem, int segment, int note);
    SModeMidiLearnOverlay& getMidiLearnOverlay() noexcept { return midiLearnOverlay_; }

    // Page controls and keyboard.
    void cycleVoiceMode();
    void toggleLinkAll();
    void toggleStemLink (int stem);
    void toggleStemFocus (int stem);
    void updateSnapMode();
    bool isLinkAllOn() const noexcept { return linkAll_; }
    int getFocusedStem() const noexcept { return focusedStem_; }
    const std::set<int>& getHeldKeyNotes() const noexcept { return heldKeyNotes_; }
    juce::TextButton& getVoiceModeButton() noexcept { return voiceModeButton_; }
    juce::TextButton& getLinkAllButton() noexcept { return linkAllButton_; }
    juce::ToggleButton& getSnapToggle() noexcept { return snapToggle_; }
    juce::ToggleButton& getFreeformToggle() noexcept { return freeformToggle_; }
    juce::ToggleButton& getFadeToggle() noexcept { return fadeToggle_; }
    juce::ToggleButton& getTipsToggle() noexcept { return tipsToggle_; }
    juce::TextButton& getUndoButton() noexcept { return undoButton_; }
    void updateUndoRedoButtons();
    void performUndo();
    void performRedo();
    /** Shows the text in the status label for 1200 ms. */
    void showStatusMessage (const juce::String& text);
    juce::Label& getStatusLabel() noexcept { return statusLabel_; }
    bool hasStateBinding() const noexcept { return stateBinding_ != nullptr; }
    /** Forgets restored lanes still waiting for their stems (those stems will not come). */
    void discardPendingLanes();
    juce::TextButton& getRedoButton() noexcept { return redoButton_; }
    /** The page's key handling, as its own key listener does it. */
    bool handleKey (const juce::KeyPress& key) { return keyPressed (key, this); }
    bool handleKeyStateChange() { return keyStateChanged (false, this); }
    juce::TextButton& getAutoModeButton() noexcept { return autoModeButton_; }

    // Segment play, segment loop and the stems' transport.
    /** A click on a segment: its note through the note path, else the segment (LINK ALL: every stem's) as buffers. */
    void clickPlaySegment (int stem, int segment);
    /** Whether the note, played now, starts a voice that loops. */
    bool noteLoops (int note) const;
    /** Loops the segment while the segment loop is on for it. */
    void startSegmentLoop (int stem, int segment);
    void stopSegmentLoop();
    /** The loop toggle: the transport wraps and every segment loops while it is on. */
    void onLoopToggled();
    void startTransport (double seconds);
    void stopTransport();
    bool isTransportRunning() const noexcept { return transportRunning_; }
    bool isSegmentLoopActive() const noexcept { return segmentLoopActive_; }
    juce::TextButton& getPlayButton() noexcept { return playButton_; }
    juce::ToggleButton& getLoopToggle() noexcept { return loopToggle_; }
    juce::TextButton& getQuickAssignButton() noexcept { return quickAssignButton_; }

    // Sequencer lanes.
    /** Appends a lane (nothing without a service or with four lanes). */
    void addLane();
    /** The lane's remove button: "Remove lane" undo, then the lane goes. */
    void removeLane (SequencerLaneComponent* lane);
    /** The same for an index, without undo; out of range: nothing. */
    void removeLaneAt (int index);
    /** A lane's change: a playing lane, or all lanes, start again. */
    void onLaneChanged (SequencerLaneComponent* lane);
    void playSequencerLane (int index);
    void playAllLanes();
    void stopAllSequencerPlayback();
    /** Whether the page plays anything itself that does not end by itself: a lane, all lanes, a segment loop,
        a looping click-play or computer-keyboard note, or the transport. Voices that MIDI notes from elsewhere
        started are not the page's. */
    bool isPlaying() const noexcept;
    /** Leaving the page (Back, HOME, hidden, destroyed): releases the note keys held on it and ends what
        isPlaying names. */
    void stopPlayback();
    /** Fills one lane per stem (up to four) when there are none, else shuffles every lane. */
    void smartFill();
    SequencerLaneComponent* getLane (int index) const { return lanes_[index]; }
    int getPlayingLane() const noexcept { return playingLane_; }
    juce::TextButton& getPlayAllButton() noexcept { return playAllButton_; }
    juce::TextButton& getAddLaneButton() noexcept { return addLaneButton_; }
    juce::TextButton& getSmartFillButton() noexcept { return smartFillButton_; }

private:
    static constexpr double minBpm = BPMResult::minTypedBpm, maxBpm = BPMResult::maxTypedBpm;
    static constexpr int maxLanes = 4;

    void timerCallback() override;
    void visibilityChanged() override;
    LanePlayer& lanePlayer();
    /** The page's mirror of the player's run flag and lane. */
    void syncLaneRun();
    void dimStems (int hovered);
    void wireLane (SequencerLaneComponent& lane);
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    bool keyStateChanged (bool isKeyDown, juce::Component* origin) override;

    SModeSegmentModel* model() const;
    void setUpControls();
    void setUpSegmentationControls();
    void setUpPageControls();
    /** The segment's samples with the drag fades, or an empty buffer. */
    std::shared_ptr<juce::AudioBuffer<float>> copySegmentForDrag (int stem, int segment, juce::String& fileName) const;
    void startFileDrag (const juce::StringArray& paths);
    MidiMappingService* midiService() const;
    std::vector<int> linkedTargets (int stem) const;
    /** The status line and log of a worker's result dropped on stems whose cuts changed meanwhile. */
    void reportDroppedResult (const juce::String& action, int stems);
    void repaintStemViews (double bpm);
    void wireStemView (StemWaveformComponent& view);
    bool takesPart (int stem) const;
    /** The tempo of the stem's audio as it was asked for; dropped when that stem holds other audio now. */
    void handleBpmResult (const BPMResult& result, int stem, const juce::AudioBuffer<float>* analysed);
    void applyTempoEntry();
    void stepTempo (double newBpm, bool allowed);
    void subscribeSegmentEvents();
    void unsubscribeAll();

    /** The undo record of the page's own state, and its restore inside the model's undo and redo. */
    juce::var captureState();
    void restoreState (const juce::var& state);
    /** Undo (true) or redo, then the restored tempo applied without recording a step. */
    void stepHistory (bool undo);

    /** Lanes to the count of the records, then each record on its lane; a count that cannot be reached stops. */
    void applyLaneRecords (const juce::Array<juce::var>& records, bool rebuild);
    // Plug-in state binding "smodePage".
    void registerStateBinding();
    void setUpLaneMix();
    void saveLanesToState (juce::ValueTree& tree) const;
    void restoreLanesFromState (const juce::ValueTree& tree);

    /** Lane i's record (void when there is no lane i), and a record applied to lane i. */
    juce::var laneRecord (int index) const;
    void applyLaneRecord (int index, const juce::var& record);

    EventBus* bus_ = nullptr;
    ServiceRegistry* registry_ = nullptr;
    AppState* appState_ = nullptr;
    SModeService* smodeService_ = nullptr;
    juce::Label titleLabel_ { {}, "S-MODE" };
    juce::Label sourceLabel_, bpmLabel_;
    juce::ToggleButton dawSyncToggle_ { "DAW" };
    std::uint64_t hostTempoSubscription_ = 0;
    EventBus* hostTempoBus_ = nullptr; // the bus that holds hostTempoSubscription_
    juce::TextButton homeButton_ { "HOME" };
    juce::TextButton playButton_;
    LoopIconToggle loopToggle_;
    juce::OwnedArray<StemWaveformComponent> stemWaveforms_;
    juce::TextButton autoModeButton_ { "Auto: Beat" };
    juce::ToggleButton snapToggle_ { "Snap" }, freeformToggle_ { "Free" }, fadeToggle_ { "Fade" };
    juce::TextButton quickAssignButton_ { "Quick Assign" }, clearAllButton_ { "Clear All" };
    juce::TextButton undoButton_ { "Undo" }, redoButton_ { "Redo" };
    juce::ToggleButton tipsToggle_ { "Tips" };
    juce::TextButton voiceModeButton_ { "POLY 1SH" }, linkAllButton_ { "LINK ALL" };
    bool linkAll_ = true;
    juce::Label bpmCaptionLabel_ { {}, "BPM:" };
    juce::TextEditor bpmEditor_;
    juce::TextButton roundBpmButton_ { "R" }, halfBpmButton_ { "Half" }, doubleBpmButton_ { "Dbl" },
        gridLockButton_ { "LOCK" }, tapButton_ { "TAP" };
    juce::ComboBox gridDivisionBox_;
    int gridDivision_ = 4;
    bool gridLocked_ = false;
    double bpm_ = 0.0;
    double lockedBpm_ = 0.0;
    juce::Label statusLabel_;
    std::vector<double> tapTimes_;
    juce::OwnedArray<SequencerLaneComponent> lanes_;
    std::unique_ptr<AppState::ScopedBinding> stateBinding_;
    juce::ValueTree pendingLanes_; // a binding restore that came before the stems
    juce::TextButton addLaneButton_ { "+ SEQ" }, smartFillButton_ { "Smart Fill" }, playAllButton_ { "Play All" };
    // What the drag area's render reads, copied by its onRenderStarting; declared first, so it outlives the render.
    LaneSource laneMixSource_;
    std::vector<SequencerLaneState> laneMixLanes_;
    bool laneMixBound_ = false;
    WaveDragArea dragArea_;
    std::uint64_t segmentTriggeredSubscription_ = 0, segmentStoppedSubscription_ = 0;
    bool transportRunning_ = false;
    double playheadSeconds_ = 0.0;
    std::set<int> heldKeyNotes_;
    std::shared_ptr<std::atomic<bool>> allLanesPlaying_;
    int playingLane_ = -1;
    std::unique_ptr<LanePlayer> lanePlayer_; // made on first use; destroyed before the lanes
    bool segmentLoopActive_ = false;
    int loopStem_ = -1, loopSegment_ = -1;
    bool clickLoopPlaying_ = false; // a click or a note key started a looping voice that no stop of the page has ended
    juce::Rectangle<int> rulerBounds_;
    std::uint64_t transportStoppedSubscription_ = 0;
    std::set<int> removedStems_;
    int focusedStem_ = -1;
    juce::TooltipWindow tooltipWindow_ { this, 500 };
    SModeMidiLearnOverlay midiLearnOverlay_ { bus_, registry_ };
    DelayedCalls delayedCalls_; // last: the calls go before anything they touch

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SModePage)
};

} // namespace tx5
