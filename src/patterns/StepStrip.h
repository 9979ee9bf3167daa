#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

namespace tx5
{

/** One instrument's steps drawn as a row of cells in a rectangle: on cells in the colour, off cells dark. */
class StepStrip
{
public:
    static constexpr juce::uint32 offColour = 0xff252525;

    /** Cell i of n: x = area x + (int) (i * width / n) + 1, one pixel in from the top and bottom, width
        (int) (width / n) - 2 but at least 1. */
    static juce::Rectangle<int> cellBounds (int index, int stepCount, juce::Rectangle<int> area);

    /** Nothing for empty steps. */
    static void draw (juce::Graphics& g, const std::vector<std::uint8_t>& steps, juce::Rectangle<int> area,
                      juce::Colour colour);
};

} // namespace tx5
