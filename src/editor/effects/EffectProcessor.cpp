/*
 * Holds the on/off state common to the effects and the numeric helpers they share: tempo to
 * milliseconds, decibels to gain, rounding and the repair of bad output. The repair is layered:
 * the removeInvalidSamples that reports the peak does the work, and sanitizeOutput adds the
 * logging, which keeps the noexcept forms free of it.
 */
#include "editor/effects/EffectProcessor.h"

#include "editor/EditorTrace.h"

#include <cmath>

namespace tx5::tx4juce
{

void EffectProcessor::setEnabled (bool shouldBeEnabled)
{
    // Compared before the store below, so setting the same state again writes no line.
    if (shouldBeEnabled != enabled_)
        trace ("EffectProcessor: ", getName(), " enabled changed to ", shouldBeEnabled ? "ON" : "OFF");
    enabled_ = shouldBeEnabled;
}

bool EffectProcessor::isEnabled() const
{
    return enabled_;
}

float noteDivisionToMs (int index, float bpm)
{
    static constexpr float divisors[] = { 4.0f, 6.0f, 8.0f, 16.0f, 32.0f };
    static constexpr float kindFactors[] = { 1.0f, 0.6666667f, 1.5f };
    // The quotient picks the kind and the remainder the note: index 7 at 120 BPM is 500 * (4 / 8)
    // * 0.6667, about 166.7 ms. Clamping keeps both tables from being read past their ends.
    const auto kind = juce::jlimit (0, 2, index / 5);
    const auto note = juce::jlimit (0, 4, index % 5);
    return 60000.0f / std::max (bpm, 1.0f) * (4.0f / divisors[note]) * kindFactors[kind];
}

bool removeInvalidSamples (juce::AudioBuffer<float>& buffer) noexcept
{
    float peak = 0.0f;
    return removeInvalidSamples (buffer, peak);
}

bool removeInvalidSamples (juce::AudioBuffer<float>& buffer, float& peak) noexcept
{
    bool foundInvalid = false;
    peak = 0.0f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            if (! std::isfinite (samples[i]))
            {
                samples[i] = 0.0f;
                foundInvalid = true;
            }
            // Runs after the zeroing, so a NaN or infinity never reaches peak.
            peak = std::max (peak, std::abs (samples[i]));
        }
    }

    // Not a limiter: only a runaway output is brought back, to 0.9.
    if (peak > 1.5f)
        buffer.applyGain (0.9f / peak);
    return foundInvalid;
}

void sanitizeOutput (juce::AudioBuffer<float>& buffer, const char* tag)
{
    if (removeInvalidSamples (buffer))
        juce::Logger::writeToLog (juce::String ("[") + tag + "] Sanitized invalid samples");
}

float decibelsToGain (float decibels) noexcept
{
    return juce::Decibels::decibelsToGain (decibels, -100.0f);
}

int roundHalfToEven (float value) noexcept
{
    if (! std::isfinite (value))
        return 0;
    const auto clamped = (double) juce::jlimit (-1.0e9f, 1.0e9f, value);
    // floor keeps fraction from 0 to below 1 for negatives too: -2.5 gives -3 and 0.5, and as -3
    // is odd the result is -2.
    const auto lower = std::floor (clamped);
    const auto fraction = clamped - lower;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod (lower, 2.0) != 0.0))
        return (int) lower + 1;
    return (int) lower;
}

} // namespace tx5::tx4juce
