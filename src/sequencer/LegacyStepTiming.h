#pragma once

namespace tx5
{

/** Step arithmetic of the sequencer's timer-driven playback, which plays odd steps early. */
struct LegacyStepTiming
{
    /** Whole milliseconds of one straight step (at least 1). */
    static int stepMs (int totalSteps, int bars, int beatsPerBar, double tempoBpm);

    /** Share of a step by which swing shifts odd steps: min(swing / 100, 0.75) / 2, 0 for negative swing. */
    static double swingShare (double swingPercent);

    /** Wait after step k: stepMs x (1 - s) after even steps, x (1 + s) after odd ones; at least 1 ms. */
    static int waitAfterStep (int step, int stepMs, double swingShare);

    /** The unrounded step length the tempo box and swing slider restart the timer with. */
    static int restartIntervalMs (int step, int totalSteps, int bars, int beatsPerBar, double tempoBpm,
                                  double swingPercent);
};

} // namespace tx5
