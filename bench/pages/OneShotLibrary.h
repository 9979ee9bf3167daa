#pragma once

#include "core/AudioFiles.h"

#include <cmath>

namespace tx5::bench
{

/** Writes count one-shots of 120 ms at 44.1 kHz (decaying sines of 40 pitches) as "Kit<k>/hit_<n>.wav",
    spread over the given number of kit folders. */
inline void writeOneShotLibrary (const juce::File& root, int count, int kits)
{
    constexpr double rate = 44100.0;
    for (int n = 0; n < count; ++n)
    {
        juce::AudioBuffer<float> hit (1, static_cast<int> (0.12 * rate));
        const auto frequency = 50.0f + static_cast<float> (n % 40) * 150.0f;
        for (int i = 0; i < hit.getNumSamples(); ++i)
        {
            const auto t = static_cast<float> (i) / static_cast<float> (rate);
            hit.setSample (0, i, 0.8f * std::sin (juce::MathConstants<float>::twoPi * frequency * t) * std::exp (-t * 25.0f));
        }
        const auto kit = root.getChildFile ("Kit" + juce::String (n % kits));
        kit.createDirectory();
        tx5::writeWavFile (kit.getChildFile ("hit_" + juce::String (n) + ".wav"), hit, rate, 16);
    }
}

} // namespace tx5::bench
