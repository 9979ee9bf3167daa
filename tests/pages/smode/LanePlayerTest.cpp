#include "pages/smode/LanePlayer.h"

#include "core/EventBus.h"
#include "core/ServiceLocator.h"
#include "core/ServiceRegistry.h"
#include "core/midi/MidiMappingService.h"
#include "pages/smode/SModePageTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <map>

namespace tx5
{
namespace
{

// 6000 BPM: a cell lasts 10 ms, so a cycle takes a few ticks of the message loop.
constexpr double fastBpm = 6000.0;
constexpr int blockSize = 256;

std::shared_ptr<const juce::AudioBuffer<float>> constantBuffer (float value, int samples)
{
    auto b = std::make_shared<juce::AudioBuffer<float>> (1, samples);
    for (int i = 0; i < samples; ++i)
        b->setSample (0, i, value);
    return b;
}

/** Time that moves only as the test runs the calls that are due, in due order, each late by the next of the
    lateness values in turn, as a loaded machine's timers fire. */
struct VirtualTime
{
    double now = 1000.0;
    std::vector<double> lateness { 0.0 };
    size_t callsRun = 0;
    std::multimap<double, std::function<void()>> pending; // by due time

    void runUntil (const std::function<bool()>& done)
    {
        for (int guard = 0; guard < 100000 && ! done() && ! pending.empty(); ++guard)
        {
            const auto first = pending.begin();
            const double due = first->first;
            auto call = std::move (first->second);
            pending.erase (first);
            now = std::max (now, due + lateness[callsRun++ % lateness.size()]);
            call();
        }
    }
};

class VirtualClock final : public LanePlayer::Clock
{
public:
    explicit VirtualClock (VirtualTime& time) : time_ (time) {}
    double nowMs() override { return time_.now; }
    void callAfter (int delayMs, std::function<void()> call) override
    {
        time_.pending.emplace (time_.now + std::max (0, delayMs), std::move (call));
    }

private:
    VirtualTime& time_;
};

/** What one step left playing in the real service, read after rendering a block by hand. */
struct Heard
{
    int lane, slot;
    const juce::AudioBuffer<float>* buffer; // null: no voice
    bool looping;
    double rate;
};

class LanePlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto service = std::make_unique<MidiMappingService> (&bus);
        midi = service.get();
        registry.registerService ("midi.mapping", std::move (service));
        registry.initialiseAll();
        midi->prepareToPlay (blockSize, 44100.0);
        ServiceLocator::initialise (&registry, &bus);
    }

    void TearDown() override
    {
        player.reset();
        virtualTime.pending.clear(); // calls of a gone player never run
        test::pumpMessages (20);
        ServiceLocator::shutdown();
        registry.shutdownAll();
    }

    void makePlayer()
    {
        LanePlayer::Callbacks c;
        c.laneCount = [this] { return laneCount; };
        c.bpm = [] { return fastBpm; };
        c.highlight = [this] (int lane, int slot, float progress)
        {
            ++calls;
            // A step starts with progress 0; its first playhead update may repeat that, so a step is a change.
            if (progress == 0.0f && (heard.empty() || heard.back().slot != slot))
            {
                stepTimes.push_back (clockNow()); // before the render, which takes its time
                heard.push_back (hear (lane, slot));
                if (afterStep)
                    afterStep (heard.size() - 1);
            }
        };
        c.playhead = [this] (int lane, float position)
        {
            ++calls;
            // The mix's fraction falls back: it started again.
            if (lane == -1 && position >= 0.0f && ! playheads.empty() && position < playheads.back().second)
                restarts.push_back ({ clockNow(), position });
            playheads.emplace_back (lane, position);
        };
        player = std::make_unique<LanePlayer> (std::move (c), &registry,
                                               useVirtualTime ? std::make_unique<VirtualClock> (virtualTime) : nullptr);
    }

    double clockNow() const { return useVirtualTime ? virtualTime.now : juce::Time::getMillisecondCounterHiRes(); }

