#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tx5
{

/** The song filter's name: the text before "_slice_", else before "_sample_", else before "_LOOP_", taking
    the first marker that occurs at all; empty when that marker stands at the start or none occurs. */
juce::String songNameForFilter (const juce::File& file);

/** The tile's name: the text before the earliest of the three markers; empty when it is at the start. */
juce::String songNameForTile (const juce::File& file);

/** Colour of a song index in the song menu and on the tile badge. */
juce::Colour songPaletteColour (int songIndex);

} // namespace tx5
