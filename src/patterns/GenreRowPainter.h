#pragma once

#include "patterns/PatternLibraryModel.h"

#include <juce_graphics/juce_graphics.h>

namespace tx5
{

/** Draws one row of the pattern library's genre list: a gold "*" for a genre with user patterns, the name
    and the pattern count in brackets. */
class GenreRowPainter
{
public:
    /** isHighlighted: the list's selected row; isCurrent: the genre whose sets are shown. */
    static void paint (juce::Graphics& g, const GenreEntry& entry, int width, int height, bool isHighlighted,
                       bool isCurrent);
};

} // namespace tx5