    Heard hear (int lane, int slot)
    {
        juce::AudioBuffer<float> out (2, blockSize);
        out.clear();
        midi->getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, blockSize));
        for (int v = 0; v < VoiceEngine::numVoices; ++v)
            if (const auto& voice = midi->getVoiceEngine().getVoice (v); voice.active)
                return { lane, slot, voice.buffer.get(), voice.looping, voice.rate };
        return { lane, slot, nullptr, false, 0.0 };
    }

    EventBus bus;
    ServiceRegistry registry;
    MidiMappingService* midi = nullptr;
    std::unique_ptr<LanePlayer> player;
    int laneCount = 2;
    int calls = 0;
    std::vector<Heard> heard;
    std::vector<double> stepTimes; // when each step in heard began, in milliseconds
    std::function<void (size_t step)> afterStep;
    std::vector<std::pair<int, float>> playheads;
    struct Restart
    {
        double timeMs;  // when the player's call noticed it was due
        float position; // the fraction of the new loop shown then
    };
    std::vector<Restart> restarts;
    bool useVirtualTime = false;
    VirtualTime virtualTime;
};

TEST_F (LanePlayerTest, LaneLoopsItsScheduleWithRestsThroughDirectPlayback)
{
    makePlayer();
    const auto a = constantBuffer (0.5f, 4000), b = constantBuffer (0.25f, 4000);
    // A rest of one cell, slot 3 over two cells, slot 0 over one.
    std::vector<SlotPlay> schedule { { -1, 0, nullptr, 10 }, { 3, 1, a, 20 }, { 0, 3, b, 10 } };
    player->playLane (1, schedule, 1000.0, 8);
    EXPECT_EQ (player->getPlayingLane(), 1);

    ASSERT_TRUE (test::pumpUntil ([this] { return heard.size() >= 7; }));
    const int expectedSlots[] = { -1, 3, 0, -1, 3, 0, -1 }; // it loops back to the rest
    for (size_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ (heard[i].lane, 1);
        EXPECT_EQ (heard[i].slot, expectedSlots[i]) << i;
        const auto* expected = expectedSlots[i] == 3 ? a.get() : expectedSlots[i] == 0 ? b.get() : nullptr;
        EXPECT_EQ (heard[i].buffer, expected) << i << ": every step stops the voice before";
        if (expected != nullptr)
        {
            EXPECT_FALSE (heard[i].looping);
            EXPECT_NEAR (heard[i].rate, 1000.0 / 44100.0, 1.0e-9);
        }
    }
    // The playhead moves over the cells the schedule covers, as a fraction of the lane's 8 cells.
    for (const auto& [lane, position] : playheads)
    {
        EXPECT_EQ (lane, 1);
        EXPECT_GE (position, 0.0f);
        EXPECT_LE (position, 4.0f / 8.0f);
    }

    player->stop();
    EXPECT_EQ (player->getPlayingLane(), -1);
    ASSERT_TRUE (test::pumpUntil ([this] { return ! playheads.empty() && playheads.back().second < 0.0f; }));
    const auto stepsAtStop = heard.size();
    test::pumpMessages (60);
    EXPECT_EQ (heard.size(), stepsAtStop) << "a stopped lane takes no further step";
}

// How late a timer may run on a loaded machine; the steps below are longer, so none is held up past its whole
// step (which moves the rest of the cycle). A step never starts early, but the test reads the clock a moment
// after the player does, and a loaded machine may pause the thread in between.
constexpr double timerLateness = 100.0, clockSkew = 10.0;

TEST_F (LanePlayerTest, EachStepStartsAtItsOwnTimeInTheCycle)
{
    makePlayer();
    // A long step and four short ones, over two cycles. Each starts at its own time from the cycle's start,
    // measured from the first step (which starts at once): not before it, and late by at most one timer's
    // lateness, whichever step of which cycle it is, so no lateness adds up.
    constexpr int longMs = 400, shortMs = 150, shortSteps = 4;
    const auto a = constantBuffer (0.5f, 100), b = constantBuffer (0.25f, 100);
    std::vector<SlotPlay> schedule { { 0, 0, a, longMs } };
    for (int i = 1; i <= shortSteps; ++i)
        schedule.push_back ({ i, 6 + i, i % 2 == 0 ? a : b, shortMs });
    const auto timeline = LanePlayer::Timeline::of (schedule);
    ASSERT_EQ (timeline.startMs.size(), schedule.size());
    EXPECT_EQ (timeline.startMs[1], longMs);
    EXPECT_EQ (timeline.startMs.back(), longMs + (shortSteps - 1) * shortMs);
    EXPECT_DOUBLE_EQ (timeline.cycleMs, longMs + shortSteps * shortMs);

    const size_t steps = 2 * schedule.size();
    player->playLane (0, schedule, 1000.0, 11);
    ASSERT_TRUE (test::pumpUntil ([&] { return heard.size() >= steps; }, 10000));
    player->stop();
    for (size_t i = 0; i < steps; ++i)
    {
        const auto k = i % schedule.size();
        EXPECT_EQ (heard[i].slot, schedule[k].slotIndex) << i;
        const double target = stepTimes[0] + (double) (i / schedule.size()) * timeline.cycleMs + timeline.startMs[k];
        EXPECT_GE (stepTimes[i], target - clockSkew) << "step " << i << " started early";
        EXPECT_LE (stepTimes[i], target + timerLateness) << "step " << i << " started late";
    }
}

