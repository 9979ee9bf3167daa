#include "variation/DDSPNoiseEngine.h"

#include "variation/DirectMorphEngine.h"
#include "variation/PeakGuard.h"
#include "variation/SynthesisSupport.h"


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
    const auto length = std::max (target_.getNumSamples(), 1);
    const auto channels = std::max (target_.getNumChannels(), 1);
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    return synthesis::generateVariations (count, cancelFlag_, [&] (int index, std::mt19937& generator)
    {
        const auto cutoff = cutoffFor (index);
        const auto lowPass = Coefficients::makeLowPass (sampleRate_, (float) synthesis::belowNyquist (cutoff, sampleRate_));
        const auto highPass = Coefficients::makeHighPass (sampleRate_, (float) synthesis::belowNyquist (cutoff / 2.0, sampleRate_));

        juce::AudioBuffer<float> out (channels, length);
        synthesis::fillWithNoise (out, generator);
        synthesis::filterChannels (out, lowPass, 0, 2);
        synthesis::filterChannels (out, highPass, 1, 2);

        if (! targetEnvelope_.empty())
            for (int c = 0; c < channels; ++c)
                juce::FloatVectorOperations::multiply (out.getWritePointer (c), targetEnvelope_.data(),
                                                       std::min (length, (int) targetEnvelope_.size()));
        guardPeak (out, 0.7f);
        return out;
    });
}

} // namespace tx5
