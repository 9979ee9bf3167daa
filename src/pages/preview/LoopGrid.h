#pragma once

#include "audio/BeatGridInfo.h"

#include <juce_graphics/juce_graphics.h>

#include <utility>
#include <vector>

namespace tx5
{

/** Bar-long loops over a locked selection on the preview page's grid. Pure. */
namespace loopGrid
{
using Ranges = std::vector<std::pair<double, double>>;

/** Loops from the downbeat anchor, which only moves forward in whole bars towards the selection start; a
    selection shorter than the rest of the bar after the anchor starts at the selection start. */
Ranges detect (const BeatGridInfo& grid, double selectionStart, double selectionEnd);

/** Loops from the first bar line at or after the selection start, on the grid in either direction from the
    downbeat. */
Ranges redetect (const BeatGridInfo& grid, double selectionStart, double selectionEnd);

/** One bar per range, numbered from 0, confidence 1. */
std::vector<DetectedLoop> asGridLoops (const Ranges& ranges);

/** Alternating green and blue bands with a line at each start, over `area` showing [visibleStart, visibleEnd]. */
void drawBands (juce::Graphics& g, juce::Rectangle<int> area, double visibleStart, double visibleEnd, const Ranges& ranges);
} // namespace loopGrid

} // namespace tx5
