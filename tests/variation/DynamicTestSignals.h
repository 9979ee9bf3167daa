#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <functional>
#include <random>

namespace tx5::test
{

/** A decaying 60 Hz kick with a click of 1.0 on its attack, the same in every channel. */
inline juce::AudioBuffer<float> makeKick (double sampleRate = 44100.0, double seconds = 0.4, int numChannels = 1)
{
    juce::AudioBuffer<float> kick (numChannels, (int) (sampleRate * seconds));
    for (int i = 0; i < kick.getNumSamples(); ++i)
    {
        const auto t = i / sampleRate;
        auto x = (float) (0.5 * std::exp (-t * 12.0) * std::sin (juce::MathConstants<double>::twoPi * 60.0 * t));
        if (i == 100)
            x += 1.0f;
        for (int c = 0; c < numChannels; ++c)
            kick.setSample (c, i, x);
    }
    return kick;
}

/** White noise (fixed seed) through two 8 kHz high-passes, shaped by envelope (time in seconds). */
inline juce::AudioBuffer<float> makeHighPassedNoise (double sampleRate, double seconds,
                                                     const std::function<float (double)>& envelope)
{
    juce::AudioBuffer<float> noise (1, (int) (sampleRate * seconds));
    std::mt19937 generator (7);
    std::normal_distribution<float> gaussian (0.0f, 0.3f);
    const auto coefficients = juce::dsp::IIR::Coefficients<float>::makeHighPass (sampleRate, 8000.0);
    juce::dsp::IIR::Filter<float> first (coefficients), second (coefficients);
    for (int i = 0; i < noise.getNumSamples(); ++i)
        noise.setSample (0, i, envelope (i / sampleRate) * second.processSample (first.processSample (gaussian (generator))));
    return noise;
}

} // namespace tx5::test
