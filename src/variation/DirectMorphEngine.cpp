#include "variation/DirectMorphEngine.h"

#include "variation/PeakGuard.h"
#include "variation/SynthesisSupport.h"

#include <algorithm>
#include <cmath>

namespace tx5
{

void DirectMorphEngine::setTarget (const juce::AudioBuffer<float>& target, double sampleRate)
{
    target_.makeCopyOf (target);
    sampleRate_ = sampleRate;
    targetEnvelope_ = analyseEnvelope (target_, sampleRate_, 0.005, 1024);
}

std::vector<float> DirectMorphEngine::analyseEnvelope (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                                       double windowFactor, int windowCap)
{
    const auto n = buffer.getNumSamples();
    const auto channels = buffer.getNumChannels();
    std::vector<float> envelope ((size_t) n, 0.0f);
    if (n == 0)
        return envelope;

    std::vector<float> mono ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        double sum = 0.0;
        for (int c = 0; c < channels; ++c)
            sum += buffer.getSample (c, i);
        mono[(size_t) i] = (float) (sum / std::max (channels, 1));
    }

    const auto window = std::max (8, std::min ((int) (sampleRate * windowFactor), windowCap));
    const auto hop = std::max (1, window / 2);
    std::vector<float> frames;
    for (int s = 0; s < n; s += hop)
    {
        const auto end = std::min (s + window, n);
        double sum = 0.0;
        for (int i = s; i < end; ++i)
            sum += (double) mono[(size_t) i] * mono[(size_t) i];
        frames.push_back ((float) std::sqrt (sum / std::max (end - s, 1)));
    }

    std::fill (envelope.begin(), envelope.end(), frames.front());
    const auto numFrames = (int) frames.size();
    if (numFrames >= 2)
        for (int i = 0; i < n; ++i)
        {
            const auto t = (float) i / (float) (n - 1);
            const auto p = (float) (numFrames - 1) * t;
            const auto k = (int) std::floor (p);
            const auto f = p - (float) k;
            envelope[(size_t) i] = (1.0f - f) * frames[(size_t) k] + f * frames[(size_t) std::min (k + 1, numFrames - 1)];
        }
    return envelope;
}

std::vector<juce::AudioBuffer<float>> DirectMorphEngine::generate (int count, std::optional<float>, std::optional<float>)
{
    return synthesis::generateVariations (count, cancelFlag_, [this] (int, std::mt19937& generator)
    {
        const auto morph = synthesis::unitFloat (generator);
        const auto character = synthesis::unitFloat (generator);
        return renderMorph (morph, character);
    });
}

juce::AudioBuffer<float> DirectMorphEngine::renderMorph (float morph, float character) const
{
    juce::AudioBuffer<float> out;
    out.makeCopyOf (target_);
    const auto n = out.getNumSamples();

    const auto cutoff = synthesis::belowNyquist (juce::jlimit (80.0, 10000.0, 200.0 * std::pow (40.0, (double) morph)),
                                                 sampleRate_);
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    const auto lowPass = Coefficients::makeLowPass (sampleRate_, (float) cutoff);
    const auto highPass = Coefficients::makeHighPass (sampleRate_, (float) cutoff);

    juce::AudioBuffer<float> low, high;
    low.makeCopyOf (out);
    high.makeCopyOf (out);
    synthesis::filterChannels (low, lowPass);
    synthesis::filterChannels (high, highPass);
    for (int c = 0; c < out.getNumChannels(); ++c)
    {
        auto* data = out.getWritePointer (c);
        const auto* a = low.getReadPointer (c);
        const auto* b = high.getReadPointer (c);
        for (int i = 0; i < n; ++i)
            data[i] = (1.0f - morph) * a[i] + morph * b[i];
    }

    const auto drive = 1.0f + 3.0f * character;
    for (int c = 0; c < out.getNumChannels(); ++c)
    {
        auto* data = out.getWritePointer (c);
        for (int i = 0; i < n; ++i)
            data[i] = std::tanh (drive * data[i]) / drive;
    }

    reshapeEnvelope (out, 0.8f + 0.4f * (1.0f - morph), 0.8f + 0.4f * character);
    guardPeak (out, 0.7f);
    return out;
}

void DirectMorphEngine::reshapeEnvelope (juce::AudioBuffer<float>& buffer, float attackPower, float decayPower) const
{
    const auto& env = targetEnvelope_;
    if (env.empty())
        return;
    const auto length = (int) env.size();

    int peakIndex = 0;
    float peak = 0.0f;
    for (int k = 0; k < length; ++k)
        if (env[(size_t) k] > peak)
        {
            peak = env[(size_t) k];
            peakIndex = k;
        }

    auto shaped = env;
    const auto raise = [&shaped] (int from, int to, float power)
    {
        float top = 0.0f;
        for (int k = from; k < to; ++k)
            top = std::max (top, shaped[(size_t) k]);
        if (top > 0.0f)
            for (int k = from; k < to; ++k)
                shaped[(size_t) k] = top * std::pow (std::max (shaped[(size_t) k] / top, 0.0f), power);
    };
    if (peakIndex > 0 && std::abs (attackPower - 1.0f) > 0.001f)
        raise (0, peakIndex, attackPower);
    if (peakIndex < length - 1 && std::abs (decayPower - 1.0f) > 0.001f)
        raise (peakIndex, length, decayPower);

    const auto n = std::min (length, buffer.getNumSamples());
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* data = buffer.getWritePointer (c);
        for (int k = 0; k < n; ++k)
            data[k] *= shaped[(size_t) k] / (1e-8f + env[(size_t) k]);
    }
}

} // namespace tx5
