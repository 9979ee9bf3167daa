#pragma once

#include "variation/AudioQualityAnalyzer.h"
#include "variation/IVariationEngine.h"
#include "variation/IntelligentConstraints.h"

#include <vector>

namespace tx5
{

/** The engine "dynamic": every variation is one of fifteen archetypes, a recipe of randomised effect parameters
    rendered over a copy of the hit by a fixed chain of effects. An instance is confined to the thread that uses
    it; its two shared generators are safe between engines on different threads. */
class FastSimpleVariationEngine final : public IVariationEngine
{
public:
    static constexpr int numArchetypes = 15;

    FastSimpleVariationEngine() = default;

    void setTarget (const juce::AudioBuffer<float>& target, double sampleRate) override;

    /** The mutation rate and strength are ignored. */
    std::vector<juce::AudioBuffer<float>> generate (int count, std::optional<float> mutationRate,
                                                    std::optional<float> mutationStrength) override;

    /** Uniform in [min, max) from the process-wide parameter generator (53 random bits). Any thread. */
    static double randomRange (double min, double max);

    /** One of the three values, each with chance 1/3, from the process-wide choice generator. Any thread. */
    static double randomChoice (double a, double b, double c);

    /** A fresh parameter map drawn by archetype index 0 to 14 (archetypes 1 to 15). */
    ParameterMap archetypeParameters (int index) const;

    /** Branch of the mixed-texture archetype for its three-way draw: 0 bitcrush, 1 stutter, 2 reverse. */
    static int mixedTextureBranch (double draw);

    /** Renders one variation: constraints, a copy of the target through the effect chain, normalisation. */
    juce::AudioBuffer<float> applyVariation (const ParameterMap& parameters) const;

    // The chain's effects, each on the variation in place (pitch, time and bend replace its contents).
    void applyPitchShift (juce::AudioBuffer<float>& buffer, double ratio) const;
    void applyTimeStretch (juce::AudioBuffer<float>& buffer, double ratio) const;
    void applyDistortion (juce::AudioBuffer<float>& buffer, double amount) const;
    void applyNoise (juce::AudioBuffer<float>& buffer, double level) const;
    void applyFrequencyShift (juce::AudioBuffer<float>& buffer, double frequency) const;
    void applyTapestop (juce::AudioBuffer<float>& buffer, double intensity, double duration) const;
    void applyStutter (juce::AudioBuffer<float>& buffer, double rate, double length) const;
    void applyBitcrush (juce::AudioBuffer<float>& buffer, double bits, double reduction) const;
    void applyPitchBend (juce::AudioBuffer<float>& buffer, double amount, double curve) const;
    void applySliceShuffle (juce::AudioBuffer<float>& buffer, int sliceCount, double intensity) const;
    void applyAmpMod (juce::AudioBuffer<float>& buffer, double rate, double depth) const;

    const TransientInfo& getTransient() const noexcept { return transient_; }
    const FrequencyProfile& getFrequencyProfile() const noexcept { return frequency_; }
    const EnvelopeInfo& getEnvelope() const noexcept { return envelope_; }

private:
    /** The effect's probability test; draws once unless the switch is off or p is 0.99 or more. */
    bool passes (bool enabled, double probability) const;

    /** Mixes processed over dry by the shield weights of the effect kind, when the shield is on. */
    void mixShielded (juce::AudioBuffer<float>& processed, const juce::AudioBuffer<float>& dry, int effectKind) const;

    juce::AudioBuffer<float> target_;
    double sampleRate_ = 44100.0;
    TransientInfo transient_;
    FrequencyProfile frequency_;
    EnvelopeInfo envelope_;
};

} // namespace tx5
