#pragma once

#include "analysis/tempo/BPMResult.h"

#include <vector>

namespace tx5
{

/** One beat of the preview page's grid, in seconds of the analysed audio. */
struct GridBeat
{
    double timeSec = 0.0;
    int beatInBar = 1;
    int barIndex = 0;
    bool isDownbeat = true;
};

/** A loop the preview page detected, in seconds of the analysed audio. */
struct DetectedLoop
{
    double startSec = 0.0;
    double endSec = 0.0;
    int startBar = 0;
    int numBars = 1;
    float confidence = 0.0f;
};

/** The beat grid the wave preview page hands to the processing coordinator. A time t of the analysed
    audio lies at t - selectionOffset in the exported selection. */
struct BeatGridInfo
{
    BPMResult bpmResult;
    double downbeatTime = 0.0;
    int beatsPerBar = 4;
    double audioLengthSec = 0.0;
    std::vector<GridBeat> beats;
    std::vector<DetectedLoop> detectedLoops;
    double selectionOffset = 0.0;

    /** Rebuilds `beats` from the tempo, downbeat, bar length and audio length: every beat inside the audio,
        before and after the downbeat, in ascending time; the bar starting at the downbeat is bar 0. */
    void rebuildBeats();
};

/** Slice times in seconds from the start of the exported selection; any order, duplicates allowed. */
using GridSlicePoints = std::vector<double>;

} // namespace tx5
