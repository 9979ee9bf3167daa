#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace tx5
{

/** The clock of "Play Both" in the pattern-from-audio window. From start, a 20 ms timer works out the step the
    loop has reached from the time since start and the loop's length alone; a new pass of the loop and a new
    step are told through the callbacks, which play the loop and sound the step's hits. Message thread. */
class PatternAudition final : private juce::Timer
{
public:
    /** The loop starts: at start and at each later pass. */
    std::function<void()> onLoopPass;
    /** The step just reached. */
    std::function<void (int step)> onStep;
    /** The number of steps the grid has now (it may change while the audition runs). */
    std::function<int()> gridSize;
    /** Milliseconds; tests set their own. */
    std::function<double()> millisecondClock = [] { return juce::Time::getMillisecondCounterHiRes(); };

    ~PatternAudition() override;

    /** Starts before step 0, so the first tick sounds step 0 with the loop. */
    void start (float loopSeconds);
    void stop();

    /** What the timer runs. */
    void tick();

    bool isPlaying() const noexcept { return playing_; }
    /** The step reached last; -1 before the first tick and after stop. */
    int getPlayStep() const noexcept { return playStep_; }

private:
    void timerCallback() override { tick(); }

    float loopSeconds_ = 0.0f;
    bool playing_ = false;
    int playStep_ = 0;
    int loopCount_ = 0;
    double startMs_ = 0.0;
};

} // namespace tx5
