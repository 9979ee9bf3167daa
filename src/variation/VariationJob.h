#pragma once

#include "variation/EffectToggles.h"

#include <juce_core/juce_core.h>

namespace tx5
{

/** One request for variations of one sample, copied by value into the generator's queue and out again. */
struct VariationJob
{
    int sampleIndex = -1;
    juce::String samplePath;
    juce::String engine { "simple" }; // matched exactly by the generator
    int count = 10;
    juce::String sessionId;           // output folder under "variations_tx5"; listeners match events by it
    float mutationRate = 0.8f;
    float mutationStrength = 0.3f;
    bool preserveADSR = true;         // carried along; no engine reads it
    juce::NamedValueSet params;       // handed to the simple engine only
    EffectToggles toggles;            // handed to the dynamic, creative and impact engines only
};

} // namespace tx5
