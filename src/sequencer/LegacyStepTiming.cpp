/*
 * Converts grid size, tempo and swing into timer waits in whole milliseconds, shortening the wait
 * after an even step and lengthening the one after an odd step by the same share.
 */
#include "sequencer/LegacyStepTiming.h"

#include <algorithm>

namespace tx5
{

namespace
{
double stepsPerBeat (int totalSteps, int bars, int beatsPerBar)
{
    return (double) (totalSteps / std::max (bars, 1)) / (double) std::max (beatsPerBar, 1);
}
} // namespace

int LegacyStepTiming::stepMs (int totalSteps, int bars, int beatsPerBar, double tempoBpm)
{
    const double t = 60000.0 / (std::max (stepsPerBeat (totalSteps, bars, beatsPerBar), 1.0) * std::max (tempoBpm, 1.0));
    return std::max ((int) t, 1);
}

// The cap makes 0.375 the largest share: a swing of 50 gives 0.25, and 75 or more gives 0.375.
double LegacyStepTiming::swingShare (double swingPercent)
{
    if (swingPercent < 0.0)
        return 0.0;
    return std::min (swingPercent / 100.0, 0.75) / 2.0;
}

// A pair of steps keeps nearly its straight length: 125 ms at share 0.25 gives waits of 93 and 156
// ms.
int LegacyStepTiming::waitAfterStep (int step, int stepMsValue, double share)
{
    const double factor = (step % 2) == 0 ? 1.0 - share : 1.0 + share;
    return std::max ((int) (stepMsValue * factor), 1);
}

int LegacyStepTiming::restartIntervalMs (int step, int totalSteps, int bars, int beatsPerBar, double tempoBpm,
                                         double swingPercent)
{
    const double share = swingShare (swingPercent);
    // The fraction is kept until swing is applied: 4 steps per beat at 130 BPM give 115.38 ms, so
    // an odd step at share 0.25 gets 144 ms, where waitAfterStep makes 143 from 115.
    const double t = 60000.0 / (std::max (stepsPerBeat (totalSteps, bars, beatsPerBar), 1.0) * tempoBpm);
    const double factor = (step % 2) != 0 ? 1.0 + share : 1.0 - share;
    return std::max ((int) (t * factor), 1);
}

} // namespace tx5
