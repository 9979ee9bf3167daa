#pragma once

#include "editor/effects/EffectProcessor.h"

#include <vector>

namespace tx5::tx4juce
{

/** "pitch_shift": resamples each channel within the buffer's length (linear, or cubic with alt_algo) by whole
    semitones, with an optional one-pole tone tilt on the first two channels, then the output guard. An upward
    shift holds the last sample at the end; a downward one cuts the end off. The buffer is the whole sound, so
    the audio-thread form leaves blocks alone. */
class PitchShiftProcessor final : public EffectProcessor
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (juce::AudioBuffer<float>& buffer) override;
    void reset() override {}
    juce::String getName() const override { return "Pitch Shift"; }
    void setParameter (const juce::String& parameterId, float value) override;
    float getParameter (const juce::String& parameterId) const override;
    void processRealtime (juce::AudioBuffer<float>&) noexcept override {}

private:
    double sampleRate_ = 44100.0;
    float toneStates_[2] = { 0.0f, 0.0f }; // never cleared: they run on across calls
    std::vector<float> shifted_;
    int semitones_ = 0;
    float formant_ = 0.0f;
    bool cubic_ = false;
    float mix_ = 1.0f;
};

} // namespace tx5::tx4juce
