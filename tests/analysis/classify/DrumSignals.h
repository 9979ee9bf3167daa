#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace tx5::test
{

/** A decaying sine whose pitch glides from startHz to endHz, starting at full level. */
inline juce::AudioBuffer<float> makeDrumTone (double startHz, double endHz, double seconds, double decayPerSecond,
                                              double sampleRate = 44100.0, float amplitude = 0.8f)
{
    const auto n = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> buffer (1, n);
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const auto t = i / sampleRate;
        const auto frequency = endHz + (startHz - endHz) * std::exp (-t * 30.0);
        phase += juce::MathConstants<double>::twoPi * frequency / sampleRate;
        buffer.setSample (0, i, (float) (amplitude * std::exp (-t * decayPerSecond) * std::sin (phase)));
    }
    return buffer;
}

/** First-difference (high-passed) white noise with an exponential decay: a hat that peaks at once. */
inline juce::AudioBuffer<float> makeHatNoise (double seconds, double decayPerSecond, int seed,
                                              double sampleRate = 44100.0)
{
    const auto n = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> buffer (1, n);
    juce::Random random (seed);
    float previous = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const auto white = random.nextFloat() * 2.0f - 1.0f;
        buffer.setSample (0, i, (float) (0.5 * (white - previous) * std::exp (-i / sampleRate * decayPerSecond)));
        previous = white;
    }
    return buffer;
}

/** Snare-like: a decaying 200 Hz body under decaying white noise. */
inline juce::AudioBuffer<float> makeSnare (double seconds, int seed, double sampleRate = 44100.0)
{
    auto buffer = makeDrumTone (260.0, 200.0, seconds, 25.0, sampleRate, 0.5f);
    juce::Random random (seed);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.addSample (0, i, (float) (0.5 * (random.nextFloat() * 2.0f - 1.0f) * std::exp (-i / sampleRate * 18.0)));
    return buffer;
}

} // namespace tx5::test
