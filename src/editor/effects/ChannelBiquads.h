#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace tx5::tx4juce
{

/** One biquad per channel, all sharing one set of coefficients. Starts as a pass-through biquad for two
    channels, so later second-order coefficients never make a filter resize its state while processing. */
class ChannelBiquads
{
public:
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    ChannelBiquads();

    /** Makes one filter per channel (allocates) and clears them. */
    void prepare (int numChannels);

    /** Gives every channel these coefficients; state is kept. Must be second order. */
    void setCoefficients (Coefficients::Ptr coefficients);

    void reset() noexcept;

    /** Filters each channel that has a filter; channels beyond the prepared count pass unchanged. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** One sample through the channel's filter; a channel beyond the prepared count passes unchanged. */
    float processSample (int channel, float x) noexcept;

private:
    Coefficients::Ptr coefficients_;
    std::vector<juce::dsp::IIR::Filter<float>> filters_;
};

/** The design frequency kept below Nyquist, where the biquad formulas stop making sense. */
float designFrequency (float frequency, double sampleRate) noexcept;

} // namespace tx5::tx4juce
