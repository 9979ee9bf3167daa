#pragma once

#include <juce_dsp/juce_dsp.h>

#include <random>

namespace tx5::synthesis
{

/** The top 24 bits of one output as a float in [0, 1). */
inline float unitFloat (std::mt19937& generator)
{
    return (float) (generator() >> 8) * (1.0f / 16777216.0f);
}

/** The top 24 bits of one output as a float in [-1, 1). */
inline float noiseSample (std::mt19937& generator)
{
    return (float) (generator() >> 8) * (1.0f / 8388608.0f) - 1.0f;
}

/** A filter frequency lowered to 0.45 of the rate, where the bilinear designs stay stable. */
inline double belowNyquist (double frequency, double sampleRate)
{
    return std::min (frequency, 0.45 * sampleRate);
}

/** Runs every channel through a new filter of the coefficients, each starting from rest. */
void filterChannels (juce::AudioBuffer<float>& buffer, const juce::dsp::IIR::Coefficients<float>::Ptr& coefficients,
                     int firstChannel = 0, int channelStep = 1);

/** Above a peak of 0.95 every channel is scaled so the peak becomes newPeak. */
void guardPeak (juce::AudioBuffer<float>& buffer, float newPeak);

} // namespace tx5::synthesis
