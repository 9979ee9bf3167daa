#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <random>

namespace tx5::test
{

/** White noise of a fixed seed at a level, the same in every channel. */
inline juce::AudioBuffer<float> whiteNoise (int channels, int samples, float level = 0.5f, unsigned seed = 11)
{
    juce::AudioBuffer<float> noise (channels, samples);
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> uniform (-level, level);
    for (int i = 0; i < samples; ++i)
    {
        const auto x = uniform (generator);
        for (int c = 0; c < channels; ++c)
            noise.setSample (c, i, x);
    }
    return noise;
}

/** Goertzel power of one channel around a frequency, summed over 11 bins 10 Hz apart so noise averages out. */
inline double bandPower (const juce::AudioBuffer<float>& buffer, int channel, double frequency, double sampleRate)
{
    double total = 0.0;
    for (int b = -5; b <= 5; ++b)
    {
        const auto w = juce::MathConstants<double>::twoPi * (frequency + 10.0 * b) / sampleRate;
        const auto coefficient = 2.0 * std::cos (w);
        double s1 = 0.0, s2 = 0.0;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto s = buffer.getSample (channel, i) + coefficient * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        total += s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    }
    return total;
}

/** Whether every sample is zero. */
inline bool isSilent (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (buffer.getSample (c, i) != 0.0f)
                return false;
    return true;
}

} // namespace tx5::test