// Timers that fire late by a different amount each time, in virtual time: every step is still scheduled at
// its cycle's start plus its own start, so lateness never adds up over the cycles (a step chained to the one
// before, a duration after its start, drifts by each lateness in turn).
TEST_F (LanePlayerTest, EachStepIsScheduledAtItsCycleStartPlusItsStartWhateverTheTimersLateness)
{
    useVirtualTime = true;
    virtualTime.lateness = { 4.0, 17.0, 0.0, 9.0, 25.0, 2.0 };
    const double mostLate = 25.0, rounding = 0.5; // a delay is whole milliseconds
    makePlayer();
    const auto a = constantBuffer (0.5f, 100), b = constantBuffer (0.25f, 100);
    std::vector<SlotPlay> schedule { { 0, 0, a, 400 }, { -1, 4, nullptr, 150 }, { 1, 7, b, 150 }, { 2, 8, a, 150 } };
    const auto timeline = LanePlayer::Timeline::of (schedule);

    const double cycleStart = virtualTime.now;
    const size_t steps = 4 * schedule.size();
    player->playLane (0, schedule, 1000.0, 11);
    virtualTime.runUntil ([&] { return heard.size() >= steps; });
    ASSERT_GE (heard.size(), steps);
    player->stop();
    for (size_t i = 0; i < steps; ++i)
    {
        const auto k = i % schedule.size();
        EXPECT_EQ (heard[i].slot, schedule[k].slotIndex) << i;
        const double target = cycleStart + (double) (i / schedule.size()) * timeline.cycleMs + timeline.startMs[k];
        EXPECT_GE (stepTimes[i], target - rounding) << "step " << i << " started early";
        EXPECT_LE (stepTimes[i], target + mostLate + rounding) << "step " << i << " carries earlier lateness";
    }
}

TEST_F (LanePlayerTest, AfterAStalledMessageLoopTheCycleGoesOnWithoutRushingThroughTheStepsItMissed)
{
    makePlayer();
    constexpr int stepMs = 150, stallMs = 400;
    afterStep = [] (size_t step)
    {
        if (step == 1)
            juce::Thread::sleep (stallMs); // the message loop held up, as by a modal loop or a slow repaint
    };
    const auto a = constantBuffer (0.5f, 100), b = constantBuffer (0.25f, 100);
    player->playLane (0, { { 0, 0, a, stepMs }, { 1, 1, b, stepMs }, { 2, 2, a, stepMs }, { 3, 3, b, stepMs } }, 1000.0, 4);
    ASSERT_TRUE (test::pumpUntil ([this] { return heard.size() >= 6; }, 10000));
    player->stop();
    // The step due while the loop was held starts at once; the cycle goes on from it, each step at its time.
    EXPECT_GE (stepTimes[2] - stepTimes[1], stallMs);
    for (size_t i = 3; i < 6; ++i)
    {
        const double target = stepTimes[2] + (double) (i - 2) * stepMs;
        EXPECT_GE (stepTimes[i], target - clockSkew) << "step " << i << " came early: a step cut short";
        EXPECT_LE (stepTimes[i], target + timerLateness) << "step " << i << " came late";
    }
}

