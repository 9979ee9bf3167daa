#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <random>

namespace tx5::bench
{

/** A stereo drum loop (kick, snare, hats) at the given tempo, made once per benchmark. */
inline juce::AudioBuffer<float> makeDrumAudio (double seconds, double sampleRate = 44100.0, double bpm = 124.0)
{
    const auto numSamples = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> audio (2, numSamples);
    audio.clear();
    std::mt19937 generator (5);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const auto sixteenth = 60.0 / bpm / 4.0;

    for (int step = 0; step * sixteenth < seconds; ++step)
    {
        const auto start = (int) (step * sixteenth * sampleRate);
        const auto beatStep = step % 16;
        const bool kick = beatStep == 0 || beatStep == 8 || beatStep == 10;
        const bool snare = beatStep == 4 || beatStep == 12;
        for (int i = 0; i < (int) (0.25 * sampleRate) && start + i < numSamples; ++i)
        {
            const auto t = i / sampleRate;
            auto value = 0.0f;
            if (kick)
                value += 0.8f * (float) (std::sin (2.0 * juce::MathConstants<double>::pi * (50.0 + 80.0 * std::exp (-t * 30.0)) * t)
                                         * std::exp (-t * 12.0));
            if (snare)
                value += 0.5f * noise (generator) * (float) std::exp (-t * 25.0);
            value += 0.15f * noise (generator) * (float) std::exp (-t * 120.0); // hat on every sixteenth
            for (int c = 0; c < 2; ++c)
                audio.addSample (c, start + i, value);
        }
    }
    return audio;
}

/** Discards log lines, so a benchmark measures the work and not the terminal. */
class SilentLogger : public juce::Logger
{
    void logMessage (const juce::String&) override {}
};

} // namespace tx5::bench
