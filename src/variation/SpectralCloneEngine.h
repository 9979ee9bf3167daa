#pragma once

#include "variation/IVariationEngine.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace tx5
{

/** The engine "spectral_clone": every variation is white noise shaped into eight bands by the target's measured
    band balance, each band's gain jittered. No sample of the target reaches the output. Ignores the effect
    switches. Confined to the thread that uses it. */
class SpectralCloneEngine final : public IVariationEngine
{
public:
    SpectralCloneEngine();

    void setTarget (const juce::AudioBuffer<float>& target, double sampleRate) override;

    /** The mutation rate and strength are ignored. */
    std::vector<juce::AudioBuffer<float>> generate (int count, std::optional<float> mutationRate,
                                                    std::optional<float> mutationStrength) override;

    /** The RMS after each band's filter, at least 0.0001, divided by their mean; all 1 for no samples. */
    std::vector<float> measureBandProfile (const juce::AudioBuffer<float>& buffer) const;

    const std::vector<float>& getBandCentres() const noexcept { return bandCentres_; }

private:
    /** The band-pass of a centre, lowered below Nyquist at low rates. */
    juce::dsp::IIR::Coefficients<float>::Ptr bandFilter (float centre) const;

    juce::AudioBuffer<float> target_;
    double sampleRate_ = 44100.0;
    std::vector<float> bandCentres_;
};

} // namespace tx5
