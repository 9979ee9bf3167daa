#pragma once

#include "variation/IVariationEngine.h"

#include <vector>

namespace tx5
{

/** The engine "direct_morph": every variation is the hit re-voiced by a low/high-pass crossfade at a random
    cutoff, a soft saturation and a reshaping of its own envelope. Ignores the effect switches. Confined to the
    thread that uses it. */
class DirectMorphEngine final : public IVariationEngine
{
public:
    DirectMorphEngine() = default;

    void setTarget (const juce::AudioBuffer<float>& target, double sampleRate) override;

    /** The mutation rate and strength are ignored. */
    std::vector<juce::AudioBuffer<float>> generate (int count, std::optional<float> mutationRate,
                                                    std::optional<float> mutationStrength) override;

    /** One smoothed RMS value per sample of the channels' mean: frames of sampleRate x windowFactor samples (8 to
        windowCap) every half window, spread evenly over the length by their index. */
    static std::vector<float> analyseEnvelope (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                               double windowFactor, int windowCap);

    /** One variation for a morph amount (0 low-passed, 1 high-passed) and a character amount (drive, tail). */
    juce::AudioBuffer<float> renderMorph (float morph, float character) const;

    /** Raises the target's envelope before and after its peak to the powers, each segment keeping its maximum. */
    void reshapeEnvelope (juce::AudioBuffer<float>& buffer, float attackPower, float decayPower) const;

    const std::vector<float>& getTargetEnvelope() const noexcept { return targetEnvelope_; }

private:
    juce::AudioBuffer<float> target_;
    double sampleRate_ = 44100.0;
    std::vector<float> targetEnvelope_;
};

} // namespace tx5
