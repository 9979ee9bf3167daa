#pragma once

#include "pages/smode/LaneSlot.h"
#include "pages/smode/SequencerSlotComponent.h"
#include "sequencer/WaveDragArea.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace tx5
{

class ServiceRegistry;

class SModeSegmentModel;

/** One sequencer lane of the S-Mode page: a header of controls above a beat grid with one tile per non-empty
    slot. It owns the lane state and every edit of it; the tiles' gestures come here through the slot edits.
    The page adds, removes and plays lanes. Message thread. */
class SequencerLaneComponent final : public juce::Component
{
public:
    enum class LaneAction
    {
        shuffle = 0,
        mutate = 1,
        slice = 2
    };

    /** Its tiles audition through the "midi.mapping" service of the registry. */
    SequencerLaneComponent (SModeSegmentModel* model, int laneIndex, ServiceRegistry* registry);
    ~SequencerLaneComponent() override;

    std::function<void (int stem)> onStemHover;
    std::function<void()> onChanged;
    std::function<void (int lane)> onRemove, onPlay, onStop;
    std::function<juce::Colour (int stem)> getStemColour;

    /** One toggle per stem, all on, coloured by the function. */
    void setStems (int stemCount, std::function<juce::Colour (int)> colourOf);
    void setStemEnabled (int stem, bool enabled);
    bool isStemEnabled (int stem) const;
    void setBpm (double bpm);
    /** Marks the tile of that slot as playing (-1: none). */
    void setSlotHighlight (int slot, float progress);
    int getHighlightedSlot() const noexcept { return highlightSlot_; }

    std::vector<SegmentRef> collectSegments() const;
    void runAction();
    void shuffle();
    void mutate();
    /** Slice with the given seed; the action button seeds it from the clock. */
    void slice (std::uint32_t seed);
    void clear();
    void toggleMute();
    /** The action menu's choice: 1 Shuffle, 2 Mutate, 3 Slice; anything else changes nothing. */
    void actionMenuChosen (int id);
    LaneAction getActionMode() const noexcept { return actionMode_; }

    // Slot edits of the tiles.
    void setSlot (int index, const LaneSlot& slot);
    void copySlot (const LaneSlot& slot);
    void moveSlot (int index, int cell);
    void resizeSlot (int index, int first, int span);
    void setSlotSpeed (int index, float factor, int currentSpan);

    /** One tile per non-empty slot, in slot order, wired to the slot edits; then lays out and reports. */
    void buildSlotComponents();
    int getNumSlotComponents() const noexcept { return slotComponents_.size(); }
    SequencerSlotComponent* getSlotComponent (int i) const noexcept { return slotComponents_[i]; }
    /** The tile that shows slot `index`, or null. */
    SequencerSlotComponent* tileForSlot (int index) const noexcept;

    juce::var toVar() const { return state_.toVar(); }
    void fromVar (const juce::var& v);

    const SequencerLaneState& getState() const noexcept { return state_; }
    int getLaneIndex() const noexcept { return laneIndex_; }
    void setLaneIndex (int index) { laneIndex_ = index; repaint(); }
    float getPlayheadPosition() const noexcept { return playheadPosition_; }
    void setPlayheadPosition (float position);
    juce::Rectangle<int> getSlotArea() const noexcept { return slotArea_; }
    /** A slot's tile in lane pixels, by the cell rule. */
    juce::Rectangle<int> slotBounds (const LaneSlot& slot) const;

    WaveDragArea& getDragArea() noexcept { return dragArea_; }
    juce::TextButton& getActionButton() noexcept { return actionButton_; }
    juce::TextButton& getMuteButton() noexcept { return muteButton_; }
    juce::TextButton& getClearButton() noexcept { return clearButton_; }
    juce::TextButton& getPlayButton() noexcept { return playButton_; }
    juce::TextButton& getStopButton() noexcept { return stopButton_; }
    juce::TextButton& getRemoveButton() noexcept { return removeButton_; }
    juce::ComboBox& getPatternBox() noexcept { return patternBox_; }
    juce::ComboBox& getBarsBox() noexcept { return barsBox_; }
    juce::ComboBox& getSubdivisionBox() noexcept { return subdivisionBox_; }

    /** The toggle letter of a stem name: V, B, D, M or its first character upper-cased. */
    static juce::String stemLetter (const juce::String& name);

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

private:
    ServiceRegistry* const registry_;

    struct StemToggle
    {
        bool enabled = true;
        juce::Colour colour;
    };

    void pushUndo (const juce::String& label);
    /** After a structural change: lay out, repaint, report. */
    void rebuilt();
    /** Applies what a slot edit did; slot `index`'s tile then holds the lane's record of that slot. */
    void applyEdit (SequencerLaneState::Edit edit, int index);
    void menuChanged (juce::ComboBox& box);
    std::vector<bool> stemFlags() const;
    int cellCount() const noexcept;
    float pixelsPerCell() const noexcept;
    double modelSampleRate() const noexcept;

    SModeSegmentModel* model_ = nullptr;
    int laneIndex_ = 0;
    std::vector<StemToggle> stemToggles_;
    SequencerLaneState state_;
    juce::OwnedArray<SequencerSlotComponent> slotComponents_;
    LaneAction actionMode_ = LaneAction::shuffle;
    juce::TextButton actionButton_ { "SHUFFLE" }, clearButton_ { "CLEAR" }, playButton_, stopButton_,
        muteButton_ { "M" }, removeButton_ { "X" };
    WaveDragArea dragArea_;
    juce::ComboBox patternBox_, barsBox_, subdivisionBox_;
    juce::Rectangle<int> slotArea_;
    float playheadPosition_ = -1.0f;
    int highlightSlot_ = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequencerLaneComponent)
};

} // namespace tx5