// What the player aims at, against what Play All plays: a lane of sixteenths at 90 BPM, whose cells last
// 166.67 ms, with rests between slots and its last slot on its last cell.
TEST (LanePlayerAim, ASixteenthLaneAimsEachStepWherePlayAllPlaysItAndLoopsInItsLength)
{
    LaneSource source;
    source.sampleRate = 44100.0;
    source.bpm = 90.0;
    auto audio = std::make_shared<juce::AudioBuffer<float>> (1, 44100);
    audio->clear();
    for (int i = 0; i < audio->getNumSamples(); ++i)
        audio->setSample (0, i, 0.5f);
    source.stems.push_back ({ audio, { { 0, 44100 } } });

    SequencerLaneState lane;
    lane.numBars = 4;
    lane.slotsPerBar = 16;
    lane.cellsPerBeat = 4;
    for (int cell = 0; cell < 62; cell += 3 + cell % 2) // a rest after every slot
    {
        auto slot = test::placedSlot (cell, 1 + cell % 2);
        lane.slots.push_back (slot);
    }
    lane.slots.push_back (test::placedSlot (63, 1)); // it ends at the lane's last cell

    // Play All: where each slot's sound begins in the mix, and how long the mix is.
    int beats = 0;
    const auto mix = LaneRender::renderMix (source, { lane }, beats);
    ASSERT_NE (mix, nullptr);
    std::vector<double> mixStartsMs;
    for (int i = 0; i < mix->getNumSamples(); ++i)
        if (mix->getSample (0, i) != 0.0f && (i == 0 || mix->getSample (0, i - 1) == 0.0f))
            mixStartsMs.push_back (i * 1000.0 / source.sampleRate);
    const double mixMs = mix->getNumSamples() * 1000.0 / source.sampleRate;

    const auto schedule = LaneRender::buildSchedule (source, lane);
    const auto timeline = LanePlayer::Timeline::of (schedule);
    std::vector<double> slotStartsMs;
    for (size_t k = 0; k < schedule.size(); ++k)
        if (schedule[k].slotIndex >= 0)
            slotStartsMs.push_back (timeline.startMs[k]);
    // The last slot follows a rest, so every slot has an onset in the mix.
    ASSERT_EQ (slotStartsMs.size(), lane.slots.size());
    ASSERT_EQ (mixStartsMs.size(), lane.slots.size());
    for (size_t i = 0; i < slotStartsMs.size(); ++i)
        EXPECT_NEAR (slotStartsMs[i], mixStartsMs[i], 1.0) << "slot at cell " << lane.slots[i].gridCell;
    EXPECT_NEAR (timeline.cycleMs, mixMs, 1.0);
    EXPECT_NEAR (timeline.cycleMs, 64 * 60000.0 / 90.0 / 4.0, 1.0);
}

TEST_F (LanePlayerTest, ARemovedLaneOrADestroyedPlayerEndsTheCycle)
{
    makePlayer();
    const auto a = constantBuffer (0.5f, 100);
    player->playLane (1, { { 0, 0, a, 10 }, { -1, 1, nullptr, 10 } }, 1000.0, 4);
    ASSERT_TRUE (test::pumpUntil ([this] { return heard.size() >= 2; }));
    laneCount = 1; // lane 1 went
    const auto stepsNow = heard.size();
    test::pumpMessages (60);
    EXPECT_LE (heard.size(), stepsNow + 1);
    EXPECT_TRUE (player->isRunning()) << "removing a lane does not stop playback";

    // A new start replaces the old run; destroying the player then leaves no step calling back.
    laneCount = 2;
    player->playLane (0, { { 0, 0, a, 10 }, { -1, 1, nullptr, 10 } }, 1000.0, 4);
    ASSERT_TRUE (test::pumpUntil ([this, stepsNow] { return heard.size() >= stepsNow + 3; }));
    player.reset();
    const int callsNow = calls;
    test::pumpMessages (60);
    EXPECT_EQ (calls, callsNow);

    // Nothing to play: nothing runs.
    makePlayer();
    player->playLane (0, {}, 1000.0, 4);
    test::pumpMessages (30);
    EXPECT_EQ (calls, callsNow);
}

