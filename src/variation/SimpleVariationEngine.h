#pragma once

#include "variation/Genome.h"
#include "variation/IVariationEngine.h"

#include <map>
#include <string>

namespace tx5
{

/** Window, hop and frame count of the simple engine's envelope analysis of a target of numSamples. */
struct EnvelopeFraming
{
    int window = 1;
    int hop = 1;
    int frames = 0;
};
EnvelopeFraming envelopeFramingFor (int numSamples);

/** The engine "simple": a copy of the hit through a fixed chain of sample-level stages, each driven by a
    parameter of the variation's genome. Ignores the effect switches; takes named parameter overrides.
    Confined to the thread that uses it. */
class SimpleVariationEngine final : public IVariationEngine
{
public:
    SimpleVariationEngine();

    void setTarget (const juce::AudioBuffer<float>& target, double sampleRate) override;
    std::vector<juce::AudioBuffer<float>> generate (int count, std::optional<float> mutationRate,
                                                    std::optional<float> mutationStrength) override;

    /** Fixed values for every variation of the batch, applied after mutation and not clamped. */
    void setParameterOverrides (const std::map<std::string, double>& overrides);

    const std::vector<float>& getTargetEnvelope() const noexcept { return targetEnvelope_; }

private:
    using Values = std::map<std::string, double>;

    void computeTargetEnvelope();
    void applyShapeStage (juce::AudioBuffer<float>& buffer, const Values& values) const;
    void applyToneStage (juce::AudioBuffer<float>& buffer, const Values& values) const;
    void applyEnvelopeCurve (juce::AudioBuffer<float>& buffer, double exponent) const;
    void addEnvelopeNoise (juce::AudioBuffer<float>& buffer, double level) const;
    void applyAttackDecay (juce::AudioBuffer<float>& buffer, double attack, double decay) const;
    void applyThreeBandEq (juce::AudioBuffer<float>& buffer, double low, double mid, double high) const;

    juce::AudioBuffer<float> target_;
    double sampleRate_ = 44100.0;
    std::vector<float> targetEnvelope_;
    Genome baseGenome_;
    Values overrides_;
};

} // namespace tx5
