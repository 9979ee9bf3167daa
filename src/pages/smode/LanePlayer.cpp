#include "pages/smode/LanePlayer.h"

#include "core/DelayedCalls.h"
#include "core/ServiceRegistry.h"
#include "core/midi/MidiMappingService.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>

namespace tx5
{

struct LanePlayer::LaneRun
{
    Flag running;
    int lane = 0;
    std::vector<SlotPlay> schedule;
    Timeline timeline;
    double cycleStart = 0.0; // when the present cycle began, in message-loop milliseconds
    double sampleRate = 44100.0;
    int laneCells = 0;
    int cellsPerBeat = 1;
};

struct LanePlayer::MixRun
{
    Flag running;
    std::shared_ptr<const juce::AudioBuffer<float>> mix;
    double sampleRate = 44100.0;
    double loopMs = 0.0;  // the mix's exact length
    double origin = 0.0;  // loop n starts at origin + n x loopMs, in the clock's milliseconds
    std::int64_t loop = 0; // the loop playing now

    double loopStart (std::int64_t n) const { return origin + (double) n * loopMs; }
};

namespace
{

/** The message loop's clock and timers. */
class MessageLoopClock final : public LanePlayer::Clock
{
public:
    double nowMs() override { return juce::Time::getMillisecondCounterHiRes(); }
    void callAfter (int delayMs, std::function<void()> call) override { calls_.callAfter (delayMs, std::move (call)); }

private:
    DelayedCalls calls_;
};

} // namespace

LanePlayer::Timeline LanePlayer::Timeline::of (const std::vector<SlotPlay>& schedule)
{
    Timeline t;
    for (const auto& item : schedule)
    {
        t.startMs.push_back (t.cycleMs);
        t.cycleMs += std::max (0.0, item.durationMs);
    }
    return t;
}

LanePlayer::LanePlayer (Callbacks callbacks, ServiceRegistry* registry, std::unique_ptr<Clock> clock)
    : callbacks_ (std::move (callbacks)), registry_ (registry),
      clock_ (clock != nullptr ? std::move (clock) : std::make_unique<MessageLoopClock>())
{
}

LanePlayer::~LanePlayer()
{
    stop();
}

MidiMappingService* LanePlayer::midiService() const
{
    return registry_ != nullptr ? registry_->getAs<MidiMappingService> ("midi.mapping") : nullptr;
}

LanePlayer::Flag LanePlayer::restart (int playingLane)
{
    stop();
    run_ = std::make_shared<std::atomic<bool>> (true);
    playingLane_ = playingLane;
    return run_;
}

void LanePlayer::stop()
{
    if (run_ != nullptr)
        run_->store (false);
    run_ = nullptr;
    playingLane_ = -1;
}

void LanePlayer::playLane (int laneIndex, std::vector<SlotPlay> schedule, double sampleRate, int laneCells,
                           int cellsPerBeat)
{
    auto flag = restart (laneIndex);
    if (schedule.empty())
        return;
    auto run = std::make_shared<LaneRun>();
    run->running = std::move (flag);
    run->lane = laneIndex;
    run->schedule = std::move (schedule);
    run->sampleRate = sampleRate;
    run->laneCells = laneCells;
    run->cellsPerBeat = std::max (1, cellsPerBeat);
    run->timeline = Timeline::of (run->schedule);
    run->cycleStart = clock_->nowMs();
    const double due = run->cycleStart;
    laneStep (std::move (run), 0, due);
}

void LanePlayer::laneStep (std::shared_ptr<LaneRun> run, size_t k, double due)
{
    if (! run->running->load() || k >= run->schedule.size() || run->lane >= callbacks_.laneCount())
        return;
    // JUCE's timer thread may end a delay early by the time since it last woke.
    if (const double early = due - clock_->nowMs(); early >= 1.0)
    {
        clock_->callAfter ((int) std::ceil (early), [this, run, k, due] { laneStep (run, k, due); });
        return;
    }
    auto* midi = midiService();
    if (midi == nullptr)
        return;
    const auto& item = run->schedule[k];
    // Held up past its whole step (a stalled message loop): the cycle goes on from here rather than
    // rushing through the steps it missed.
    if (const double late = clock_->nowMs() - due; late >= item.durationMs)
    {
        run->cycleStart += late;
        due += late;
    }
    const double bpm = callbacks_.bpm() > 0.0 ? callbacks_.bpm() : 120.0;
    const int cells = std::max (1, (int) std::lround (item.durationMs * bpm * run->cellsPerBeat / 60000.0));
    midi->stopAllVoices();
    int highlight = -1;
    if (item.slotIndex >= 0 && item.buffer != nullptr)
    {
        midi->playBufferDirect (item.buffer, run->sampleRate, 1.0f, false);
        highlight = item.slotIndex;
    }
    callbacks_.highlight (run->lane, highlight, 0.0f);
    lanePlayhead (run, item.slotIndex, item.durationMs, due, item.gridCell, cells);

    // The next step aims at its own time in the cycle, whatever this one's lateness.
    size_t next = k + 1;
    if (next >= run->schedule.size())
    {
        next = 0;
        run->cycleStart += run->timeline.cycleMs;
    }
    const double nextDue = run->cycleStart + run->timeline.startMs[next];
    clock_->callAfter ((int) std::lround (std::max (0.0, nextDue - clock_->nowMs())), [this, run, next, nextDue]
                      {
                          if (run->running->load())
                              laneStep (run, next, nextDue);
                      });
}

void LanePlayer::lanePlayhead (std::shared_ptr<LaneRun> run, int slot, double duration, double start, int cell, int cells)
{
    const bool laneValid = run->lane < callbacks_.laneCount();
    if (! run->running->load())
    {
        if (laneValid)
            callbacks_.playhead (run->lane, -1.0f);
        return;
    }
    if (! laneValid)
        return;
    const double elapsed = clock_->nowMs() - start;
    const float progress = duration > 0.0 ? (float) juce::jlimit (0.0, 1.0, elapsed / duration) : 1.0f;
    if (slot >= 0)
        callbacks_.highlight (run->lane, slot, progress);
    if (run->laneCells > 0)
        callbacks_.playhead (run->lane, (float) ((cell + cells * progress) / run->laneCells));
    if (elapsed < duration)
        clock_->callAfter (tickMs, [this, run, slot, duration, start, cell, cells]
                          { lanePlayhead (run, slot, duration, start, cell, cells); });
}

void LanePlayer::playMix (std::shared_ptr<const juce::AudioBuffer<float>> mix, double sampleRate)
{
    auto flag = restart (-2);
    auto* midi = midiService();
    if (mix == nullptr || midi == nullptr)
        return;
    midi->playBufferDirect (mix, sampleRate, 1.0f, false);
    auto run = std::make_shared<MixRun>();
    run->running = std::move (flag);
    run->sampleRate = sampleRate;
    run->loopMs = sampleRate > 0.0 ? mix->getNumSamples() * 1000.0 / sampleRate : 0.0;
    run->mix = std::move (mix);
    run->origin = clock_->nowMs();
    nextMixTick (std::move (run));
}

void LanePlayer::mixTick (std::shared_ptr<MixRun> run)
{
    if (! run->running->load())
    {
        callbacks_.playhead (-1, -1.0f);
        return;
    }
    const double now = clock_->nowMs();
    const double due = run->loopStart (run->loop + 1);
    // Less than a millisecond early counts as on time: no delay can aim closer.
    if (run->loopMs > 0.0 && now > due - 1.0)
    {
        // Held up past a whole loop (a stalled message loop): the loops go on from here rather than
        // restarting for every one they missed.
        if (const double late = now - due; late >= run->loopMs)
            run->origin += late;
        ++run->loop;
        if (auto* midi = midiService())
        {
            midi->stopAllVoices();
            midi->playBufferDirect (run->mix, run->sampleRate, 1.0f, false);
        }
    }
    const double elapsed = now - run->loopStart (run->loop);
    const float progress = run->loopMs > 0.0 ? (float) juce::jlimit (0.0, 1.0, elapsed / run->loopMs) : 1.0f;
    callbacks_.playhead (-1, progress);
    nextMixTick (std::move (run));
}

void LanePlayer::nextMixTick (std::shared_ptr<MixRun> run)
{
    // Every tick while the loop plays, and one aimed at its end, whatever the lateness of the ticks before.
    int delay = tickMs;
    if (run->loopMs > 0.0)
        delay = juce::jlimit (0, tickMs, (int) std::ceil (run->loopStart (run->loop + 1) - clock_->nowMs()));
    clock_->callAfter (delay, [this, run] { mixTick (run); });
}

} // namespace tx5
