/*
 * Synthesises a stereo placeholder sample by sample: a decaying sine, with decaying noise added
 * over its start, scaled down before it is written to both channels.
 */
#include "editor/sections/TestSound.h"

#include "core/RandomSeed.h"

#include <cmath>

namespace tx5::tx4juce
{
namespace
{
RandomDeviceEngine& soundRandom()
{
    static RandomDeviceEngine engine;
    return engine;
}

// Per-sample factors at 44100 Hz, single precision: -8 / rate, 2 pi 60 / rate, -500 / rate.
constexpr float decayPerSample = -0.00018140589f;
constexpr float phasePerSample = 0.008548551f;
constexpr float clickDecayPerSample = -0.011337869f;
// At sample 440, the last with noise, the click's envelope is exp(-0.011337869 * 440), about
// 0.007, so cutting it off there leaves almost no step.
constexpr int clickLength = 441; // 10 ms
} // namespace

juce::AudioBuffer<float> makeTestSound()
{
    juce::AudioBuffer<float> sound (2, testSoundLength);
    auto* left = sound.getWritePointer (0);
    auto* right = sound.getWritePointer (1);
    for (int j = 0; j < testSoundLength; ++j)
    {
        const auto index = (float) j;
        auto v = std::exp (decayPerSample * index) * std::sin (phasePerSample * index);
        if (j < clickLength)
            v += (soundRandom().nextUnitFloat() - 0.5f) * 0.3f * std::exp (clickDecayPerSample * index);
        v *= 0.8f;
        left[j] = v;
        right[j] = 0.9f * v;
    }
    return sound;
}

} // namespace tx5::tx4juce
