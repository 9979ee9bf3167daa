#include "patterns/BandProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <limits>

namespace tx5
{

namespace
{
constexpr float filterQ = 0.707f;
constexpr float activeThreshold = 0.001f;

/** One second-order section, the arithmetic of juce::dsp::IIR::Filter written out with the coefficients in
    locals and two channels run side by side: the same samples, without the per-sample checks, and the two
    channels' recursions overlap. */
struct Biquad
{
    explicit Biquad (const float* c) : b0 (c[0]), b1 (c[1]), b2 (c[2]), a1 (c[3]), a2 (c[4]) {}

    float process (float input, float& s0, float& s1) const noexcept
    {
        const auto output = (b0 * input) + s0;
        s0 = (b1 * input) - (a1 * output) + s1;
        s1 = (b2 * input) - (a2 * output);
        return output;
    }

    float b0, b1, b2, a1, a2;
};

void filterInPlace (juce::AudioBuffer<float>& buffer, const juce::dsp::IIR::Coefficients<float>::Ptr& coefficients)
{
    jassert (coefficients->getFilterOrder() == 2);
    const Biquad biquad (coefficients->getRawCoefficients());
    const auto samples = buffer.getNumSamples();
    int c = 0;
    for (; c + 1 < buffer.getNumChannels(); c += 2)
    {
        auto* x = buffer.getWritePointer (c);
        auto* y = buffer.getWritePointer (c + 1);
        float xs0 = 0.0f, xs1 = 0.0f, ys0 = 0.0f, ys1 = 0.0f;
        for (int i = 0; i < samples; ++i)
        {
            x[i] = biquad.process (x[i], xs0, xs1);
            y[i] = biquad.process (y[i], ys0, ys1);
        }
    }
    for (; c < buffer.getNumChannels(); ++c)
    {
        auto* x = buffer.getWritePointer (c);
        float s0 = 0.0f, s1 = 0.0f;
        for (int i = 0; i < samples; ++i)
            x[i] = biquad.process (x[i], s0, s1);
    }
}

float limitCutoff (float cutoffHz, double sampleRate)
{
    auto cutoff = juce::jmax (20.0f, cutoffHz);
    return juce::jmin (cutoff, (float) (0.45 * sampleRate));
}

/** Follows one channel's level with a fast-attack, slow-release envelope and raises each sample by how far it
    rises above it. */
struct TransientBooster
{
    float process (float sample) noexcept
    {
        const auto level = std::abs (sample);
        const auto coefficient = level > envelope ? attack : release;
        envelope = (1.0f - coefficient) * level + coefficient * envelope;
        const auto rise = envelope > 0.0001f ? (level - envelope) / envelope : 0.0f;
        const auto transient = rise > 0.0f ? juce::jmin (rise, 1.0f) : 0.0f;
        return sample * (1.0f + transient * extra);
    }

    float attack, release, extra;
    float envelope = 0.0f;
};

/** One band's shaping stages as one chain: high-pass, low-pass, transient boost, then the floor and ceiling
    gates (a sample the floor silences has level 0, which no ceiling removes). */
struct ShapingChain
{
    struct ChannelState
    {
        float highPass0 = 0.0f, highPass1 = 0.0f, lowPass0 = 0.0f, lowPass1 = 0.0f;
        TransientBooster booster;
    };

    float process (float sample, ChannelState& state) const noexcept
    {
        if (useHighPass)
            sample = highPass.process (sample, state.highPass0, state.highPass1);
        if (useLowPass)
            sample = lowPass.process (sample, state.lowPass0, state.lowPass1);
        if (useBoost)
            sample = state.booster.process (sample);
        const auto level = std::abs (sample);
        return (level < gateLow || level > gateHigh) ? 0.0f : sample;
    }

