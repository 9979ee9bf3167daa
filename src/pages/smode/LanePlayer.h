#pragma once

#include "pages/smode/LaneRender.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace tx5
{

class MidiMappingService;

/** Plays one lane's schedule step by step, or a mix of all lanes re-triggered every loop, through the MIDI
    mapping service's direct playback. Message thread: steps and playhead updates run from
    Timer::callAfterDelay, each holding the run flag of its start and only a weak reference to the player's
    callbacks, so a stopped or destroyed player is never called back. */
class LanePlayer
{
public:
    static constexpr int tickMs = 30;

    struct Callbacks
    {
        std::function<int()> laneCount;
        std::function<double()> bpm;                                // the page tempo now
        std::function<void (int lane, int slot, float progress)> highlight; // slot -1: none
        std::function<void (int lane, float position)> playhead;            // lane -1: every lane; -1: hidden
    };

    explicit LanePlayer (Callbacks callbacks);
    ~LanePlayer();

    /** Replaces any playback; an empty schedule plays nothing. */
    void playLane (int laneIndex, std::vector<SlotPlay> schedule, double sampleRate, int laneCells);
    void playMix (std::shared_ptr<const juce::AudioBuffer<float>> mix, double sampleRate, int loopMs);
    /** Drops the run flag; playing voices are the caller's to stop. */
    void stop();

    bool isRunning() const noexcept { return run_ != nullptr && run_->load(); }
    /** -1 none, -2 all lanes, else the playing lane. */
    int getPlayingLane() const noexcept { return isRunning() ? playingLane_ : -1; }

    static MidiMappingService* midiService();

private:
    using Flag = std::shared_ptr<std::atomic<bool>>;
    struct LaneRun;
    struct MixRun;
    Flag restart (int playingLane);
    static void laneStep (std::shared_ptr<LaneRun> run, size_t k);
    static void lanePlayhead (std::shared_ptr<LaneRun> run, int slot, int duration, double start, int cell, int cells);
    static void mixTick (std::shared_ptr<MixRun> run);

    std::shared_ptr<Callbacks> callbacks_;
    Flag run_;
    int playingLane_ = -1;
};

} // namespace tx5
