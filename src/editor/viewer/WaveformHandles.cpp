/*
 * Decides which handle a point of the waveform area grabs. The tests run in a fixed priority and
 * the first match wins: moved fades, moved trims, then the zones of handles still at rest, so a
 * fade hides a trim lying under it.
 */
#include "editor/viewer/WaveformHandles.h"

#include <cstdlib>

namespace tx5::tx4juce
{

WaveformHandle handleAt (const WaveformArea& area, const EditFractions& edits, juce::Point<int> point)
{
    const auto a = point.x - area.x0;
    const auto b = point.y - area.y0;
    const auto w = area.width;
    if (a < 0 || a >= w || b < 0 || b >= area.height)
        return WaveformHandle::none;

    const auto upper = b <= area.height / 2;
    const auto near = [&] (float fraction) { return std::abs (a - area.offsetOf (fraction)) <= WaveformArea::grabDistance; };

    // With width 200 and fadeIn 0.25 the line is at 50: offsets 35 to 65 grab it at any height,
    // and in the upper half 0 to 65 do.
    if (! edits.fadeInAtRest() && (near (edits.fadeIn) || (upper && a <= area.offsetOf (edits.fadeIn))))
        return WaveformHandle::fadeIn;
    if (! edits.fadeOutAtRest() && (near (edits.fadeOut) || (upper && a >= area.offsetOf (edits.fadeOut))))
        return WaveformHandle::fadeOut;
    if (! edits.trimStartAtRest() && near (edits.trimStart))
        return WaveformHandle::trimStart;
    if (! edits.trimEndAtRest() && near (edits.trimEnd))
        return WaveformHandle::trimEnd;

    if (! upper)
    {
        if (edits.trimStartAtRest() && a <= WaveformArea::grabDistance)
            return WaveformHandle::trimStart;
        if (edits.trimEndAtRest() && a >= w - WaveformArea::grabDistance)
            return WaveformHandle::trimEnd;
        return WaveformHandle::position;
    }
    // At exactly w / 2 both resting fades match, and the fade-in wins.
    if (edits.fadeInAtRest() && a <= w / 2)
        return WaveformHandle::fadeIn;
    if (edits.fadeOutAtRest() && a >= w / 2)
        return WaveformHandle::fadeOut;
    return WaveformHandle::none;
}

} // namespace tx5::tx4juce
