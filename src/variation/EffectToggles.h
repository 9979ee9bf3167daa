#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace tx5
{

/** Per-effect switches of one variation job; copied by value into jobs and engines. */
struct EffectToggles
{
    bool dynamicReverse = true;
    bool dynamicPitchShift = true;
    bool dynamicDistortion = true;
    bool dynamicNoise = true;
    bool dynamicFreqShift = true;
    bool dynamicTapeStop = true;
    bool dynamicStutter = true;
    bool dynamicBitcrush = true;
    bool dynamicPitchBend = true;
    bool dynamicSliceShuffle = true;
    bool dynamicAmpMod = true;
    bool dynamicTimeStretch = true;
    bool dynamicAmplitude = true;
    bool creativeReverb = true;
    bool creativeDelay = true;
    bool creativeChorus = true;
    bool impactReverb = true;
    bool impactDelay = true;
    bool impactStereoWidth = true;
    bool impactPitchShift = true;
    bool impactReverse = true;
    bool impactSwell = true;
    double impactReverbMix = 0.35;
    bool intelligentPreserveTransients = true;
    bool intelligentConstraints = true;
    bool intelligentNormalization = true;

    /** The 25 switches with their settings keys, in field order. */
    struct Switch
    {
        const char* key;
        bool EffectToggles::*field;
    };
    static const std::vector<Switch>& switches();

    /** Every switch and the reverb mix from the settings, each with its default when absent. */
    static EffectToggles fromSettings (const juce::PropertySet& settings);
};

} // namespace tx5
