/*
 * Shared building blocks for engines that synthesise sound: noise filling, per-channel filtering
 * and the loop that makes a batch. The batch loop owns the random generator and hands it to the
 * callback, which can pass it on to the noise functions, so successive variations continue one
 * random sequence.
 */
#include "variation/SynthesisSupport.h"

#include "core/RandomSeed.h"

#include <stdexcept>

namespace tx5::synthesis
{

void fillWithNoise (juce::AudioBuffer<float>& buffer, std::mt19937& generator)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* data = buffer.getWritePointer (c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            data[i] = noiseSample (generator);
    }
}

// The defaults cover all channels, while a first channel of 1 with a step of 2 takes every second
// one. The step must be positive or the loop does not advance.
void filterChannels (juce::AudioBuffer<float>& buffer, const juce::dsp::IIR::Coefficients<float>::Ptr& coefficients,
                     int firstChannel, int channelStep)
{
    for (int c = firstChannel; c < buffer.getNumChannels(); c += channelStep)
    {
        juce::dsp::IIR::Filter<float> filter (coefficients);
        auto* data = buffer.getWritePointer (c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            data[i] = filter.processSample (data[i]);
    }
}

std::vector<juce::AudioBuffer<float>> generateVariations (
    int count, const std::atomic<bool>* cancelFlag,
    const std::function<juce::AudioBuffer<float> (int index, std::mt19937& generator)>& make)
{
    // Checked before the cast below, which would turn a negative count into a huge size.
    if (count < 0)
        throw std::length_error ("negative variation count");
    std::vector<juce::AudioBuffer<float>> variations;
    variations.reserve ((size_t) count);
    std::mt19937 generator (randomDeviceSeed());
    // Stays in force for all calls of make, where decaying filter states could otherwise reach
    // slow subnormal values.
    const juce::ScopedNoDenormals noDenormals;
    for (int i = 0; i < count; ++i)
    {
        if (cancelFlag != nullptr && cancelFlag->load())
            break;
        variations.push_back (make (i, generator));
    }
    return variations;
}

} // namespace tx5::synthesis
