/*
 * Derives the loop pass and the grid step from the time since start, so late timer ticks never add
 * up to drift.
 */
#include "patterns/PatternAudition.h"

#include <cmath>

namespace tx5
{

PatternAudition::~PatternAudition()
{
    stopTimer();
}

void PatternAudition::start (float loopSeconds)
{
    loopSeconds_ = loopSeconds;
    playing_ = true;
    playStep_ = -1;
    loopCount_ = 0;
    startMs_ = millisecondClock();
    if (onLoopPass)
        onLoopPass();
    startTimer (20);
}

void PatternAudition::stop()
{
    stopTimer();
    playing_ = false;
    playStep_ = -1;
}

void PatternAudition::tick()
{
    const int steps = gridSize ? gridSize() : 0;
    if (! playing_ || loopSeconds_ <= 0.0f || steps <= 0)
        return;
    const double elapsed = (millisecondClock() - startMs_) * 0.001;
    const int passes = (int) (elapsed / loopSeconds_);
    // A tick that comes several passes late reports one pass.
    if (passes > loopCount_)
    {
        loopCount_ = passes;
        if (onLoopPass)
            onLoopPass();
    }
    // With a 2 s loop and 16 steps, 2.3 s gives 0.3 / 2 x 16 = 2.4, so step 2.
    const int step = juce::jlimit (0, steps - 1, (int) (std::fmod (elapsed, (double) loopSeconds_) / loopSeconds_ * steps));
    if (step == playStep_)
        return;
    playStep_ = step;
    if (onStep)
        onStep (step);
}

} // namespace tx5
