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

/** Raises each sample by how far it rises above a fast-attack, slow-release envelope (1 ms, 100 ms); two
    channels run side by side so their recursions overlap. */
void boostTransients (juce::AudioBuffer<float>& buffer, double sampleRate, float boostDb)
{
    const TransientBooster start { (float) std::exp (-1000.0 / sampleRate), (float) std::exp (-10.0 / sampleRate),
                                   juce::Decibels::decibelsToGain (boostDb, -1000.0f) - 1.0f };
    const auto samples = buffer.getNumSamples();
    int c = 0;
    for (; c + 1 < buffer.getNumChannels(); c += 2)
    {
        auto* x = buffer.getWritePointer (c);
        auto* y = buffer.getWritePointer (c + 1);
        auto left = start, right = start;
        for (int i = 0; i < samples; ++i)
        {
            x[i] = left.process (x[i]);
            y[i] = right.process (y[i]);
        }
    }
    for (; c < buffer.getNumChannels(); ++c)
    {
        auto* x = buffer.getWritePointer (c);
        auto booster = start;
        for (int i = 0; i < samples; ++i)
            x[i] = booster.process (x[i]);
    }
}

/** The floor and ceiling gates in one pass: a sample the floor silences has level 0, which no ceiling removes. */
void gateSamples (juce::AudioBuffer<float>& buffer, bool useFloor, float floor, bool useCeiling, float ceiling)
{
    const auto low = useFloor ? floor : 0.0f;
    const auto high = useCeiling ? ceiling : std::numeric_limits<float>::infinity();
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* x = buffer.getWritePointer (c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto level = std::abs (x[i]);
            x[i] = (level < low || level > high) ? 0.0f : x[i];
        }
    }
}
} // namespace

BandProcessor::BandProcessor()
{
    juce::Logger::writeToLog ("[BandProcessor] Initialized");
}

juce::AudioBuffer<float> BandProcessor::processBand (const juce::AudioBuffer<float>& band, double sampleRate,
                                                     float lowHz, float highHz, const BandSettings& settings) const
{
    juce::AudioBuffer<float> out;
    out.makeCopyOf (band);
    if (out.getNumSamples() == 0)
        return out;

    const auto width = highHz - lowHz;
    if (settings.lowCut > activeThreshold)
        applyHighPass (out, lowHz + settings.lowCut * width, sampleRate);
    if (settings.highCut > activeThreshold)
        applyLowPass (out, highHz - settings.highCut * width, sampleRate);
    if (settings.transientBoostDb > 0.1f)
        boostTransients (out, sampleRate, settings.transientBoostDb);
    const auto useFloor = settings.floorEnabled && settings.floor > activeThreshold;
    const auto useCeiling = settings.ceilEnabled && settings.ceil < 0.999f;
    if (useFloor || useCeiling)
        gateSamples (out, useFloor, settings.floor, useCeiling, settings.ceil);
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
