#pragma once

#include "pages/smode/LaneRender.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace tx5
{

class ServiceRegistry;

class MidiMappingService;

/** Plays one lane's schedule step by step, or a mix of all lanes re-triggered every loop, through the MIDI
    mapping service's direct playback. Message thread: steps and playhead updates are delayed calls the player
    owns, each holding the run flag of its start; a stopped run's next call only hides its playhead, and
    destroying the player cancels every call still waiting. */
class LanePlayer
{
public:
    static constexpr int tickMs = 30;

    /** When each step of a lane's schedule starts, in milliseconds from its cycle's start, and the cycle's
        length (it ends with the last step). A lane's steps aim at these times, so a timer's lateness is made
        up at the next step instead of adding up over a cycle. */
    struct Timeline
    {
        std::vector<double> startMs;
        double cycleMs = 0.0;

        static Timeline of (const std::vector<SlotPlay>& schedule);
    };

    struct Callbacks
    {
        std::function<int()> laneCount;
        std::function<double()> bpm;                                // the page tempo now
        std::function<void (int lane, int slot, float progress)> highlight; // slot -1: none
        std::function<void (int lane, float position)> playhead;            // lane -1: every lane; -1: hidden
    };

    /** The time the player aims by and its delayed calls; tests give a clock of their own. Calls left waiting
        when the player goes must never run. */
    struct Clock
    {
        virtual ~Clock() = default;
        virtual double nowMs() = 0;
        virtual void callAfter (int delayMs, std::function<void()> call) = 0;
    };

    /** Plays through the "midi.mapping" service of the registry, by the message loop's clock and timers unless
        a clock is given. */
    LanePlayer (Callbacks callbacks, ServiceRegistry* registry, std::unique_ptr<Clock> clock = nullptr);
    ~LanePlayer();

    /** Replaces any playback; an empty schedule plays nothing. The lane's cells are a beat's cellsPerBeat-th part. */
    void playLane (int laneIndex, std::vector<SlotPlay> schedule, double sampleRate, int laneCells,
                   int cellsPerBeat = 1);
    /** Plays the mix and starts it again at each multiple of its length in samples at the rate. */
    void playMix (std::shared_ptr<const juce::AudioBuffer<float>> mix, double sampleRate);
    /** Drops the run flag; playing voices are the caller's to stop. */
    void stop();

    bool isRunning() const noexcept { return run_ != nullptr && run_->load(); }
    /** The run flag of the present playback; null after stop. */
    std::shared_ptr<std::atomic<bool>> runFlag() const noexcept { return run_; }
    /** -1 none, -2 all lanes, else the playing lane. */
    int getPlayingLane() const noexcept { return isRunning() ? playingLane_ : -1; }

    MidiMappingService* midiService() const;

private:
    using Flag = std::shared_ptr<std::atomic<bool>>;
    struct LaneRun;
    struct MixRun;
    Flag restart (int playingLane);
    /** Step k, due at `due` (message-loop milliseconds); a call that comes early waits for the rest. */
    void laneStep (std::shared_ptr<LaneRun> run, size_t k, double due);
    void lanePlayhead (std::shared_ptr<LaneRun> run, int slot, double duration, double start, int cell, int cells);
    /** A playhead update, or the restart when it is due; a call that comes early for the restart waits. */
    void mixTick (std::shared_ptr<MixRun> run);
    void nextMixTick (std::shared_ptr<MixRun> run);

    Callbacks callbacks_;
    ServiceRegistry* const registry_;
    Flag run_;
    int playingLane_ = -1;
    std::unique_ptr<Clock> clock_; // last: its calls go before anything they read
};

} // namespace tx5
