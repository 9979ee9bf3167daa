#include "patterns/BandProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace tx5
{

namespace
{
constexpr float filterQ = 0.707f;
constexpr float activeThreshold = 0.001f;

void filterInPlace (juce::AudioBuffer<float>& buffer, const juce::dsp::IIR::Coefficients<float>::Ptr& coefficients)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        juce::dsp::IIR::Filter<float> filter (coefficients);
        auto* x = buffer.getWritePointer (c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            x[i] = filter.processSample (x[i]);
    }
}

float limitCutoff (float cutoffHz, double sampleRate)
{
    auto cutoff = juce::jmax (20.0f, cutoffHz);
    return juce::jmin (cutoff, (float) (0.45 * sampleRate));
}

/** Raises each sample by how far it rises above a fast-attack, slow-release envelope (1 ms, 100 ms). */
void boostTransients (juce::AudioBuffer<float>& buffer, double sampleRate, float boostDb)
{
    const auto attack = (float) std::exp (-1000.0 / sampleRate);
    const auto release = (float) std::exp (-10.0 / sampleRate);
    const auto extra = juce::Decibels::decibelsToGain (boostDb, -1000.0f) - 1.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* x = buffer.getWritePointer (c);
        float envelope = 0.0f;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto level = std::abs (x[i]);
            const auto coefficient = level > envelope ? attack : release;
            envelope = (1.0f - coefficient) * level + coefficient * envelope;
            const auto rise = envelope > 0.0001f ? (level - envelope) / envelope : 0.0f;
            const auto transient = rise > 0.0f ? juce::jmin (rise, 1.0f) : 0.0f;
            x[i] *= 1.0f + transient * extra;
        }
    }
}

template <typename Remove>
void removeSamples (juce::AudioBuffer<float>& buffer, Remove&& remove)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* x = buffer.getWritePointer (c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (remove (std::abs (x[i])))
                x[i] = 0.0f;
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
    if (settings.floorEnabled && settings.floor > activeThreshold)
        removeSamples (out, [&] (float level) { return level < settings.floor; });
    if (settings.ceilEnabled && settings.ceil < 0.999f)
        removeSamples (out, [&] (float level) { return level > settings.ceil; });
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
