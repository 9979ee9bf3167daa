/*
 * Finds the grid steps on which a frequency band hits, by comparing each step's RMS and peak with
 * the RMS of the whole buffer. detectBandPattern picks its thresholds through bandClassOf and logs
 * the outcome as text. The other functions turn crossovers into band edges, map a press to a
 * handle and scale a copy for playback. None of them keeps state between calls.
 */
#include "patterns/SpectralBandAnalysis.h"

#include <cmath>

namespace tx5
{

BandClass bandClassOf (int bandIndex) noexcept
{
    if (bandIndex <= 1)
        return BandClass::low;
    return bandIndex == 2 ? BandClass::mid : BandClass::high;
}

BandPatternResult detectBandPattern (const juce::AudioBuffer<float>& display, int steps, int bandIndex)
{
    BandPatternResult result;
    result.pattern.assign ((size_t) juce::jmax (0, steps), false);
    const int numSamples = display.getNumSamples();
    if (numSamples <= 0 || display.getNumChannels() <= 0 || steps <= 0)
        return result;

    const float* data = display.getReadPointer (0);
    double sum = 0.0;
    for (int i = 0; i < numSamples; ++i)
        sum += (double) data[i] * data[i];
    const auto rms = (float) std::sqrt (sum / numSamples);
    result.rms = rms;
    result.hasActivity = rms > 0.005f;

    // Integer division: 100 samples over 16 steps give 6 per step, so the last 4 samples count
    // only in the overall RMS. With fewer samples than steps this is 0, no step is measured and
    // the quiet check below returns without hits.
    const int samplesPerStep = numSamples / steps;
    std::vector<float> stepRms ((size_t) steps, 0.0f), stepPeak ((size_t) steps, 0.0f);
    float loudestStep = 0.0f;
    if (samplesPerStep > 0)
    {
        for (int k = 0; k < steps; ++k)
        {
            double squares = 0.0;
            float peak = 0.0f;
            for (int i = k * samplesPerStep; i < (k + 1) * samplesPerStep; ++i)
            {
                squares += (double) data[i] * data[i];
                peak = juce::jmax (peak, std::abs (data[i]));
            }
            stepRms[(size_t) k] = (float) std::sqrt (squares / samplesPerStep);
            stepPeak[(size_t) k] = peak;
            loudestStep = juce::jmax (loudestStep, stepRms[(size_t) k]);
        }
    }

    if (loudestStep < 0.001f)
    {
        juce::Logger::writeToLog ("[SpectralSeparateDialog] Band " + juce::String (bandIndex)
                                  + ": No significant energy detected");
        return result;
    }

    const auto bandClass = bandClassOf (bandIndex);
    float prev = 0.0f;
    for (int k = 0; k < steps; ++k)
    {
        const float s = stepRms[(size_t) k];
        const float p = stepPeak[(size_t) k];
        bool hit = false;
        switch (bandClass)
        {
            case BandClass::low:
                // A steady tone has s equal to rms and gives no hit; a step must stand out in both
                // level and peak.
                hit = s > 1.2f * rms && p > 1.8f * rms;
                break;
            case BandClass::mid:
                // The second test catches a rise from the step before. As prev starts at 0, a
                // first step at 0.75 of rms passes it.
                hit = (s > 1.0f * rms && p > 1.5f * rms) || (s - prev > 0.4f * rms && s > 0.7f * rms);
                break;
            case BandClass::high:
                hit = s > 0.8f * rms || (s - prev > 0.3f * rms && s > 0.5f * rms);
                break;
        }
        result.pattern[(size_t) k] = hit;
        if (hit)
            ++result.hitCount;
        prev = s;
    }

    juce::Logger::writeToLog ("[SpectralSeparateDialog] Band " + juce::String (bandIndex) + " pattern: "
                              + patternToString (result.pattern));
    return result;
}

juce::String patternToString (const std::vector<bool>& pattern)
{
    juce::String text;
    for (size_t i = 0; i < pattern.size(); ++i)
    {
        text << (pattern[i] ? "X" : ".");
        if ((i + 1) % 16 == 0)
            text << " | ";
    }
    return text;
}

std::pair<float, float> bandEdges (int bandIndex, const std::array<float, 4>& crossovers, double sampleRate) noexcept
{
    const float low = bandIndex <= 0 ? 0.0f : crossovers[(size_t) juce::jmin (bandIndex - 1, 3)];
    const float high = bandIndex >= 4 ? (float) (sampleRate * 0.5) : crossovers[(size_t) juce::jmax (bandIndex, 0)];
    return { low, high };
}

HandleZone handleZoneAt (float h, float hpAmount, float lpAmount) noexcept
{
    // Tested first, so the high-pass handle wins where both overlap. lpAmount counts from the
    // right edge: 0.2 puts that handle at 0.8.
    if (std::abs (h - hpAmount) < 0.03f || h < 0.05f)
        return HandleZone::highPass;
    if (std::abs (h - (1.0f - lpAmount)) < 0.03f || h > 0.95f)
        return HandleZone::lowPass;
    return HandleZone::boost;
}

juce::AudioBuffer<float> limitedForAudition (const juce::AudioBuffer<float>& display)
{
    juce::AudioBuffer<float> copy (display);
    const float peak = copy.getNumSamples() > 0 ? copy.getMagnitude (0, copy.getNumSamples()) : 0.0f;
    // One gain for all channels keeps their balance: a peak of 2 halves everything, while quieter
    // audio is left as it is.
    if (peak > 1.0f)
        copy.applyGain (1.0f / peak);
    return copy;
}

} // namespace tx5
