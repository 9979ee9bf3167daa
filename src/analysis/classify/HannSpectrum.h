#pragma once

#include <cstddef>
#include <vector>

namespace tx5::detail
{

/** The spectrum the drum measures share: L samples Hann-windowed into a zeroed buffer of 2N floats
    (N = the smallest power of two >= L), transformed in place by JUCE's real-only forward FFT with all
    frequencies computed. Bin k is the pair at 2k and 2k + 1; its frequency is k x sampleRate / N. */
struct HannSpectrum
{
    std::vector<float> data;
    int fftSize = 0;

    float power (int bin) const
    {
        const auto re = data[(std::size_t) (2 * bin)];
        const auto im = data[(std::size_t) (2 * bin + 1)];
        return re * re + im * im;
    }

    float magnitude (int bin) const;
};

/** numSamples must be at least 1. Any thread. */
HannSpectrum computeHannSpectrum (const float* samples, int numSamples);

/** Frees the FFT plans this thread cached; a worker that may end during static destruction calls it
    before it returns. */
void releaseThreadSpectrumCache();

/** The analyser's whole-hit measures on a spectrum of all samples, so callers that need several of them
    transform once. */
float dominantFrequencyOf (const HannSpectrum& spectrum, double sampleRate);
float spectralFlatnessOf (const HannSpectrum& spectrum, double sampleRate);

} // namespace tx5::detail
