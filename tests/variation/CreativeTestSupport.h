/*
 * Shared helpers for the creative engine's tests: switch settings, a ready engine, a ramp signal
 * and a counter for random draws. Tests usually start from the switches, change the one under test
 * and hand both target and switches to the factory, which sets the target before the toggles.
 */
#pragma once

#include "core/RandomSeed.h"
#include "support/AudioFixtures.h"
#include "variation/CreativeVariationEngine.h"

#include <functional>
#include <memory>

namespace tx5::test
{

/** Every switch the creative engine reads off. */
inline EffectToggles creativeSwitchesOff()
{
    EffectToggles toggles;
    toggles.intelligentConstraints = false;
    toggles.intelligentPreserveTransients = false;
    toggles.creativeChorus = false;
    toggles.creativeReverb = false;
    toggles.intelligentNormalization = false;
    return toggles;
}

inline std::unique_ptr<CreativeVariationEngine> makeCreativeEngine (const juce::AudioBuffer<float>& target,
                                                                   const EffectToggles& toggles,
                                                                   double sampleRate = 44100.0)
{
    auto engine = std::make_unique<CreativeVariationEngine>();
    engine->setTarget (target, sampleRate);
    engine->setEffectToggles (toggles);
    return engine;
}

/** numChannels copies of 0, scale, 2 x scale, ... */
inline juce::AudioBuffer<float> makeRamp (int numSamples, float scale = 1.0f, int numChannels = 1)
{
    juce::AudioBuffer<float> ramp (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            ramp.setSample (c, i, scale * (float) i);
    return ramp;
}

/** How many draws of the creative engine's shared generator work makes, when it draws no other seed. */
inline int sharedDrawsMadeBy (const std::function<void()>& work)
{
    // The draw that follows the work marks how far the generator has moved. Replaying the seed
    // with 0, 1, 2 ... draws skipped finds the same value again: after eleven draws it is the
    // twelfth number. Work that takes 40 draws or more gives -1.
    double next = 0.0;
    {
        const ScopedRandomSeed seed (2024);
        work();
        next = CreativeVariationEngine::randomRange (0.0, 1.0);
    }
    for (int draws = 0; draws < 40; ++draws)
    {
        const ScopedRandomSeed seed (2024);
        for (int k = 0; k < draws; ++k)
            CreativeVariationEngine::randomRange (0.0, 1.0);
        if (CreativeVariationEngine::randomRange (0.0, 1.0) == next)
            return draws;
    }
    return -1;
}

} // namespace tx5::test
