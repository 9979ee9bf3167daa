#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace tx5
{

/** The band magnitudes SUB, LOW, L-MID, MID, HIGH, AIR of one time slice. */
struct SpectralSlice
{
    std::array<float, 6> bands {};
};

/** The spectral image of the pattern-from-audio window: 256 slices of channel 0, hop = samples / 256, each
    a windowed 2048-point spectrum of up to 2048 samples; each band over its own largest value (a band that
    stays 0 is left so). Empty for a source without samples or a rate <= 0. Any thread. */
std::vector<SpectralSlice> computeSpectralSlices (const juce::AudioBuffer<float>& source, double sampleRate);

} // namespace tx5
