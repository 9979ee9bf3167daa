/*
 * Cuts a time selection into consecutive one-bar ranges and draws them. Both detection functions
 * take the bar length from the grid's tempo, order the selection's ends and pick a first start;
 * barsFrom then lays whole bars until the selection ends. A grid without a tempo gives no ranges.
 */
#include "pages/preview/LoopGrid.h"

#include <cmath>

namespace tx5
{

namespace loopGrid
{
namespace
{
constexpr double endTolerance = 0.01;

// Seconds per bar, for example 4 * 60 / 120 = 2.0; 0 marks a grid without a tempo, and callers
// must stop there because barsFrom would never advance.
double barLength (const BeatGridInfo& grid)
{
    const double bpm = grid.bpmResult.bpm;
    return bpm > 0.0 ? grid.beatsPerBar * 60.0 / bpm : 0.0;
}

Ranges barsFrom (double first, double bar, double hi)
{
    Ranges ranges;
    // The tolerance keeps a last bar that overshoots by rounding: with 2 s bars from 0 and hi
    // 7.995, the bar 6..8 still counts.
    for (double start = first; start + bar <= hi + endTolerance; start += bar)
        ranges.emplace_back (start, start + bar);
    return ranges;
}
} // namespace

Ranges detect (const BeatGridInfo& grid, double selectionStart, double selectionEnd)
{
    const double bar = barLength (grid);
    if (bar <= 0.0)
        return {};
    const double lo = juce::jmin (selectionStart, selectionEnd), hi = juce::jmax (selectionStart, selectionEnd);
    double anchor = juce::jmax (grid.downbeatTime, 0.0);
    while (anchor < lo && anchor + bar <= hi)
        anchor += bar;
    // With bar 2 and downbeat 0.5, selection 3..8 moves the anchor to 4.5 and gives 4.5..6.5.
    // Selection 3..6 has no room for a bar after 4.5, so it starts at 3 and gives 3..5.
    return barsFrom (hi - bar < anchor ? lo : anchor, bar, hi);
}

Ranges redetect (const BeatGridInfo& grid, double selectionStart, double selectionEnd)
{
    const double bar = barLength (grid);
    if (bar <= 0.0)
        return {};
    const double lo = juce::jmin (selectionStart, selectionEnd), hi = juce::jmax (selectionStart, selectionEnd);
    const double downbeat = grid.downbeatTime;
    // Rounding up also works for a downbeat after the selection start: downbeat 4.5, bar 2 and lo
    // 1 give ceil(-1.75) = -1, so the first bar starts at 2.5.
    double aligned = std::ceil ((lo - downbeat) / bar) * bar + downbeat;
    if (aligned < lo - 0.001)
        aligned += bar;
    return barsFrom (aligned, bar, hi);
}

std::vector<DetectedLoop> asGridLoops (const Ranges& ranges)
{
    std::vector<DetectedLoop> loops;
    loops.reserve (ranges.size());
    for (const auto& [start, end] : ranges)
        loops.push_back ({ start, end, (int) loops.size(), 1, 1.0f });
    return loops;
}

void drawBands (juce::Graphics& g, juce::Rectangle<int> area, double visibleStart, double visibleEnd, const Ranges& ranges)
{
    const double span = visibleEnd - visibleStart;
    if (ranges.empty() || area.isEmpty() || span <= 0.0)
        return;
    const juce::Colour colours[] { juce::Colour (0, 255, 100).withAlpha (0.15f), juce::Colour (100, 200, 255).withAlpha (0.15f) };
    // The colour follows the loop's index, not its place on screen, so a loop keeps its colour
    // while the view scrolls. Edges are clipped to the area, and loops outside the view end up
    // with x2 <= x1 and are skipped.
    for (size_t i = 0; i < ranges.size(); ++i)
    {
        const int x1 = juce::jmax (area.getX(), area.getX() + (int) (area.getWidth() * (ranges[i].first - visibleStart) / span));
        const int x2 = juce::jmin (area.getRight(), area.getX() + (int) (area.getWidth() * (ranges[i].second - visibleStart) / span));
        if (x2 <= x1)
            continue;
        const auto colour = colours[i % 2];
        g.setColour (colour);
        g.fillRect (x1, area.getY(), x2 - x1, area.getHeight());
        g.setColour (colour.withAlpha (0.5f));
        g.drawLine ((float) x1, (float) area.getY(), (float) x1, (float) area.getBottom(), 1.5f);
    }
}
} // namespace loopGrid

} // namespace tx5
