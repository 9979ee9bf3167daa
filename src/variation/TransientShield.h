#pragma once

#include "variation/AudioQualityAnalyzer.h"

#include <vector>

namespace tx5
{

/** Per-sample amount of an effect, lowered over the attack of a strong hit so harsh effects spare it.
    Stateless; any thread. */
class TransientShield
{
public:
    /** Effect kinds of the dynamic engine's shielded effects. */
    static constexpr int distortion = 0;
    static constexpr int bitcrush = 1;
    static constexpr int frequencyShift = 2;
    static constexpr int amplitudeModulation = 3;

    /** length weights: 1 is the full effect. All ones for a hit that is not strong or a kind without strength. */
    static std::vector<float> computeShieldCurve (int length, const TransientInfo& transient, int effectKind);

    /** Strength of the dip for an effect kind; 0 for a kind that is not shielded. */
    static float strengthFor (int effectKind);
};

} // namespace tx5
