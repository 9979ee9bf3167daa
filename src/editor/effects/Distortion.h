#pragma once

#include "editor/effects/ChannelBiquads.h"
#include "editor/effects/EffectProcessor.h"

namespace tx5::tx4juce
{

/** "distortion": pre-gain, tanh shaper, a Butterworth low-pass tone filter at 500 + 8000 × tone Hz and a
    built-in limiter. The whole-buffer form traces every step. Leaves audio alone until prepared. */
class DistortionProcessor final : public EffectProcessor
{
public:
    DistortionProcessor();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (juce::AudioBuffer<float>& buffer) override;
    void reset() override;
    juce::String getName() const override { return "Distortion"; }
    void setParameter (const juce::String& parameterId, float value) override;
    float getParameter (const juce::String& parameterId) const override;
    void processRealtime (juce::AudioBuffer<float>& buffer) noexcept override;

private:
    void rebuildToneFilter();

    ChannelBiquads toneFilter_;
    juce::dsp::Limiter<float> limiter_;
    double sampleRate_ = 44100.0;
    int preparedChannels_ = 0;
    float preGainDb_ = 0.0f;
    float drive_ = 0.5f;
    float tone_ = 0.5f;
    float level_ = 0.5f;
    float limiterCeilingDb_ = -0.1f;
    bool limiterEnabled_ = true;
};

/** "bitcrusher": bit-depth reduction and sample-and-hold. The held value and the hold counter are shared
    by all channels and carry on from one channel, and one call, to the next. */
class BitcrusherProcessor final : public EffectProcessor
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (juce::AudioBuffer<float>& buffer) override;
    void reset() override;
    juce::String getName() const override { return "Bitcrusher"; }
    void setParameter (const juce::String& parameterId, float value) override;
    float getParameter (const juce::String& parameterId) const override;
    void processRealtime (juce::AudioBuffer<float>& buffer) noexcept override;

private:
    double sampleRate_ = 44100.0;
    float held_ = 0.0f;
    juce::int64 counter_ = 0; // 64 bits: a preview looping for hours never wraps it
    float bitDepth_ = 16.0f;
    float reduction_ = 1.0f;
    float mix_ = 1.0f;
};

/** "voviri" (VoViri+): adds noise that follows the signal's envelope. One envelope serves every channel and
    runs on across calls; the noise passes a Butterworth high-pass at cutoff_freq, one filter state per channel. */
class VoViriProcessor final : public EffectProcessor
{
public:
    /** Seeds the generator from clockSeed(). */
    VoViriProcessor();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (juce::AudioBuffer<float>& buffer) override;
    void reset() override;
    juce::String getName() const override { return "VoViri+"; }
    void setParameter (const juce::String& parameterId, float value) override;
    float getParameter (const juce::String& parameterId) const override;
    void processRealtime (juce::AudioBuffer<float>& buffer) noexcept override;

    /** The noise filter's present design. */
    const juce::dsp::IIR::Coefficients<float>& getHighPassCoefficients() const { return *highPassDesign_; }

private:
    void rebuildHighPass();

    juce::Random random_;
    float envelope_ = 0.0f;
    ChannelBiquads highPass_;
    juce::dsp::IIR::Coefficients<float>::Ptr highPassDesign_;
    double sampleRate_ = 44100.0;
    float noiseVolume_ = 0.2f;
    float cutoffHz_ = 8000.0f;
    float envelopeFollow_ = 0.8f;
    int noiseType_ = 0;
};

} // namespace tx5::tx4juce
