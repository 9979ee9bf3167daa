#include "variation/EffectToggles.h"

namespace tx5
{

const std::vector<EffectToggles::Switch>& EffectToggles::switches()
{
    static const std::vector<Switch> table {
        { "dynamic_effect_reverse", &EffectToggles::dynamicReverse },
        { "dynamic_effect_pitchshift", &EffectToggles::dynamicPitchShift },
        { "dynamic_effect_distortion", &EffectToggles::dynamicDistortion },
        { "dynamic_effect_noise", &EffectToggles::dynamicNoise },
        { "dynamic_effect_freqshift", &EffectToggles::dynamicFreqShift },
        { "dynamic_effect_tapestop", &EffectToggles::dynamicTapeStop },
        { "dynamic_effect_stutter", &EffectToggles::dynamicStutter },
        { "dynamic_effect_bitcrush", &EffectToggles::dynamicBitcrush },
        { "dynamic_effect_pitchbend", &EffectToggles::dynamicPitchBend },
        { "dynamic_effect_sliceshuffle", &EffectToggles::dynamicSliceShuffle },
        { "dynamic_effect_ampmod", &EffectToggles::dynamicAmpMod },
        { "dynamic_effect_timestretch", &EffectToggles::dynamicTimeStretch },
        { "dynamic_effect_amplitude", &EffectToggles::dynamicAmplitude },
        { "creative_effect_reverb", &EffectToggles::creativeReverb },
        { "creative_effect_delay", &EffectToggles::creativeDelay },
        { "creative_effect_chorus", &EffectToggles::creativeChorus },
        { "impact_effect_reverb", &EffectToggles::impactReverb },
        { "impact_effect_delay", &EffectToggles::impactDelay },
        { "impact_effect_stereowidth", &EffectToggles::impactStereoWidth },
        { "impact_effect_pitchshift", &EffectToggles::impactPitchShift },
        { "impact_effect_reverse", &EffectToggles::impactReverse },
        { "impact_effect_swell", &EffectToggles::impactSwell },
        { "intelligent_preserve_transients", &EffectToggles::intelligentPreserveTransients },
        { "intelligent_constraints", &EffectToggles::intelligentConstraints },
        { "intelligent_normalization", &EffectToggles::intelligentNormalization },
    };
    return table;
}

EffectToggles EffectToggles::fromSettings (const juce::PropertySet& settings)
{
    EffectToggles toggles;
    for (const auto& entry : switches())
        toggles.*entry.field = settings.getBoolValue (entry.key, true);
    toggles.impactReverbMix = settings.getDoubleValue ("impact_reverb_mix", 0.35);
    return toggles;
}

} // namespace tx5