TEST_F (LanePlayerTest, ADestroyedPlayerLeavesNoCallWaiting)
{
    // A plug-in's module may be unloaded right after its editor goes: nothing the player scheduled may run later.
    // The slot after a long first step is held only by the calls waiting for it, so it shows whether they are gone.
    const auto first = constantBuffer (0.5f, 100);
    const struct
    {
        const char* name;
        bool stop, mix;
    } cases[] = { { "a lane with its next step waiting", false, false },
                  { "a stopped lane whose playhead is still to be hidden", true, false },
                  { "a mix between two playhead updates", false, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        makePlayer();
        std::weak_ptr<const juce::AudioBuffer<float>> next;
        {
            auto buffer = constantBuffer (0.25f, 100);
            next = buffer;
            if (c.mix)
                player->playMix (first, 1000.0);
            else
                player->playLane (1, { { 0, 0, first, 1000 }, { 1, 1, std::move (buffer), 10 } }, 1000.0, 4);
        }
        if (c.stop)
            player->stop();
        player.reset();
        EXPECT_TRUE (next.expired());
        const int callsNow = calls;
        test::pumpMessages (60);
        EXPECT_EQ (calls, callsNow);
    }
}

TEST_F (LanePlayerTest, MixIsRetriggeredEveryLoopWithOnePlayheadForAllLanes)
{
    makePlayer();
    const auto mix = constantBuffer (0.5f, 60);
    player->playMix (mix, 1000.0);
    EXPECT_EQ (player->getPlayingLane(), -2);
    const auto first = hear (-1, -1);
    EXPECT_EQ (first.buffer, mix.get());
    EXPECT_FALSE (first.looping);

    // Wait for a restart: the fraction falls back after reaching the end.
    ASSERT_TRUE (test::pumpUntil (
        [this]
        {
            for (size_t i = 1; i < playheads.size(); ++i)
                if (playheads[i].second < playheads[i - 1].second)
                    return true;
            return false;
        }));
    for (const auto& [lane, position] : playheads)
    {
        EXPECT_EQ (lane, -1);
        EXPECT_GE (position, 0.0f);
        EXPECT_LE (position, 1.0f);
    }
    EXPECT_EQ (hear (-1, -1).buffer, mix.get());

    player->stop();
    ASSERT_TRUE (test::pumpUntil ([this] { return playheads.back().second < 0.0f; }));
}

// A mix of 5000 samples at 44100 Hz lasts 113.378 ms, no whole number of milliseconds: loop n starts at
// n x that length from the first, in virtual time with late timers and on the machine's own timers.
constexpr int mixSamples = 5000;
constexpr double mixRate = 44100.0, mixMs = mixSamples * 1000.0 / mixRate;
constexpr int loopsChecked = 10;

TEST_F (LanePlayerTest, PlayAllAimsEveryRestartAtAWholeNumberOfTheMixsExactLength)
{
    useVirtualTime = true;
    virtualTime.lateness = { 3.0, 11.0, 0.0, 6.0, 1.0 };
    const double mostLate = 11.0;
    makePlayer();
    const auto mix = constantBuffer (0.5f, mixSamples);
    const double start = virtualTime.now;
    player->playMix (mix, mixRate);
    virtualTime.runUntil ([this] { return restarts.size() >= (size_t) loopsChecked; });
    ASSERT_GE (restarts.size(), (size_t) loopsChecked);
    EXPECT_EQ (hear (-1, -1).buffer, mix.get());
    player->stop();
    for (int n = 1; n <= loopsChecked; ++n)
    {
        const auto& restart = restarts[(size_t) n - 1];
        const double due = start + n * mixMs;
        // Where the new loop's playhead is measured from: its target.
        EXPECT_NEAR (restart.timeMs - restart.position * mixMs, due, 1.0) << "loop " << n;
        EXPECT_GE (restart.timeMs, due - 1.0) << "loop " << n << " restarted early";
        EXPECT_LE (restart.timeMs, due + mostLate + 1.0) << "loop " << n << " restarted on a later tick";
    }
}

TEST_F (LanePlayerTest, PlayAllsRestartsOnTheMachinesTimersAreNoLaterForLaterLoops)
{
    makePlayer();
    // Loops long enough that a loaded machine rarely holds the message loop up past a whole one (the loops
    // then go on from there, later by that much).
    constexpr int samples = 4 * mixSamples;
    constexpr double lengthMs = samples * 1000.0 / mixRate;
    const auto mix = constantBuffer (0.5f, samples);
    const double start = juce::Time::getMillisecondCounterHiRes();
    player->playMix (mix, mixRate);
    ASSERT_TRUE (test::pumpUntil ([this] { return restarts.size() >= (size_t) loopsChecked; }, 30000));
    player->stop();
    // A loop may be as late as a timer, never by the lateness of the loops before it added up.
    const double firstLate = restarts[0].timeMs - (start + lengthMs);
    for (int n = 1; n <= loopsChecked; ++n)
    {
        const double late = restarts[(size_t) n - 1].timeMs - (start + n * lengthMs);
        EXPECT_GE (late, -1.0 - clockSkew) << "loop " << n;
        EXPECT_LE (late - firstLate, timerLateness) << "loop " << n;
    }
}

} // namespace
} // namespace tx5
