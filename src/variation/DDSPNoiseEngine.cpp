#include "variation/DDSPNoiseEngine.h"

#include "core/RandomSeed.h"
#include "variation/DirectMorphEngine.h"
#include "variation/SynthesisSupport.h"

#include <random>
#include <stdexcept>

namespace tx5
{

void DDSPNoiseEngine::setTarget (const juce::AudioBuffer<float>& target, double sampleRate)
{
    target_.makeCopyOf (target);
    sampleRate_ = sampleRate;
    targetEnvelope_ = analyseEnvelope (target_, sampleRate_);
}

std::vector<float> DDSPNoiseEngine::analyseEnvelope (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    return DirectMorphEngine::analyseEnvelope (buffer, sampleRate, 0.003, 512);
}

std::vector<juce::AudioBuffer<float>> DDSPNoiseEngine::generate (int count, std::optional<float>, std::optional<float>)
{
    if (count < 0)
        throw std::length_error ("negative variation count");
    std::vector<juce::AudioBuffer<float>> variations;
    variations.reserve ((size_t) count);
    const auto length = std::max (target_.getNumSamples(), 1);
    const auto channels = std::max (target_.getNumChannels(), 1);
    std::mt19937 generator (randomDeviceSeed());
    const juce::ScopedNoDenormals noDenormals;

    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    for (int v = 0; v < count; ++v)
    {
        if (isCancelled())
            break;
        const auto cutoff = cutoffFor (v);
        const auto lowPass = Coefficients::makeLowPass (sampleRate_, (float) synthesis::belowNyquist (cutoff, sampleRate_));
        const auto highPass = Coefficients::makeHighPass (sampleRate_, (float) synthesis::belowNyquist (cutoff / 2.0, sampleRate_));

        juce::AudioBuffer<float> out (channels, length);
        for (int c = 0; c < channels; ++c)
        {
            auto* data = out.getWritePointer (c);
            for (int i = 0; i < length; ++i)
                data[i] = synthesis::noiseSample (generator);
        }
        synthesis::filterChannels (out, lowPass, 0, 2);
        synthesis::filterChannels (out, highPass, 1, 2);

        if (! targetEnvelope_.empty())
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::multiply (out.getWritePointer (c), targetEnvelope_.data(),
                                                       std::min (length, (int) targetEnvelope_.size()));
        synthesis::guardPeak (out, 0.7f);
        variations.push_back (std::move (out));
    }
    return variations;
}

} // namespace tx5
