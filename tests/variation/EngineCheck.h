#pragma once

#include "variation/IVariationEngine.h"

#include <functional>
#include <memory>

namespace tx5::test
{

/** What every engine must give for one target, as its own Part states it. */
struct EngineExpectations
{
    juce::String engineName;     // the generator's name of the engine
    juce::AudioBuffer<float> target;
    double sampleRate = 44100.0;
    int count = 4;
    float mutationRate = 0.8f;
    float mutationStrength = 0.3f;
    int channels = 0;            // of every variation
    int length = 0;              // samples of every variation
    int maxLength = 0;           // above length: every variation's length lies in [length, maxLength]
    float peakLimit = 0.95f;     // the engine's level guard
    EffectToggles toggles;       // for the engines that read them
};

/** The shared check of an engine: every variation has the expected channels and length, peaks within the
    guard and holds no NaN, infinity or subnormal sample; and two runs of the generator under one fixed seed
    write identical files. Message thread. */
void checkEngine (const EngineExpectations& expected);

} // namespace tx5::test
