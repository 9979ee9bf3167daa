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
    /** Whether every variation is more than the target at another gain; false where the engine's own rules
        may leave one untouched (then at least one must be). */
    bool everyVariationChanges = true;
    /** For the engines that keep the attack: the samples in which every variation's onset (its first sample
        above a quarter of its peak) lies (empty: not checked). */
    juce::Range<int> attackWindow;
};

/** The shared check of an engine: every variation has the expected channels and length, peaks within the
    guard, holds no NaN, infinity or subnormal sample, is more than the target at another gain and, where
    asked, has its loudest sample in the attack window; and two runs of the generator under one fixed seed
    write identical files. Message thread. */
void checkEngine (const EngineExpectations& expected);

/** The target's attack as the engines find it: [start, end) of its transient. */
juce::Range<int> attackOf (const juce::AudioBuffer<float>& target, double sampleRate);

} // namespace tx5::test
