#pragma once

#include "pages/smode/LaneSlot.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tx5
{

class SModeSegmentModel;

/** What lane rendering reads of the S-Mode document, copied on the message thread so that a render thread
    never touches the model. The stems' audio is shared, never changed in place. */
struct LaneSource
{
    struct Stem
    {
        std::shared_ptr<const juce::AudioBuffer<float>> audio; // null: no audio
        std::vector<std::pair<std::int64_t, std::int64_t>> segments;
    };
    std::vector<Stem> stems;
    double sampleRate = 44100.0; // positive
    double bpm = 120.0;          // positive

    /** The model's stems and rate with the page tempo; a rate or tempo that is not positive is 44100 or 120. */
    static LaneSource fromModel (const SModeSegmentModel& model, double pageBpm);

    double cellSamples (int cellsPerBeat = 1) const noexcept
    {
        return SequencerLaneState::cellSamples (bpm, sampleRate, cellsPerBeat);
    }
    double cellMs (int cellsPerBeat = 1) const noexcept { return SequencerLaneState::cellMs (bpm, cellsPerBeat); }
};

/** One item of a lane's schedule; slotIndex -1 and no buffer for a rest. */
struct SlotPlay
{
    int slotIndex = -1;
    int gridCell = 0;
    std::shared_ptr<const juce::AudioBuffer<float>> buffer;
    double durationMs = 0.0; // its cells' exact time, so the steps of a cycle add up to its cells
};

/** The lane renders: pure functions of a LaneSource, any thread. */
struct LaneRender
{
    /** The part of a slot's segment it uses, in stem samples; length < 1 when it uses nothing. */
    struct UsedPart
    {
        const juce::AudioBuffer<float>* audio = nullptr;
        std::int64_t start = 0, length = 0;
    };
    static UsedPart usedPart (const LaneSource& source, const LaneSlot& slot);

    /** The slot's sound over its span (of cells of a beat's cellsPerBeat-th part): trimmed, stretched by its speed,
        reversed, pitched and at its velocity. Null for a rest or a slot whose stem, segment or span gives nothing. */
    static std::shared_ptr<juce::AudioBuffer<float>> renderSlot (const LaneSource& source, const LaneSlot& slot,
                                                                 int cellsPerBeat = 1);

    /** The lane's slots that start inside the lane, by cell, with rests for the gaps; the cycle ends with the
        last slot. Empty when nothing renders. */
    static std::vector<SlotPlay> buildSchedule (const LaneSource& source, const SequencerLaneState& lane);

    /** What a mix of lanes applies. Slots are trimmed and at their velocity in every mix; reverse and pitch
        never apply. */
    struct MixRules
    {
        bool stretch = false;        // a slot fills its span at its speed; else it is cut to its span
        bool mutedLanesShape = true; // muted lanes still count for the length and the channels
        bool honourMute = true;      // muted lanes add nothing
    };
    /** The lanes in one buffer of the longest counted lane's beats (beats is set to them), with the channel count
        of the last counted lane's first stem; each lane's slots at its own cells. Progress after every non-empty
        slot of the lanes that add. Null when no counted lane has cells. */
    static std::unique_ptr<juce::AudioBuffer<float>> mixLanes (const LaneSource& source,
                                                               const std::vector<SequencerLaneState>& lanes,
                                                               const MixRules& rules, int& beats,
                                                               const std::function<void (double)>& progress);

    /** Play All: every unmuted lane, stretched, as long as the longest lane, muted ones included. */
    static std::unique_ptr<juce::AudioBuffer<float>> renderMix (const LaneSource& source,
                                                                const std::vector<SequencerLaneState>& lanes, int& beats);

    /** The mix drag-out: every unmuted lane cut to its spans over the longest unmuted lane; speed does not apply. */
    static std::unique_ptr<juce::AudioBuffer<float>> renderLaneMix (const LaneSource& source,
                                                                    const std::vector<SequencerLaneState>& lanes,
                                                                    const std::function<void (double)>& progress);

    /** The lane as a drag-out: its slots trimmed, cut to their span and at their velocity at their cells over
        exactly numBars x 4 beats; speed, reverse, pitch and mute do not apply. Null when the lane has no length. */
    static std::unique_ptr<juce::AudioBuffer<float>> renderLane (const LaneSource& source, const SequencerLaneState& lane,
                                                                 const std::function<void (double)>& progress);

    /** n samples from the used part: copied (the rest silent) at about speed 1, else linearly stretched. */
    static void addUsedPart (const UsedPart& part, float speed, juce::AudioBuffer<float>& dest, int destStart,
                             int n, float gain);
};

} // namespace tx5
