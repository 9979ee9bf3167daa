#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

namespace tx5
{

/** The category editor's coverage strip: a log scale from 20 Hz to 20 kHz across the bars area, the hit test
    of band edges and the edge a drag sets. Built-in bands sit in the upper half, custom bands in the lower. */
class CategoryBandScale
{
public:
    struct Band
    {
        float minHz = 0.0f;
        float maxHz = 0.0f;
    };

    struct EdgeHit
    {
        bool isBuiltIn = true;
        int index = 0;
        bool isMin = true;

        bool operator== (const EdgeHit& other) const
        {
            return isBuiltIn == other.isBuiltIn && index == other.index && isMin == other.isMin;
        }
    };

    static constexpr float lowestHz = 20.0f;
    static constexpr float highestHz = 20000.0f;
    static constexpr float edgeHitDistance = 8.0f;
    static constexpr float minimumBandwidthHz = 10.0f;

    explicit CategoryBandScale (juce::Rectangle<float> bars) : bars_ (bars) {}

    bool isEmpty() const { return bars_.getWidth() <= 0.0f || bars_.getHeight() <= 0.0f; }

    /** x of a frequency, always within the bars: below 20 Hz (and NaN) counts as 20, above 20 kHz as 20 kHz;
        0 when empty. */
    float frequencyToX (float hz) const;

    /** Whether the frequency lies within 20 Hz to 20 kHz (NaN does not). */
    static bool isOnScale (float hz);

    /** The frequency under an x, clamped to the bars and to 20..20000 Hz; 20 when empty. */
    float xToFrequency (float x) const;

    /** The first edge within 8 px: built-in bands in the upper half, custom bands in the lower half. */
    std::optional<EdgeHit> hitTest (juce::Point<float> point, const std::vector<Band>& builtIn,
                                    const std::vector<Band>& custom) const;

    /** The value a dragged edge takes at frequency f: a lower edge stays 10 Hz below the upper one, an upper
        edge 10 Hz above the lower one. */
    static float draggedEdgeHz (bool isMin, float hz, const Band& band);

private:
    juce::Rectangle<float> bars_;
};

} // namespace tx5
