/*
 * Computes where slice points fall on a beat grid and records which of them the user has erased.
 * points() turns a granularity and a tempo into a step through interval(), then walks that step
 * across the selection. eraseInRange() works on indices into that result, so an erased list fits
 * only the points it was built from.
 */
#include "pages/preview/SliceGrid.h"

#include <algorithm>
#include <cmath>

namespace tx5::sliceGrid
{

double interval (int granularityIndex, float bpm, int beatsPerBar)
{
    // The order must match granularityNames. Indices 0 and 1 scale a bar, the rest a beat: at 120
    // BPM with 4 beats per bar, index 1 gives 2.0 * 0.5 = 1 s and index 4 gives 0.5 * 0.25 = 0.125
    // s.
    static constexpr double factors[] = { 1.0, 0.5, 1.0, 0.5, 0.25, 0.125, 0.0625, 0.03125 };
    const double beat = 60.0 / (double) bpm;
    if (granularityIndex < 0 || granularityIndex > 7)
        return beat;
    const double unit = granularityIndex < 2 ? beat * beatsPerBar : beat;
    return unit * factors[granularityIndex];
}

std::vector<double> points (const BeatGridInfo& grid, double start, double end, int granularityIndex)
{
    std::vector<double> result;
    float bpm = grid.bpmResult.bpm;
    const double length = end - start;
    if (bpm <= 0.0f && length > 0.0)
    {
        // Sixteen beats last 960 / BPM seconds, so 8 s gives 120 BPM, while 2 s would give 480 and
        // is limited to 200.
        bpm = (float) juce::jlimit (60.0, 200.0, 960.0 / length);
        juce::Logger::writeToLog ("[Preview] No tempo for slice points, estimating " + juce::String (bpm, 1) + " BPM from the selection");
    }
    if (bpm <= 0.0f)
    {
        juce::Logger::writeToLog ("[Preview] WARNING: No tempo for slice points");
        return result;
    }

    const double step = interval (granularityIndex, bpm, grid.beatsPerBar);
    // Written as a negation so that a NaN step is refused too; a zero step would never get past
    // the end.
    if (! (step > 0.0))
        return result;
    // Counted from the downbeat rather than summed, so points on the selection's ends are not lost to rounding.
    const double downbeat = juce::jmax (0.0, grid.downbeatTime);
    constexpr double tolerance = 1.0e-9;
    // k may be negative, which covers the part before the downbeat: start 0, downbeat 1.2 and step
    // 0.5 give k = -2 and a first point at 0.2 s.
    for (auto k = (long long) std::ceil ((start - downbeat) / step - tolerance);; ++k)
    {
        const double t = downbeat + (double) k * step;
        if (t > end + tolerance)
            break;
        result.push_back (juce::jlimit (start, end, t));
    }
    juce::Logger::writeToLog ("[Preview] Generated " + juce::String ((int) result.size()) + " slice points, interval "
                              + juce::String (step * 1000.0, 1) + " ms");
    return result;
}

std::vector<int> eraseInRange (const std::vector<double>& points, double t1, double t2, std::vector<int>& erased)
{
    std::vector<int> added;
    const double lo = juce::jmin (t1, t2), hi = juce::jmax (t1, t2);
    for (int i = 0; i < (int) points.size(); ++i)
    {
        const double t = points[(size_t) i];
        if (t < lo || t > hi)
            continue;
        // `erased` must already be ascending for this search. With {1, 4} erased and points 3 to 5
        // in range, it becomes {1, 3, 4, 5} and {3, 5} is returned.
        const auto at = std::lower_bound (erased.begin(), erased.end(), i);
        if (at != erased.end() && *at == i)
            continue;
        erased.insert (at, i);
        added.push_back (i);
    }
    return added;
}

} // namespace tx5::sliceGrid
