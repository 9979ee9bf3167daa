#pragma once

#include <vector>

namespace tx5
{

struct IOIResult
{
    float bpm = 0.0f; // folded toward 60 to 180; 0 means no result
    float confidence = 0.0f;
    int onsetCount = 0;
    double dominantIntervalMs = 0.0;
    std::vector<double> onsetTimesSec;
};

/** Tempo from the spacing of transients in the time domain. Stateless and reentrant; any thread. */
namespace IOITempoDetector
{
    IOIResult detect (const float* samples, int numSamples, double sampleRate);
}

} // namespace tx5
