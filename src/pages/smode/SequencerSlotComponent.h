#pragma once

#include "core/DelayedCalls.h"
#include "pages/smode/LaneSlot.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tx5
{

class ServiceRegistry;

class SModeSegmentModel;

/** One non-empty slot of a sequencer lane as a tile over its cells. It keeps a copy of the slot, changes that
    copy for the gestures it shows at once (trim, stretch, pitch, menu edits) and reports every edit to its lane
    through the callbacks; the lane decides and hands the tile back what it kept. Message thread. */
class SequencerSlotComponent final : public juce::Component,
                                     public juce::TooltipClient
{
public:
    enum class SlotDragMode
    {
        none = 0,
        trimStart = 1,
        trimEnd = 2,
        stretchLeft = 3,
        stretchRight = 4,
        move = 5,
        pitch = 6,
        copy = 7
    };

    // Slot menu ids.
    static constexpr int reverseId = 1, pitchUpId = 10, pitchDownId = 11, pitchUp3Id = 12, pitchDown3Id = 13,
                         resetPitchId = 14, firstSpanId = 20, lastSpanId = 23, firstVelocityId = 30,
                         lastVelocityId = 33, resetTrimId = 38, clearId = 40, firstSpeedId = 50, lastSpeedId = 57;

    /** Auditions through the "midi.mapping" service of the registry. */
    explicit SequencerSlotComponent (ServiceRegistry* registry);
    ~SequencerSlotComponent() override;

    std::function<void (int slot, const LaneSlot&)> onSlotChanged;
    std::function<void (int slot, int firstCell)> onSlotMoved;
    std::function<void (int slot, int firstCell, int span)> onSlotResized;
    std::function<void (int slot, float factor, int currentSpan)> onSpeedChosen;
    std::function<void (int slot, const LaneSlot&)> onSlotCopied; // slot is -1

    /** Copies the record and keeps the model (not owned) and the colour. */
    void setSlot (const LaneSlot& slot, SModeSegmentModel* model, juce::Colour colour);
    /** The record as the lane now holds it, without a report. */
    void takeRecord (const LaneSlot& slot);
    void notifySlotChanged();

    // Written by the lane.
    void setSlotIndex (int index) noexcept { slotIndex_ = index; }
    void setCellLayout (float cellWidth, int totalCells) noexcept;
    void setSampleRate (double rate) noexcept { sampleRate_ = rate > 0.0 ? rate : 44100.0; }
    void setPlaying (bool playing, float progress);

    int getSlotIndex() const noexcept { return slotIndex_; }
    const LaneSlot& getRecord() const noexcept { return slot_; }
    juce::Colour getColour() const noexcept { return colour_; }
    SlotDragMode getDragMode() const noexcept { return mode_; }
    bool isPlaying() const noexcept { return playing_; }
    float getProgress() const noexcept { return progress_; }
    /** The peak outline of the used part, rebuilt when out of date. */
    const juce::Path& getOutline();

    /** -1 in the left edge zone, 1 in the right one, 0 elsewhere or when the tile is too narrow for zones. */
    int edgeZoneAt (int x) const noexcept;
    juce::String tooltipAt (juce::Point<int> local) const;

    juce::PopupMenu buildMenu() const;
    /** The slot menu's choice; 0 (dismissed) and unknown ids do nothing. */
    void menuChosen (int id);
    /** Plays the used part at the slot's speed, reverse and velocity through the MIDI mapping service. */
    void audition();

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    juce::String getTooltip() override;

private:
    ServiceRegistry* const registry_;

    void rebuildWaveformPath();
    void changedByMenu();
    /** Calls a copy of the callback with copies of the arguments, so a lane that deletes this tile meanwhile
        (a rebuild of its tiles) leaves the call intact; nothing of the tile may be used after it. */
    template <typename Callback, typename... Args>
    static void call (const Callback& callback, Args... args)
    {
        if (auto copy = callback)
            copy (args...);
    }

    int slotIndex_ = -1;
    bool playing_ = false;
    float progress_ = 0.0f;
    LaneSlot slot_;
    SModeSegmentModel* model_ = nullptr;
    juce::Colour colour_ { 0xff808080 };
    juce::Path outline_;
    bool outlineValid_ = false;
    double sampleRate_ = 44100.0;

    SlotDragMode mode_ = SlotDragMode::none;
    juce::Point<float> pressScreen_;
    int cells0_ = 0, span0_ = 1;
    float pitch0_ = 0.0f, trimStart0_ = 0.0f, trimEnd0_ = 1.0f, speed0_ = 1.0f;
    bool edgeDrag_ = false;

    float cellWidth_ = 20.0f;
    int totalCells_ = 16;
    DelayedCalls delayedCalls_; // last: the calls go before anything they touch

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequencerSlotComponent)
};

} // namespace tx5
