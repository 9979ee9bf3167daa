#pragma once

#include "editor/effects/EffectProcessor.h"

namespace tx5::tx4juce
{

/** "compressor": JUCE's compressor, parameters passed on unclamped. Leaves audio alone until prepared. */
class CompressorProcessor final : public EffectProcessor
{
public:
    CompressorProcessor();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (juce::AudioBuffer<float>& buffer) override;
    void reset() override;
    juce::String getName() const override { return "Compressor"; }
    void setParameter (const juce::String& parameterId, float value) override;
    float getParameter (const juce::String& parameterId) const override;
    void processRealtime (juce::AudioBuffer<float>& buffer) noexcept override;

private:
    juce::dsp::Compressor<float> compressor_;
    float thresholdDb_ = -12.0f;
    float ratio_ = 4.0f;
    float attackMs_ = 10.0f;
    float releaseMs_ = 100.0f;
    int preparedChannels_ = 0;
};

/** "limiter": JUCE's limiter at the ceiling, then the make-up gain, clipped at full scale.
    Leaves audio alone until prepared. */
class LimiterProcessor final : public EffectProcessor
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (juce::AudioBuffer<float>& buffer) override;
    void reset() override;
    juce::String getName() const override { return "Limiter"; }
    void setParameter (const juce::String& parameterId, float value) override;
    float getParameter (const juce::String& parameterId) const override;
    void processRealtime (juce::AudioBuffer<float>& buffer) noexcept override;

private:
    juce::dsp::Limiter<float> limiter_;
    float ceilingDb_ = -0.1f;
    float releaseMs_ = 10.0f;
    float gainDb_ = 0.0f;
    bool autoGain_ = true;
    int preparedChannels_ = 0;
};

/** "noise_gate": a per-sample gate with no envelope; quiet samples are scaled, loud ones pass. */
class NoiseGateProcessor final : public EffectProcessor
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (juce::AudioBuffer<float>& buffer) override;
    void reset() override {}
    juce::String getName() const override { return "Noise Gate"; }
    void setParameter (const juce::String& parameterId, float value) override;
    float getParameter (const juce::String& parameterId) const override;
    void processRealtime (juce::AudioBuffer<float>& buffer) noexcept override;

private:
    float threshold_ = 0.3f;
    float reduction_ = 2.0f;
    float preservation_ = 0.1f;
    float frequencyFocus_ = 1.5f;
};

} // namespace tx5::tx4juce
