#pragma once

#include <cstdint>
#include <vector>

namespace tx5
{

/** Transient onsets of one mono stem: spectral flux, a running-median threshold, local maxima, a backtrack
    to the quiet point before each peak and a minimum spacing. Keeps no state between calls; one detector
    may be used from any thread. */
class SpectralFluxDetector
{
public:
    struct Config
    {
        int fftOrder = 10;                // frame length 2^fftOrder
        int hopSize = 512;                // samples between frame starts, >= 1
        float thresholdFactor = 1.5f;     // times the running median
        int medianWindow = 11;            // frames, >= 1
        int backtrackSamples = 256;       // furthest an onset lies before its peak
        double minSpacingSeconds = 0.05;  // between two reported onsets
    };

    SpectralFluxDetector() = default;
    explicit SpectralFluxDetector (const Config& config) : config_ (config) {}

    const Config& getConfig() const noexcept { return config_; }

    /** Onset sample positions in the order their peaks were found; empty for null or too short input. */
    std::vector<std::int64_t> detect (const float* samples, int numSamples, double sampleRate) const;

    // The stages of detect, public for tests.

    /** Positive magnitude change over bins 0 to N/2 - 1 of each Hann-windowed frame. */
    std::vector<float> computeFlux (const float* samples, int numSamples) const;

    /** thresholdFactor times the median of the flux around each frame. */
    std::vector<float> adaptiveThreshold (const std::vector<float>& flux) const;

    /** Frames above their threshold, greater than the previous frame and not below the next. */
    std::vector<int> pickPeaks (const std::vector<float>& flux, const std::vector<float>& threshold) const;

    /** Start of the quietest 32-sample block from position back to position - backtrackSamples. */
    std::int64_t backtrackOnset (const float* samples, int numSamples, std::int64_t position) const;

private:
    Config config_;
};

} // namespace tx5
