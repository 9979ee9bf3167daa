/*
 * Builds a per-sample weight curve that dips around a strong attack and is 1 elsewhere. The effect
 * kind sets the depth of the dip, and the transient's start and end set its place.
 */
#include "variation/TransientShield.h"

#include <algorithm>
#include <cmath>

namespace tx5
{

// The depth falls in steps as the kind rises; kinds below 0 or above 9 get 0, which leaves the
// curve flat.
float TransientShield::strengthFor (int effectKind)
{
    if (effectKind >= 0 && effectKind <= 3)
        return 0.7f;
    if (effectKind >= 4 && effectKind <= 7)
        return 0.5f;
    if (effectKind == 8 || effectKind == 9)
        return 0.2f;
    return 0.0f;
}

std::vector<float> TransientShield::computeShieldCurve (int length, const TransientInfo& transient, int effectKind)
{
    // A negative length gives an empty curve. Starting at 1 also covers the samples after the
    // release, which the loop leaves alone.
    std::vector<float> curve ((size_t) std::max (0, length), 1.0f);
    const auto strength = strengthFor (effectKind);
    if (! transient.strong || strength <= 0.0f)
        return curve;

    // A raised-cosine dip over the 100 samples before the attack, held through it, released over 200 after.
    constexpr float pi = 3.1415927f;
    const auto start = transient.start;
    const auto end = transient.end;
    // Near the buffer's edges both ramps shorten instead of being cut off: a start of 40 fades
    // over 40 samples, and a late release still reaches 1 on the last sample.
    const auto fadeStart = std::max (0, start - 100);
    const auto releaseEnd = std::min (end + 200, length - 1);

    juce::Logger::writeToLog ("[SHIELD] [TransientShield] Shielding attack phase: samples " + juce::String (start)
                              + "-" + juce::String (end) + ", strength=" + juce::String (strength, 2));

    for (int i = 0; i < length; ++i)
    {
        auto& w = curve[(size_t) i];
        if (i < fadeStart)
            w = 1.0f;
        else if (i < start)
        {
            // This branch needs a start above fadeStart, so the divisor is positive. With start
            // 500 and strength 0.7, sample 450 gives t = 0.5 and a weight of 0.65, on the way down
            // to 0.3.
            const auto t = std::clamp ((float) (i - fadeStart) / (float) (start - fadeStart), 0.0f, 1.0f);
            w = 1.0f - strength * (1.0f - std::cos (pi * t)) / 2.0f;
        }
        else if (i <= end)
            w = 1.0f - strength;
        else if (i <= releaseEnd)
        {
            // Reached only when releaseEnd lies after end, so this divisor is positive too.
            const auto u = std::clamp ((float) (i - end) / (float) (releaseEnd - end), 0.0f, 1.0f);
            w = (1.0f - strength) + strength * (1.0f - std::cos (pi * u)) / 2.0f;
        }
    }
    return curve;
}

} // namespace tx5
