#pragma once

#include "core/AppState.h"
#include "pages/smode/LoopIconToggle.h"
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
struct BPMResult;

/** The S-Mode page: the four stems of a separated song as waveform rows, with the tempo, grid and lane
    controls above and below them. It holds no audio chain; the S-Mode service's model outlives it.
    Message thread, but for the tempo and colour workers, whose results reach only a living page. */
class SModePage final : public juce::Component, private juce::Timer, private juce::KeyListener
{
public:
    explicit SModePage (EventBus* bus);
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

private:
    void timerCallback() override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    bool keyStateChanged (bool isKeyDown, juce::Component* origin) override;

    SModeSegmentModel* model() const;
    void setUpControls();
    void wireStemView (StemWaveformComponent& view);
    bool takesPart (int stem) const;
    void handleBpmResult (const BPMResult& result);
    void applyTempoEntry();
    void stepTempo (double newBpm, bool allowed);
    void subscribeSegmentEvents();
    void unsubscribeAll();

    // Operations other parts of the page fill; they do nothing yet.
    juce::var captureState() { return {}; }
    void restoreState (const juce::var&) {}
    void updateUndoRedoButtons() {}
    void performUndo() {}
    void performRedo() {}
    void toggleStemLink (int) {}
    void toggleStemFocus (int) {}
    void deleteSegmentOnLinkedStems (int, int) {}
    void clickPlaySegment (int, int) {}
    void startSegmentLoop (int, int) {}
    void stopSegmentLoop() {}
    void dragOutSegment (int, int) {}
    void dragOutSelectedSegments (int, int) {}
    void gridQuickAssign (int, double) {}
    void showMidiLearnOverlay (int, int, const juce::String&) {}
    void addLane() {}
    void stopTransport() {}

    EventBus* bus_ = nullptr;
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
    juce::OwnedArray<juce::Component> lanes_; // the sequencer lanes, added by addLane
    std::unique_ptr<AppState::ScopedBinding> stateBinding_;
    juce::TextButton addLaneButton_ { "+ SEQ" }, smartFillButton_ { "Smart Fill" }, playAllButton_ { "Play All" };
    WaveDragArea dragArea_;
    std::uint64_t segmentTriggeredSubscription_ = 0, segmentStoppedSubscription_ = 0;
    bool transportRunning_ = false;
    double playheadSeconds_ = 0.0;
    std::set<int> heldKeyNotes_;
    std::shared_ptr<std::atomic<bool>> allLanesPlaying_;
    int playingLane_ = -1;
    bool segmentLoopActive_ = false;
    int loopStem_ = -1, loopSegment_ = -1;
    juce::Rectangle<int> rulerBounds_;
    std::uint64_t transportStoppedSubscription_ = 0;
    std::set<int> removedStems_;
    int focusedStem_ = -1;
    juce::TooltipWindow tooltipWindow_ { this, 500 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SModePage)
};

} // namespace tx5
