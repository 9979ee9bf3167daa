#pragma once

#include "editor/effects/ChannelBiquads.h"
#include "editor/effects/EffectProcessor.h"

namespace tx5::tx4juce
{

/** A resonant high- or low-pass biquad with Q = resonance + 0.1. Its "gain" is stored only.
    Passes audio unchanged until the first rebuild. */
class PassFilterProcessor : public EffectProcessor
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (juce::AudioBuffer<float>& buffer) override;
    void reset() override;
    void setParameter (const juce::String& parameterId, float value) override;
    float getParameter (const juce::String& parameterId) const override;
    void processRealtime (juce::AudioBuffer<float>& buffer) noexcept override;

protected:
    enum class Kind
    {
        highPass,
        lowPass
    };

    PassFilterProcessor (Kind kind, float defaultCutoff, float minCutoff, float maxCutoff);

private:
    void rebuild();

    const Kind kind_;
    const float minCutoff_, maxCutoff_;
    double sampleRate_ = 44100.0;
    float cutoff_;
    float resonance_ = 0.1f;
    float gainDb_ = 0.0f;
    ChannelBiquads filter_;
};

/** "highpass_filter": cutoff 20 to 8000 Hz, default 200. */
class HighPassFilterProcessor final : public PassFilterProcessor
{
public:
    HighPassFilterProcessor() : PassFilterProcessor (Kind::highPass, 200.0f, 20.0f, 8000.0f) {}
    juce::String getName() const override { return "High-Pass Filter"; }
};

/** "lowpass_filter": cutoff 100 to 20000 Hz, default 8000. */
class LowPassFilterProcessor final : public PassFilterProcessor
{
public:
    LowPassFilterProcessor() : PassFilterProcessor (Kind::lowPass, 8000.0f, 100.0f, 20000.0f) {}
    juce::String getName() const override { return "Low-Pass Filter"; }
};

} // namespace tx5::tx4juce
