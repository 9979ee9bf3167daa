/*
 * Brings a finished buffer to a common loudness with one gain shared by all channels. The gain is
 * first chosen from the peak, then reconsidered if the RMS it would give falls outside a window,
 * so both levels are measured before a sample changes. The levels logged at the end are calculated
 * from those measurements, not measured again.
 */
#include "variation/Normalization.h"

#include "variation/PeakGuard.h"

#include <cmath>

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog ("[VOLUME] [Normalization] " + line);
}

// The divisor is zero for an empty buffer, so the caller must rule that out first.
double meanSquare (const juce::AudioBuffer<float>& buffer)
{
    double sum = 0.0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto* data = buffer.getReadPointer (c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            sum += (double) data[i] * data[i];
    }
    return sum / ((double) buffer.getNumChannels() * buffer.getNumSamples());
}

// The offset turns a level of 0 into -160 dB instead of minus infinity.
double toDb (double level)
{
    return 20.0 * std::log10 (level + 1e-8);
}
} // namespace

void Normalization::apply (juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumSamples() == 0 || buffer.getNumChannels() == 0)
        return;

    const auto peak = (double) findPeak (buffer);
    const auto rms = std::sqrt (meanSquare (buffer));

    double gain = 1.0;
    // A buffer below this peak keeps gain 1 and leaves at the unity check, which avoids dividing
    // by almost nothing.
    if (peak >= 1e-8)
    {
        gain = 0.95 / peak;
        const auto projected = gain * rms;
        if (projected < 0.01)
        {
            log ("Boosting quiet sample: RMS-based gain");
            gain = std::min (0.01 / rms, gain); // the peak ceiling still rules
        }
        else if (projected > 0.5)
        {
            log ("Reducing over-compressed sample: RMS-based gain");
            // With peak 0.8 and RMS 0.6, the peak gain 1.1875 projects an RMS of 0.7125, so 0.5 /
            // 0.6 = 0.833 is used and the peak ends at 0.667.
            gain = 0.5 / rms;
        }
    }

    if (std::abs (gain - 1.0) <= 0.01)
    {
        log ("No adjustment needed (already optimal)");
        return;
    }

    buffer.applyGain ((float) gain);
    const auto newPeak = gain * peak;
    const auto newRms = gain * rms;
    const auto crest = newPeak > 0.0 ? 20.0 * std::log10 (newPeak / (newRms + 1e-8)) : 0.0;
    const juce::String arrow (juce::CharPointer_UTF8 (" \xe2\x86\x92 "));
    log ("Applied gain: " + juce::String (gain, 3) + "x");
    log ("Peak: " + juce::String (peak, 3) + arrow + juce::String (newPeak, 3) + " (" + juce::String (toDb (newPeak), 1) + " dB)");
    log ("RMS: " + juce::String (rms, 3) + arrow + juce::String (newRms, 3) + " (" + juce::String (toDb (newRms), 1) + " dB)");
    log ("Crest Factor: " + juce::String (crest, 1) + " dB");
}

} // namespace tx5
