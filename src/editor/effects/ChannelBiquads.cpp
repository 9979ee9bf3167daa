/*
 * Filters audio with one second-order filter per channel; each keeps its own state while all point
 * to one reference-counted coefficient object. New coefficients replace that pointer in every
 * filter, so the sound carries on from the existing state. Preparing builds fresh filters with the
 * current coefficients, and must come first when more than two channels are to be filtered.
 */
#include "editor/effects/ChannelBiquads.h"

namespace tx5::tx4juce
{

ChannelBiquads::ChannelBiquads()
    : coefficients_ (new Coefficients (1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f))
{
    prepare (2);
}

void ChannelBiquads::prepare (int numChannels)
{
    filters_.clear();
    // A count of zero or less still makes one filter.
    for (int channel = 0; channel < std::max (numChannels, 1); ++channel)
        filters_.emplace_back (coefficients_);
}

void ChannelBiquads::setCoefficients (Coefficients::Ptr coefficients)
{
    jassert (coefficients != nullptr && coefficients->getFilterOrder() == 2);
    coefficients_ = std::move (coefficients);
    for (auto& filter : filters_)
        filter.coefficients = coefficients_;
}

void ChannelBiquads::reset() noexcept
{
    for (auto& filter : filters_)
        filter.reset();
}

void ChannelBiquads::process (juce::AudioBuffer<float>& buffer) noexcept
{
    juce::dsp::AudioBlock<float> block (buffer);
    const auto channels = std::min ((size_t) buffer.getNumChannels(), filters_.size());
    for (size_t channel = 0; channel < channels; ++channel)
    {
        auto channelBlock = block.getSingleChannelBlock (channel);
        filters_[channel].process (juce::dsp::ProcessContextReplacing<float> (channelBlock));
    }
}

float ChannelBiquads::processSample (int channel, float x) noexcept
{
    return channel >= 0 && (size_t) channel < filters_.size() ? filters_[(size_t) channel].processSample (x) : x;
}

// At 48000 Hz the limit is 23520 Hz, so 30000 becomes 23520 and 1000 stays as it is.
float designFrequency (float frequency, double sampleRate) noexcept
{
    return std::min (frequency, (float) (sampleRate * 0.49));
}

} // namespace tx5::tx4juce
