#pragma once

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <functional>
#include <random>
#include <vector>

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

/** Fills every channel in turn with noise samples. */
void fillWithNoise (juce::AudioBuffer<float>& buffer, std::mt19937& generator);

/** A filter frequency lowered to 0.45 of the rate, where the bilinear designs stay stable. */
inline double belowNyquist (double frequency, double sampleRate)
{
    return std::min (frequency, 0.45 * sampleRate);
}

/** Runs every channel through a new filter of the coefficients, each starting from rest. */
void filterChannels (juce::AudioBuffer<float>& buffer, const juce::dsp::IIR::Coefficients<float>::Ptr& coefficients,
                     int firstChannel = 0, int channelStep = 1);

/** Up to count variations from make (index, generator), in order, with one generator seeded for the call; stops
    before a variation once the flag (null: never) is set. A negative count throws std::length_error. */
std::vector<juce::AudioBuffer<float>> generateVariations (
    int count, const std::atomic<bool>* cancelFlag,
    const std::function<juce::AudioBuffer<float> (int index, std::mt19937& generator)>& make);

} // namespace tx5::synthesis
