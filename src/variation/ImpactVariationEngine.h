#pragma once

#include "variation/AudioQualityAnalyzer.h"
#include "variation/IVariationEngine.h"

#include <map>
#include <string>

namespace tx5
{

/** The engine "impact": every variation is the hit followed by a long silent tail that a big reverb and a long
    delay fill, with pitch jumps, reversal, a swell and a wide stereo image on top. An instance is confined to the
    thread that uses it; the generator it draws from is shared and safe between engines on different threads. */
class ImpactVariationEngine final : public IVariationEngine
{
public:
    using Parameters = std::map<std::string, double>;

    ImpactVariationEngine();

    void setTarget (const juce::AudioBuffer<float>& target, double sampleRate) override;

    /** The mutation rate and strength are ignored. */
    std::vector<juce::AudioBuffer<float>> generate (int count, std::optional<float> mutationRate,
                                                    std::optional<float> mutationStrength) override;

    /** Uniform in [min, max) from the process-wide impact generator (53 random bits). Any thread. */
    static double randomRange (double min, double max);

    /** A freshly drawn parameter map. */
    Parameters generateParameters() const;

    /** Renders one variation from the target and the current parameters. */
    juce::AudioBuffer<float> createVariation() const;

    double getParameter (const std::string& name, double fallback) const;
    void setParameters (Parameters parameters) { params_ = std::move (parameters); }

    // The chain's effects, each on the buffer in place, keeping its length and channels.
    void applyPitchShift (juce::AudioBuffer<float>& buffer, double ratio) const;
    void applyMassiveReverb (juce::AudioBuffer<float>& buffer, double size, double decay, double mix) const;
    void applyGateReverb (juce::AudioBuffer<float>& buffer, double size, double gatePosition, double mix) const;
    void applyShimmerReverb (juce::AudioBuffer<float>& buffer, double size, double mix, double shimmerRatio) const;
    void applyLongDelay (juce::AudioBuffer<float>& buffer, double time, double feedback, double mix) const;
    void applyPingPongDelay (juce::AudioBuffer<float>& buffer, double time, double feedback, double mix) const;
    void applyReverseDelay (juce::AudioBuffer<float>& buffer, double time, double mix) const;
    void applyStereoWidth (juce::AudioBuffer<float>& buffer, double width) const;

    /** Peaks above 0.95 go to 0.7, peaks below 0.1 up to 0.5; silence stays. */
    static void applyImpactNormalization (juce::AudioBuffer<float>& buffer);

    const TransientInfo& getTransient() const noexcept { return transient_; }
    const FrequencyProfile& getFrequencyProfile() const noexcept { return frequency_; }
    const EnvelopeInfo& getEnvelope() const noexcept { return envelope_; }

private:
    juce::AudioBuffer<float> target_;
    double sampleRate_ = 44100.0;
    TransientInfo transient_;
    FrequencyProfile frequency_;
    EnvelopeInfo envelope_;
    Parameters params_;
};

} // namespace tx5
