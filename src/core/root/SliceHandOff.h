#pragma once

#include "audio/BeatGridInfo.h"

namespace tx5
{

/** What the wave preview page holds when the user presses PROCESS. */
struct SliceHandOffInput
{
    bool drumStemFromSeparation = false;
    /** The home page's process mode: 1 Drum Stem, 2 Full Song, 3 S-Mode. */
    int processMode = 1;
    BeatGridInfo beatGrid;
    /** Seconds on the time base of the loaded file, erased points left out. */
    GridSlicePoints activeSlicePoints;
    bool sliceModeAuto = true;
    double selectionStartSec = 0.0;
    /** The Speed control; 1.0 leaves the tempo unchanged. */
    double tempoScale = 1.0;
};

/** The job the root component hands to the processing coordinator for one exported selection. */
struct SliceHandOffPlan
{
    /** The processing coordinator's mode: 2 full-song separation, 3 tempo-first, 4 grid slicing. */
    int mode = 3;
    /** The user's points in seconds of the exported selection, shown to the processing page. */
    GridSlicePoints convertedSlicePoints;
    /** The job's grid: the page's grid with the selection start as its offset. */
    BeatGridInfo jobGrid;
    /** Points for the four-argument enqueue; empty means the three-argument one. */
    GridSlicePoints jobSlicePoints;
};

/** Chooses the job mode and turns the page's slice points into seconds of the exported selection. */
SliceHandOffPlan planSliceHandOff (const SliceHandOffInput& input);

} // namespace tx5
