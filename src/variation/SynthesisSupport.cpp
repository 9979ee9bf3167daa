#include "variation/SynthesisSupport.h"

#include "variation/SimpleVariationEngine.h"

namespace tx5::synthesis
{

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

void guardPeak (juce::AudioBuffer<float>& buffer, float newPeak)
{
    const auto peak = findPeak (buffer);
    if (peak > 0.95f)
        buffer.applyGain (newPeak / peak);
}

} // namespace tx5::synthesis
