/*
 * Converts between frequency and x on a logarithmic strip, and finds and limits the band edges a
 * drag can move. hitTest measures against frequencyToX, so an edge stored off the scale is caught
 * at the clamped end. The bars rectangle is the only state, and xToFrequency answers for an empty
 * one before it divides by the width.
 */
#include "analysis/classify/CategoryBandScale.h"

#include <cmath>

namespace tx5
{

namespace
{
// Three decades, 20 Hz to 20 kHz.
constexpr float decades = 3.0f;
} // namespace

float CategoryBandScale::frequencyToX (float hz) const
{
    if (isEmpty())
        return 0.0f;
    // A stored edge may be anything (negative, 1e308 read as infinity, NaN): drawn within the scale.
    const auto drawnHz = std::isnan (hz) ? lowestHz : juce::jlimit (lowestHz, highestHz, hz);
    // 200 Hz gives (2.301 - 1.301) / 3 = 0.333, a third of the way along.
    const auto position = (std::log10 (drawnHz) - std::log10 (lowestHz)) / decades;
    return bars_.getX() + bars_.getWidth() * position;
}

float CategoryBandScale::xToFrequency (float x) const
{
    if (isEmpty())
        return lowestHz;
    const auto t = juce::jlimit (0.0f, 1.0f, (x - bars_.getX()) / bars_.getWidth());
    const auto hz = std::pow (10.0f, t * decades + std::log10 (lowestHz));
    // Rounding in pow and log10 can land slightly outside the ends, hence the second clamp.
    return juce::jlimit (lowestHz, highestHz, hz);
}

std::optional<CategoryBandScale::EdgeHit> CategoryBandScale::hitTest (juce::Point<float> point,
                                                                      const std::vector<Band>& builtIn,
                                                                      const std::vector<Band>& custom) const
{
    const auto top = bars_.getY();
    const auto middle = top + bars_.getHeight() / 2.0f;
    const auto bottom = bars_.getBottom();

    const std::vector<Band>* bands = nullptr;
    bool isBuiltIn = true;
    if (point.y >= top && point.y < middle)
        bands = &builtIn;
    else if (point.y >= middle && point.y <= bottom)
    {
        bands = &custom;
        isBuiltIn = false;
    }
    if (bands == nullptr)
        return std::nullopt;

    for (int i = 0; i < (int) bands->size(); ++i)
    {
        const auto& band = (*bands)[(size_t) i];
        // The first match wins, not the nearest: earlier bands come before later ones, and a lower
        // edge before the upper edge of the same band.
        if (std::abs (point.x - frequencyToX (band.minHz)) < edgeHitDistance)
            return EdgeHit { isBuiltIn, i, true };
        if (std::abs (point.x - frequencyToX (band.maxHz)) < edgeHitDistance)
            return EdgeHit { isBuiltIn, i, false };
    }
    return std::nullopt;
}

float CategoryBandScale::draggedEdgeHz (bool isMin, float hz, const Band& band)
{
    // With a band of 100 to 200 Hz, a lower edge dragged to 195 stops at 190 and an upper edge
    // dragged to 50 stops at 110.
    return isMin ? std::min (hz, band.maxHz - minimumBandwidthHz) : std::max (hz, band.minHz + minimumBandwidthHz);
}

bool CategoryBandScale::isOnScale (float hz)
{
    return hz >= lowestHz && hz <= highestHz;
}

} // namespace tx5
