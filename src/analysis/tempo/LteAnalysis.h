#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace tx5
{

/** One run of the loop tempo estimator over a buffer. */
struct LteAnalysisResult
{
    bool isLoop = false;
    float bpm = 0.0f;   // the accepted tempo, else the best fit's; 0 when the estimator refused before fitting
    float score = 0.0f; // 1 - the best fit's error; 0 when it refused before fitting
    bool tooLong = false; // stays false: long audio is cut, not refused
    std::vector<float> odf;
    double odfFrameRate = 0.0;
    std::vector<int> odfPeaks;
};

/** The samples of a buffer that are analysed. */
struct LteSegment
{
    std::int64_t start = 0;
    std::int64_t length = 0;
};

/** All of the audio up to 600 s, else its middle 600 s. */
LteSegment lteAnalysisSegment (std::int64_t numSamples, double sampleRate);

/** Runs the loop tempo estimator on channel 0 (on its middle 600 s when longer) and logs its findings.
    Synchronous, on the caller's thread (a worker: it takes time in proportion to the length); calls may
    overlap. `progress` may be empty; it is called on the calling thread. */
LteAnalysisResult runLteAnalysis (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                  std::function<void (double)> progress);

} // namespace tx5
