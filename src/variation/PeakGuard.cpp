/*
 * Measures a buffer's peak across all channels and rescales the whole buffer when that peak is too
 * high or, on request, too low. One factor serves every channel, so their balance is kept.
 */
#include "variation/PeakGuard.h"

#include <algorithm>
#include <cmath>

namespace tx5
{

float findPeak (const juce::AudioBuffer<float>& buffer)
{
    // std::max returns its first argument when the comparison fails, so peak has to come first for
    // a NaN to be skipped.
    float peak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            peak = std::max (peak, std::abs (buffer.getSample (c, i)));
    return peak;
}

void guardPeak (juce::AudioBuffer<float>& buffer, float loudPeak, float quietPeak)
{
    const auto peak = findPeak (buffer);
    if (peak > 0.95f)
    {
        if (loudPeak != 1.0f)
        {
            buffer.applyGain (loudPeak / peak);
            return;
        }
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            auto* data = buffer.getWritePointer (c);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                data[i] /= peak;
        }
    }
    else if (quietPeak > 0.0f && peak > 0.0f && peak < 0.1f)
    {
        // A peak of 0.05 with quietPeak 0.4 gives a gain of 8; a silent buffer never gets here, so
        // the divisor is above 0.
        buffer.applyGain (quietPeak / peak);
    }
}

} // namespace tx5
