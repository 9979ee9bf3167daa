/*
 * Declares a three-band and a six-band equaliser, each a set of stored settings beside a fixed
 * array of biquads derived from them. A change of setting or sample rate goes through the private
 * rebuild, and the process methods then need only the biquads and the enabled flag.
 */
#pragma once

#include "editor/effects/ChannelBiquads.h"
#include "editor/effects/EffectProcessor.h"

#include <array>

namespace tx5::tx4juce
{

/** "eq": low shelf 200 Hz, peak 1 kHz, high shelf 5 kHz; gains in dB taken as given. */
class EQProcessor final : public EffectProcessor
{
public:
    EQProcessor();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (juce::AudioBuffer<float>& buffer) override;
    void reset() override;
    juce::String getName() const override { return "3-Band EQ"; }
    void setParameter (const juce::String& parameterId, float value) override;
    float getParameter (const juce::String& parameterId) const override;
    void processRealtime (juce::AudioBuffer<float>& buffer) noexcept override;

private:
    // Recomputes all three bands from the fields below, so it must follow any change to them.
    void rebuild();

    double sampleRate_ = 44100.0;
    float lowGainDb_ = 0.0f;
    float midGainDb_ = 0.0f;
    float highGainDb_ = 0.0f;
    // Low shelf, peak, high shelf; rebuild addresses them by position.
    std::array<ChannelBiquads, 3> bands_;
};

/** "eq6": low shelf 80 Hz, four peaks, high shelf 8 kHz. Passes audio unchanged until the first rebuild. */
class EQ6Processor final : public EffectProcessor
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (juce::AudioBuffer<float>& buffer) override;
    void reset() override;
    juce::String getName() const override { return "6-Band EQ"; }
    void setParameter (const juce::String& parameterId, float value) override;
    float getParameter (const juce::String& parameterId) const override;
    void processRealtime (juce::AudioBuffer<float>& buffer) noexcept override;

private:
    struct Peak
    {
        // Frequencies and limits are in Hz. setParameter holds frequency between the two limits
        // and changes only the first three members.
        float gainDb, frequency, q, minFrequency, maxFrequency;
    };

    // Does nothing while sampleRate_ is 0 or less.
    void rebuild();

    double sampleRate_ = 44100.0;
    float lowGainDb_ = 0.0f;
    // low_mid, mid1, mid2, high_mid
    std::array<Peak, 4> peaks_ { { { 0.0f, 250.0f, 1.0f, 80.0f, 800.0f },
                                   { 0.0f, 500.0f, 1.0f, 200.0f, 2000.0f },
                                   { 0.0f, 1000.0f, 1.0f, 500.0f, 5000.0f },
                                   { 0.0f, 2000.0f, 1.0f, 1000.0f, 10000.0f } } };
    float highGainDb_ = 0.0f;
    // Low shelf, the four of peaks_ in order, high shelf: peak n is band n + 1.
    std::array<ChannelBiquads, 6> bands_;
};

} // namespace tx5::tx4juce
