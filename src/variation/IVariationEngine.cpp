/*
 * Reads audio at fractional sample positions by linear interpolation and builds a
 * length-preserving pitch shift on top of it. The pitch shift turns a ratio into a list of
 * positions, has the reader fill a separate buffer, then copies that back over the cleared
 * original.
 */
#include "variation/IVariationEngine.h"

#include <algorithm>
#include <cmath>

namespace tx5
{

juce::AudioBuffer<float> IVariationEngine::readBufferAtPositions (const juce::AudioBuffer<float>& source,
                                                                  const std::vector<double>& positions) const
{
    const auto numPositions = (int) positions.size();
    juce::AudioBuffer<float> result (source.getNumChannels(), numPositions);
    const auto n = source.getNumSamples();

    if (n < 2)
    {
        // Too short to interpolate: silence for no sample, the one sample everywhere otherwise.
        for (int c = 0; c < result.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (result.getWritePointer (c), n == 1 ? source.getSample (c, 0) : 0.0f,
                                               numPositions);
        return result;
    }

    const auto last = (double) (n - 1);
    for (int c = 0; c < result.getNumChannels(); ++c)
    {
        const auto* in = source.getReadPointer (c);
        auto* out = result.getWritePointer (c);
        for (int k = 0; k < numPositions; ++k)
        {
            auto p = positions[(size_t) k];
            if (! (p > 0.0)) // also a NaN position reads sample 0
                p = 0.0;
            // The clamp keeps both neighbours inside the buffer: with n = 10 a position of 9 or
            // more becomes 8.999, so i = 8, j = 9 and f = 0.999.
            if (p >= last)
                p = last - 0.001;
            const auto i = (int) std::floor (p);
            const auto f = p - i;
            const auto j = std::min (i + 1, n - 1);
            out[k] = (float) ((double) in[i] * (1.0 - f) + (double) in[j] * f);
        }
    }
    return result;
}

void IVariationEngine::resampleKeepingLength (juce::AudioBuffer<float>& buffer, double ratio) const
{
    const auto n = buffer.getNumSamples();
    // The cap is applied while the value is still a double, so a huge quotient from a tiny ratio
    // can't overflow the int. With n = 1000, ratio 2 keeps 500 samples; ratio 0.5 keeps 1000,
    // which read only the first half of the input.
    const auto kept = (int) std::min ((double) n, std::max (1.0, std::round (n / ratio)));
    std::vector<double> positions ((size_t) kept);
    for (int k = 0; k < kept; ++k)
        positions[(size_t) k] = k * ratio;
    const auto resampled = readBufferAtPositions (buffer, positions);
    buffer.clear();
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.copyFrom (c, 0, resampled, c, 0, kept);
}

} // namespace tx5
