#pragma once

#include "editor/viewer/EditFractions.h"

#include <juce_graphics/juce_graphics.h>

namespace tx5::tx4juce
{

/** What a point of the waveform viewer grabs. */
enum class WaveformHandle : int
{
    none = 0,
    fadeIn = 1,
    fadeOut = 2,
    trimStart = 3,
    trimEnd = 4,
    position = 5, // the lower middle: a click there sets the playback position
};

/** The waveform area of a viewer: its bounds inset by 10 on every side. */
struct WaveformArea
{
    static constexpr int inset = 10;
    /** Pixels around a moved handle's line that grab it, and the width of the trims' resting strips. */
    static constexpr int grabDistance = 15;

    int x0 = inset;
    int y0 = inset;
    int width = 0;
    int height = 0;

    static WaveformArea ofSize (int componentWidth, int componentHeight)
    {
        return { inset, inset, juce::jmax (0, componentWidth - 2 * inset), juce::jmax (0, componentHeight - 2 * inset) };
    }

    /** Offset of a fraction from x0 (the float product truncated). */
    int offsetOf (float fraction) const { return (int) ((float) width * fraction); }
    int xOf (float fraction) const { return x0 + offsetOf (fraction); }
    int centreY() const { return y0 + height / 2; }
    /** The fraction of the sample at x, limited to 0..1; 0 when the area has no width. */
    float fractionAt (int x) const
    {
        return width > 0 ? juce::jlimit (0.0f, 1.0f, (float) (x - x0) / (float) width) : 0.0f;
    }
};

/** The handle a point grabs: moved handles near their line (fades also inside their fade in the upper half),
    then the resting zones; none outside the area. */
WaveformHandle handleAt (const WaveformArea& area, const EditFractions& edits, juce::Point<int> point);

} // namespace tx5::tx4juce
