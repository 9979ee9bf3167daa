/*
 * Paints a list row in columns: the star at the left edge, the name from x = 20, and the count
 * right-aligned, ending 5 pixels short of the row's right edge.
 */
#include "patterns/GenreRowPainter.h"

namespace tx5
{

void GenreRowPainter::paint (juce::Graphics& g, const GenreEntry& entry, int width, int height, bool isHighlighted,
                             bool isCurrent)
{
    const juce::Colour fill (0xff00cccc);
    // The stronger highlight tint wins when a row is both; a row that is neither gets no fill.
    if (isHighlighted)
        g.fillAll (fill.withAlpha (0.3f));
    else if (isCurrent)
        g.fillAll (fill.withAlpha (0.2f));

    g.setFont (14.0f);
    if (entry.userPatternCount > 0)
    {
        g.setColour (juce::Colour (0xffffd700));
        g.drawText ("*", 5, 0, 15, height, juce::Justification::centredLeft, true);
    }
    g.setColour (juce::Colours::white);
    g.drawText (entry.name, 20, 0, width - 60, height, juce::Justification::centredLeft, true);
    g.setColour (juce::Colour (0xff808080));
    g.drawText ("[" + juce::String (entry.patternCount) + "]", width - 55, 0, 50, height,
                juce::Justification::centredRight, true);
}

} // namespace tx5
