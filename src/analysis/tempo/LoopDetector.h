#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace tx5
{

/** Cuts a loop of known tempo into loop sections from its first downbeat and finds its hits. One call at a
    time per object (each call overwrites the lag analysis); any thread. */
class LoopDetector
{
public:
    struct LagAnalysis
    {
        int bars = 4;
        int loopSamples = 0;
        double loopSeconds = 0.0;
        float correlation = 0.0f;
    };

    struct Result
    {
        std::vector<juce::int64> loopStarts;
        std::vector<juce::int64> onsets;
        double bpm = 0.0;
        int barsPerLoop = 4;
    };

    /** bpm and sampleRate above 0. Boundaries are spaced by targetBars_, from the first downbeat. */
    Result detectLoops (const float* samples, juce::int64 numSamples, double sampleRate, double bpm);

    // The steps of a detection.

    /** The loop length in bars (1, 2, 4 or 8) that repeats best, into the lag analysis. */
    void analyseMusicalLags (const float* samples, juce::int64 numSamples, double sampleRate, double bpm);

    /** The best-scoring (bars, correlation) of the candidates tried, 4 and 2 bars slightly favoured; bars 0
        when there are none. */
    static std::pair<int, float> pickLoopLength (const std::vector<std::pair<int, float>>& barCorrelations);

    static float normalisedCorrelation (const float* samples, juce::int64 numSamples, juce::int64 lag,
                                        juce::int64 compareLength);

    /** The bar phase whose energy pattern repeats best, snapped to a nearby onset. */
    juce::int64 findDownbeat (const float* samples, juce::int64 numSamples, double sampleRate, double bpm) const;

    static std::vector<juce::int64> detectOnsets (const float* samples, juce::int64 numSamples, double sampleRate);

    /** Rise of the 20 ms RMS from frame to frame (10 ms hop), floored at 0. */
    static std::vector<float> onsetEnvelope (const float* samples, juce::int64 numSamples, double sampleRate);

    int targetBars_ = 4;
    int beatsPerBar_ = 4;
    LagAnalysis lastAnalysis_;
};

} // namespace tx5
