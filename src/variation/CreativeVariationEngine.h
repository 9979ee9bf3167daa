#pragma once

#include "variation/AudioQualityAnalyzer.h"
#include "variation/CreativeEffects.h"
#include "variation/IVariationEngine.h"
#include "variation/IntelligentConstraints.h"

#include <vector>

namespace tx5
{

/** The engine "creative": every variation is a fresh map of 39 random parameters rendered over a copy of the
    hit by a fixed chain of effects, clamped to the hit's drum type, sparing a strong attack, then normalised.
    An instance is confined to the thread that uses it; the process-wide generator behind randomRange is safe
    between engines on different threads. */
class CreativeVariationEngine final : public IVariationEngine, public CreativeEffects
{
public:
    static constexpr float pitchShieldStrength = 0.4f;
    static constexpr float chorusShieldStrength = 0.3f;
    static constexpr float reverbShieldStrength = 0.5f;

    CreativeVariationEngine() = default;

    void setTarget (const juce::AudioBuffer<float>& target, double sampleRate) override;

    /** The mutation rate and strength are ignored. The first variation is always reversed. */
    std::vector<juce::AudioBuffer<float>> generate (int count, std::optional<float> mutationRate,
                                                    std::optional<float> mutationStrength) override;

    /** Keeps the switches in the engine's own record, the one rendering reads. */
    void setEffectToggles (const EffectToggles& toggles) override;

    /** Uniform in [min, max) from the process-wide generator (53 random bits). Any thread. */
    static double randomRange (double min, double max);

    /** A fresh map of the 39 parameters of one variation. */
    ParameterMap generateParameters() const;

    /** Renders one variation from its own copy of the map: target ranges, the effect chain, normalisation. */
    juce::AudioBuffer<float> applyVariation (ParameterMap parameters) const;

    // Target ranges: each looks its keys up with insertion (absent keys start at 0), clamps and logs one line.
    static void constrainReverb (ParameterMap& parameters, DetectedDrumType drumType, bool strongAttack);
    static void constrainDelay (ParameterMap& parameters, DetectedDrumType drumType);
    static void constrainChorus (ParameterMap& parameters, DetectedDrumType drumType);
    static void constrainPitch (ParameterMap& parameters, DetectedDrumType drumType);
    static void constrainFilter (ParameterMap& parameters);

    /** Resamples by ratio from the start; keeps the length (a rise leaves silence at the end). */
    void applyPitchShift (juce::AudioBuffer<float>& buffer, double ratio) const;

    // The wrapped effect blended back towards the dry signal over the attack of a strong hit.
    void applyShieldedPitchShift (juce::AudioBuffer<float>& buffer, double ratio) const;
    void applyShieldedChorus (juce::AudioBuffer<float>& buffer, double rateHz, double depth) const;
    void applyShieldedReverb (juce::AudioBuffer<float>& buffer, double size, double mix) const;

    /** Weights of the processed signal: 1 - strength at the attack's start, recovering towards 1 at its end;
        all ones unless the attack is strong. Logs the envelope line for a strong attack. */
    static std::vector<float> shieldWeights (int length, const TransientInfo& transient, float strength);

    /** Towards an RMS of 0.01 .. 0.25 with the peak at most 0.92; gains within 1 % of unity are skipped. */
    static void applyCreativeNormalization (juce::AudioBuffer<float>& buffer);

    /** Peaks above 0.95 go to 0.6, peaks below 0.1 up to 0.4. */
    static void applyConservativeNormalization (juce::AudioBuffer<float>& buffer);

    const TransientInfo& getTransient() const noexcept { return transient_; }
    const FrequencyProfile& getFrequencyProfile() const noexcept { return profile_; }
    const EffectToggles& getCreativeToggles() const noexcept { return creativeToggles_; }

private:
    /** The chance test: draws once, also for an absent key. */
    static bool chance (const ParameterMap& parameters, const char* key);

    void blendShielded (juce::AudioBuffer<float>& processed, const juce::AudioBuffer<float>& dry, float strength) const;

    juce::AudioBuffer<float> target_;
    double sampleRate_ = 44100.0;
    EffectToggles creativeToggles_;
    TransientInfo transient_;
    FrequencyProfile profile_;
    EnvelopeInfo envelope_;
};

} // namespace tx5
