/*
 * Cuts channel 0 into 256 evenly spaced slices, runs each through one shared BandSpectrum, and
 * then scales each band across the slices.
 */
#include "patterns/SpectralSlices.h"

#include "patterns/StepFingerprint.h"

#include <algorithm>

namespace tx5
{

std::vector<SpectralSlice> computeSpectralSlices (const juce::AudioBuffer<float>& source, double sampleRate)
{
    static constexpr int numSlices = 256;
    std::vector<SpectralSlice> slices;
    const int total = source.getNumSamples();
    if (total == 0 || source.getNumChannels() == 0 || sampleRate <= 0.0)
        return slices;

    BandSpectrum spectrum;
    // Integer division: 441000 samples give a hop of 1722, less than the 2048 read, so neighbours
    // overlap. Under 256 samples the hop is 0 and each slice starts at sample 0.
    const int hop = total / numSlices;
    const auto* x = source.getReadPointer (0);
    slices.reserve (numSlices);
    for (int k = 0; k < numSlices; ++k)
    {
        const int start = k * hop;
        slices.push_back ({ spectrum.bandValues (x + start, std::min (total - start, BandSpectrum::fftSize), sampleRate) });
    }

    // Scaling needs the finished list, since a band's largest value may sit in the last slice.
    for (size_t band = 0; band < 6; ++band)
    {
        float largest = 0.0f;
        for (const auto& slice : slices)
            largest = std::max (largest, slice.bands[band]);
        if (largest > 0.0f)
            for (auto& slice : slices)
                slice.bands[band] /= largest;
    }
    return slices;
}

} // namespace tx5