    bool useHighPass, useLowPass, useBoost;
    Biquad highPass, lowPass;
    TransientBooster booster; // the starting state of every channel
    float gateLow, gateHigh;
};
} // namespace

BandProcessor::BandProcessor()
{
    juce::Logger::writeToLog ("[BandProcessor] Initialized");
}

juce::AudioBuffer<float> BandProcessor::processBand (const juce::AudioBuffer<float>& band, double sampleRate,
                                                     float lowHz, float highHz, const BandSettings& settings) const
{
    const auto channels = band.getNumChannels();
    const auto samples = band.getNumSamples();
    juce::AudioBuffer<float> out (channels, samples);
    if (samples == 0)
        return out;

    // Every stage runs in one pass over the samples, two channels side by side: the stages' recursions overlap
    // and each sample is read and written once.
    const auto width = highHz - lowHz;
    const auto useFloor = settings.floorEnabled && settings.floor > activeThreshold;
    const auto useCeiling = settings.ceilEnabled && settings.ceil < 0.999f;
    const auto highPass = juce::dsp::IIR::Coefficients<float>::makeHighPass (
        sampleRate, limitCutoff (lowHz + settings.lowCut * width, sampleRate), filterQ);
    const auto lowPass = juce::dsp::IIR::Coefficients<float>::makeLowPass (
        sampleRate, limitCutoff (highHz - settings.highCut * width, sampleRate), filterQ);
    const ShapingChain chain { settings.lowCut > activeThreshold,
                               settings.highCut > activeThreshold,
                               settings.transientBoostDb > 0.1f,
                               Biquad (highPass->getRawCoefficients()),
                               Biquad (lowPass->getRawCoefficients()),
                               { (float) std::exp (-1000.0 / sampleRate), (float) std::exp (-10.0 / sampleRate),
                                 juce::Decibels::decibelsToGain (settings.transientBoostDb, -1000.0f) - 1.0f },
                               useFloor ? settings.floor : 0.0f,
                               useCeiling ? settings.ceil : std::numeric_limits<float>::infinity() };

    int c = 0;
    for (; c + 1 < channels; c += 2)
    {
        const auto* inLeft = band.getReadPointer (c);
        const auto* inRight = band.getReadPointer (c + 1);
        auto* left = out.getWritePointer (c);
        auto* right = out.getWritePointer (c + 1);
        ShapingChain::ChannelState leftState { 0.0f, 0.0f, 0.0f, 0.0f, chain.booster };
        auto rightState = leftState;
        for (int i = 0; i < samples; ++i)
        {
            left[i] = chain.process (inLeft[i], leftState);
            right[i] = chain.process (inRight[i], rightState);
        }
    }
    for (; c < channels; ++c)
    {
        const auto* in = band.getReadPointer (c);
        auto* x = out.getWritePointer (c);
        ShapingChain::ChannelState state { 0.0f, 0.0f, 0.0f, 0.0f, chain.booster };
        for (int i = 0; i < samples; ++i)
            x[i] = chain.process (in[i], state);
    }
    return out;
}

void BandProcessor::applyHighPass (juce::AudioBuffer<float>& buffer, float cutoffHz, double sampleRate)
{
    filterInPlace (buffer, juce::dsp::IIR::Coefficients<float>::makeHighPass (sampleRate, limitCutoff (cutoffHz, sampleRate),
                                                                             filterQ));
}

void BandProcessor::applyLowPass (juce::AudioBuffer<float>& buffer, float cutoffHz, double sampleRate)
{
    filterInPlace (buffer, juce::dsp::IIR::Coefficients<float>::makeLowPass (sampleRate, limitCutoff (cutoffHz, sampleRate),
                                                                            filterQ));
}

std::vector<float> BandProcessor::computeEnvelope (const juce::AudioBuffer<float>& buffer, int numPoints)
{
    std::vector<float> points ((size_t) juce::jmax (0, numPoints), 0.0f);
    const auto samples = buffer.getNumSamples();
    if (samples == 0 || numPoints < 1)
        return points;

    const auto span = juce::jmax (1, samples / numPoints);
    for (int k = 0; k < numPoints; ++k)
    {
        const auto start = k * span;
        if (start >= samples)
            break;
        const auto length = juce::jmin (span, samples - start);
        float peak = 0.0f;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            peak = juce::jmax (peak, buffer.getMagnitude (c, start, length));
        points[(size_t) k] = juce::jmin (peak, 1.0f);
    }
    return points;
}

} // namespace tx5
