#pragma once

#include "editor/effects/EffectProcessor.h"

namespace tx5::tx4juce
{

/** "delay": a feedback echo on a four-second delay line, its time free or from a note division. The whole-buffer
    form lengthens the buffer by the echoes' tail (extend_tail); the audio-thread form leaves the tail to the line.
    Leaves audio alone until prepared, and channels beyond the prepared count untouched. */
class DelayProcessor final : public EffectProcessor
{
public:
    /** Sizes the line to four seconds: its storage never changes in process. */
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (juce::AudioBuffer<float>& buffer) override;
    void reset() override;
    juce::String getName() const override { return "Delay"; }
    void setParameter (const juce::String& parameterId, float value) override;
    float getParameter (const juce::String& parameterId) const override;
    void processRealtime (juce::AudioBuffer<float>& buffer) noexcept override;

    /** The samples the whole-buffer form appends for the echoes: the delay time (as set, even beyond the
        line's four seconds) times the echoes until one is 60 dB down, at most 32; 0 without extend_tail. */
    int tailSamples() const noexcept;

private:
    double delaySeconds() const noexcept;
    /** Runs the line over the buffer; samples from inputLength on count as silence in. */
    void render (juce::AudioBuffer<float>& buffer, int inputLength) noexcept;

    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> line_;
    double sampleRate_ = 44100.0;
    int preparedChannels_ = 0;
    float delayMs_ = 250.0f;
    float feedback_ = 0.3f;
    float mix_ = 0.3f;
    bool tempoSync_ = true;
    float bpm_ = 120.0f;
    int noteDivisionIndex_ = 2;
    bool extendTail_ = true;
};

/** "reverb": JUCE's reverb on one or two channels (other counts pass unchanged). While the wet level is above 0
    the whole-buffer form appends the reverberation in 256-sample blocks until one is below 0.001, at most ten
    seconds; rendering it advances the reverb, so the next call continues from the tail's end. */
class ReverbProcessor final : public EffectProcessor
{
public:
    ReverbProcessor();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (juce::AudioBuffer<float>& buffer) override;
    void reset() override;
    juce::String getName() const override { return "Reverb"; }
    void setParameter (const juce::String& parameterId, float value) override;
    float getParameter (const juce::String& parameterId) const override;
    void processRealtime (juce::AudioBuffer<float>& buffer) noexcept override;

    static constexpr int tailBlockSize = 256;

private:
    void handParameters();
    void run (juce::dsp::AudioBlock<float> block) noexcept;

    juce::dsp::Reverb reverb_;
    double sampleRate_ = 44100.0;
    float roomSize_ = 0.5f;
    float damping_ = 0.5f;
    float width_ = 1.0f;
    float wetLevel_ = 0.33f;
    float dryLevel_ = 0.4f;
};

} // namespace tx5::tx4juce
