/*
 * Draws a row of step cells, filled with the given colour or offColour.
 */
#include "patterns/StepStrip.h"

namespace tx5
{

juce::Rectangle<int> StepStrip::cellBounds (int index, int stepCount, juce::Rectangle<int> area)
{
    // The fractional width keeps rounding from adding up: 16 steps in 100 px put cell 4 at 25 + 1,
    // 4 px wide. stepCount must not be 0.
    const auto stepWidth = (float) area.getWidth() / (float) stepCount;
    return { area.getX() + (int) ((float) index * stepWidth) + 1, area.getY() + 1,
             juce::jmax ((int) stepWidth - 2, 1), area.getHeight() - 2 };
}

void StepStrip::draw (juce::Graphics& g, const std::vector<std::uint8_t>& steps, juce::Rectangle<int> area,
                      juce::Colour colour)
{
    const auto count = (int) steps.size();
    for (int i = 0; i < count; ++i)
    {
        g.setColour (steps[(size_t) i] != 0 ? colour : juce::Colour (offColour));
        g.fillRect (cellBounds (i, count, area));
    }
}

} // namespace tx5
