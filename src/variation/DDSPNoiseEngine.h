#pragma once

#include "variation/IVariationEngine.h"

#include <vector>

namespace tx5
{

/** The engine "ddsp_noise": every variation is filtered white noise under the target's own envelope, even channels
    low-passed and odd ones high-passed at a cutoff that cycles from one variation to the next. Ignores the effect
    switches. Confined to the thread that uses it. */
class DDSPNoiseEngine final : public IVariationEngine
{
public:
    DDSPNoiseEngine() = default;

    void setTarget (const juce::AudioBuffer<float>& target, double sampleRate) override;

    /** The mutation rate and strength are ignored. */
    std::vector<juce::AudioBuffer<float>> generate (int count, std::optional<float> mutationRate,
                                                    std::optional<float> mutationStrength) override;

    /** The direct-morph envelope follower with a 3 ms window of at most 512 samples. */
    static std::vector<float> analyseEnvelope (const juce::AudioBuffer<float>& buffer, double sampleRate);

    /** The low-pass cutoff of variation index (from 0): 1000, 2500, 4000 Hz, then again. */
    static double cutoffFor (int index) noexcept { return 1000.0 + 1500.0 * (index % 3); }

    const std::vector<float>& getTargetEnvelope() const noexcept { return targetEnvelope_; }

private:
    juce::AudioBuffer<float> target_;
    double sampleRate_ = 44100.0;
    std::vector<float> targetEnvelope_;
};

} // namespace tx5
