#pragma once

#include <juce_core/juce_core.h>

namespace tx5
{

/** Settings of the drum slicer's onset detection, supervision and visualisation pacing. */
struct DrumSliceOptions
{
    int hopSize = 512;           // below 1 acts as 1
    int fftSize = 2048;          // rounded up to a power of two, at least 32
    int supervisionWindow = 5;   // frames of history for the supervision statistics; below 1 acts as 1
    float minNovelty = 0.0f;     // supervision drops onsets whose novelty lies below this
    bool enableGpu = true;       // logging only
    bool enableIpp = true;       // logging only
    bool enableSimd = true;      // logs a SIMD line and selects the optimised variant
    bool enableOptimized = true; // selects the optimised variant
    int vizStepDelayMs = 0;      // pause after each peak / supervision payload when a callback is set
};

/** Outcome of one slice job. */
struct DrumSliceResult
{
    juce::File outputDir;
    juce::StringArray files; // full paths, in the order written
    juce::String error;      // empty on success
};

} // namespace tx5
