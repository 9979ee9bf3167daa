#pragma once

#include "audio/BeatGridInfo.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tx5
{

/** The manual slice granularities, by the granularity box's item id minus 1. */
namespace sliceGrid
{
inline const char* const granularityNames[] = { "1 bar", "1/2 bar", "1 beat", "1/2 beat",
                                                "1/4 beat", "1/8 beat", "1/16th", "1/32nd" };
constexpr int defaultGranularityIndex = 2;

/** Seconds between points; an index outside 0..7 means one beat. */
double interval (int granularityIndex, float bpm, int beatsPerBar);

/** Grid points a whole number of intervals from the downbeat, inside [start, end] (both included), in
    seconds of the file. With no grid tempo the selection is taken as sixteen beats (60..200 BPM). Pure. */
std::vector<double> points (const BeatGridInfo& grid, double start, double end, int granularityIndex);
/** Adds to `erased` (kept ascending, each index once) the indices of the points within [t1, t2] or
    [t2, t1]; returns the indices newly added. */
std::vector<int> eraseInRange (const std::vector<double>& points, double t1, double t2, std::vector<int>& erased);
} // namespace sliceGrid

} // namespace tx5
