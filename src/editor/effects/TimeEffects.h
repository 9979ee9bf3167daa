#pragma once

#include "editor/effects/EffectProcessor.h"

#include <vector>

namespace tx5::tx4juce
{

/** "stutter": repeats the loudest short chunk of a region of the buffer over that region, with crossfades
    from and back to the dry sound. Treats the buffer as the whole sound: the audio-thread form leaves
    blocks alone. A region shorter than its chunk is left unchanged. */
class StutterProcessor final : public EffectProcessor
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (juce::AudioBuffer<float>& buffer) override;
    void reset() override {}
    juce::String getName() const override { return "Stutter"; }
    void setParameter (const juce::String& parameterId, float value) override;
    float getParameter (const juce::String& parameterId) const override;
    void processRealtime (juce::AudioBuffer<float>&) noexcept override {}

private:
    double sampleRate_ = 44100.0;
    std::vector<float> region_;
    float rate_ = 16.0f;
    float tempo_ = 120.0f;
    bool tempoSync_ = true;
    float bpm_ = 120.0f;
    int noteDivision_ = 3;
    float length_ = 0.25f;
    float chunkSize_ = 0.1f;
    float intensity_ = 1.0f;
    float position_ = 0.5f;
};

/** "tapestop": slows a region of the buffer down to a near halt, reading from a copy of the dry sound, with
    a fade-in from the dry sound and a fade-out at the region's end. Traces every call, also disabled ones.
    The audio-thread form leaves blocks alone. */
class TapestopProcessor final : public EffectProcessor
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (juce::AudioBuffer<float>& buffer) override;
    void reset() override {}
    juce::String getName() const override { return "Tapestop"; }
    void setParameter (const juce::String& parameterId, float value) override;
    float getParameter (const juce::String& parameterId) const override;
    void processRealtime (juce::AudioBuffer<float>&) noexcept override {}

private:
    double sampleRate_ = 44100.0;
    juce::AudioBuffer<float> dry_;
    std::vector<float> speed_, volume_;
    float intensity_ = 0.7f;
    float duration_ = 0.4f;
    float startPosition_ = 1.0f;
    float fadeIn_ = 0.2f;
    float onsetSmoothness_ = 0.3f;
    bool tempoSync_ = false;
    float bpm_ = 120.0f;
    int noteDivision_ = 0;
};

/** "reverse": plays the whole buffer (mode 0), a region (1) or the second half (2) backwards.
    The audio-thread form leaves blocks alone. */
class ReverseProcessor final : public EffectProcessor
{
public:
    void prepare (const juce::dsp::ProcessSpec&) override {}
    void process (juce::AudioBuffer<float>& buffer) override;
    void reset() override {}
    juce::String getName() const override { return "Reverse"; }
    void setParameter (const juce::String& parameterId, float value) override;
    float getParameter (const juce::String& parameterId) const override;
    void processRealtime (juce::AudioBuffer<float>&) noexcept override {}

private:
    std::vector<float> reversed_;
    float intensity_ = 1.0f;
    float regionStart_ = 0.0f;
    float regionEnd_ = 1.0f;
    float crossfade_ = 0.01f;
    int mode_ = 0;
};

} // namespace tx5::tx4juce
