#pragma once

#include "analysis/classify/DrumFeatures.h"
#include "analysis/classify/HannSpectrum.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <vector>

namespace tx5
{

/** Turns one drum hit into DrumFeatures. Five features are the rule-based analyser's own measures. Only reads
    its format manager after construction, so one extractor serves several threads. */
class FeatureExtractor
{
public:
    FeatureExtractor();

    /** Measures at most the first 131072 samples, mixed to mono; defaults for a missing or unreadable file. */
    DrumFeatures extractFromFile (const juce::File& file) const;

    /** Measures channel 0; defaults for an empty buffer or a sample rate of 0 or less. */
    DrumFeatures extract (const juce::AudioBuffer<float>& buffer, double sampleRate) const;

    /** Frequency below which the given fraction of the power lies (bin 0 excluded), 20 to 20000 Hz. */
    static float computeSpectralRolloff (const float* samples, int numSamples, double sampleRate, float fraction);
    /** Mean squared rise of the magnitude spectrum from the first half of the hit to the second. */
    static float computeSpectralFlux (const float* samples, int numSamples, double sampleRate);
    static float computeZeroCrossingRate (const float* samples, int numSamples);
    static float computeRMS (const float* samples, int numSamples);
    /** Cepstral coefficients 1 to 4 over 26 mel filters from 20 Hz to min(sampleRate / 2, 8000) Hz. */
    static std::array<float, 4> computeMFCC (const float* samples, int numSamples, double sampleRate);
    /** Magnitudes of bins 0 to N/2 - 1 of the Hann-windowed samples. */
    static std::vector<float> computeMagnitudeSpectrum (const float* samples, int numSamples);

private:
    static float rolloffOf (const detail::HannSpectrum& spectrum, double sampleRate, float fraction);
    static std::array<float, 4> mfccOf (const detail::HannSpectrum& spectrum, double sampleRate);

    mutable juce::AudioFormatManager formats_;
};

} // namespace tx5
