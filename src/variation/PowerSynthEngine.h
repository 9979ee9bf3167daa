#pragma once

#include "variation/IVariationEngine.h"

namespace tx5
{

/** The engine "power_synth": every variation is a new one-channel sound, a pitch-swept sine sub kick (60 %) or a
    short noise burst over a 180 Hz body, at the target's rate; the target's audio is not used. Ignores the effect
    switches. Confined to the thread that uses it. */
class PowerSynthEngine final : public IVariationEngine
{
public:
    PowerSynthEngine() = default;

    /** Keeps only the rate. */
    void setTarget (const juce::AudioBuffer<float>& target, double sampleRate) override;

    /** The mutation rate and strength are ignored. */
    std::vector<juce::AudioBuffer<float>> generate (int count, std::optional<float> mutationRate,
                                                    std::optional<float> mutationStrength) override;

    /** A decaying burst of its own noise at noiseMix over a 180 Hz sine, seconds long. */
    juce::AudioBuffer<float> renderNoiseBurst (double seconds, float noiseMix) const;

private:
    double sampleRate_ = 44100.0;
};

} // namespace tx5
