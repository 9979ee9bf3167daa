#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace tx5
{

/** Tempo of channel 0 from the autocorrelation of wavelet-band onset envelopes, window by window, combined by a
    confidence-weighted median. Keeps no state between calls; any thread. */
class DWTTempoDetector
{
public:
    struct Config
    {
        int levels = 2;
        float minBpm = 60.0f;
        float maxBpm = 200.0f;
        float windowSeconds = 6.0f;
        float hopSeconds = 3.0f;
    };

    struct Result
    {
        float bpm = 0.0f; // 0 when there is no estimate
        float confidence = 0.0f;
        std::vector<float> windowBpms;
    };

    /** Tempo and autocorrelation peak of one window. */
    struct Estimate
    {
        float bpm = 0.0f;
        float confidence = 0.0f;
    };

    Result detect (const juce::AudioBuffer<float>& audio, double sampleRate, const Config& config) const;

    // The steps of a detection, each a function of its inputs alone.

    /** One Daubechies-4 level: approximation and detail of (size + 7) / 2 samples each. */
    static void dwtStep (const std::vector<float>& x, std::vector<float>& approximation, std::vector<float>& detail);

    static Estimate analyseWindow (const float* samples, int numSamples, double sampleRate, const Config& config);

    /** Every k-th sample, starting with the first. */
    static std::vector<float> downsampleBy (const std::vector<float>& signal, int k);

    /** Mean-removed autocorrelation at every lag, divided by lag 0 when that is positive. Computed through the
        FFT; the values are those of the direct sum. */
    static std::vector<float> autocorrelate (const std::vector<float>& signal);

    /** The strongest weighted peak of r between the lags of maxBpm and minBpm at sampleRate / factor, refined
        by a parabola; the confidence is the unweighted peak. */
    static Estimate pickTempoLag (const std::vector<float>& r, double sampleRate, int factor, const Config& config);

    /** Confidence-weighted median tempo of the windows that passed, with their mean confidence. */
    static Estimate combineWindows (std::vector<Estimate> windows);
};

} // namespace tx5
