/*
 * Keeps the waveform's horizontal view and converts between time and pixels. The view is stored as
 * a zoom level, an anchor time and the fraction of the width at which that time sits; start and
 * end are worked out from these on demand. Changes to the zoom or centre are clamped to the audio
 * before onZoomChanged is called.
 */
#include "pages/preview/ZoomController.h"

#include <cmath>

namespace tx5
{

ZoomController::ZoomController()
{
    juce::Logger::writeToLog ("[ZoomController] Created");
}

// With length 100, zoom 4 and fraction 0.5 the span is 25: centre 50 starts at 37.5, while centre
// 95 would start at 82.5 and is held at 75 so the view ends with the audio.
double ZoomController::visibleStartFor (double length, float zoom, double centre, double fraction)
{
    if (zoom <= 1.0f || length <= 0.0)
        return 0.0;
    const double span = length / zoom;
    const double start = centre - span * fraction;
    return start < 0.0 ? 0.0 : juce::jmin (start, length - span);
}

double ZoomController::visibleEndFor (double length, float zoom, double centre, double fraction)
{
    if (length <= 0.0)
        return 0.0;
    if (zoom <= 1.0f)
        return length;
    return juce::jmin (visibleStartFor (length, zoom, centre, fraction) + length / zoom, length);
}

double ZoomController::getVisibleStart() const
{
    return visibleStartFor (audioLength_, zoomLevel_, zoomCenterTime_, zoomCursorFraction_);
}

double ZoomController::getVisibleEnd() const
{
    return visibleEndFor (audioLength_, zoomLevel_, zoomCenterTime_, zoomCursorFraction_);
}

// Moves the anchor time, not its fraction, until the window fits. With length 100, zoom 4 and
// fraction 0.5, a centre of 5 would start at -7.5 and becomes 12.5.
void ZoomController::clampView()
{
    if (audioLength_ <= 0.0)
        return;
    const double span = audioLength_ / zoomLevel_;
    if (span >= audioLength_)
    {
        zoomCenterTime_ = audioLength_ / 2.0;
        zoomCursorFraction_ = 0.5;
        return;
    }
    const double start = zoomCenterTime_ - zoomCursorFraction_ * span;
    if (start < 0.0)
        zoomCenterTime_ = zoomCursorFraction_ * span;
    else if (start + span > audioLength_)
        zoomCenterTime_ = audioLength_ - (1.0 - zoomCursorFraction_) * span;
}

void ZoomController::changed()
{
    if (onZoomChanged)
        onZoomChanged();
}

// Fits the view to the new length without calling onZoomChanged.
void ZoomController::setAudioLength (double seconds)
{
    audioLength_ = seconds;
    clampView();
}

void ZoomController::setWaveformBounds (juce::Rectangle<int> bounds)
{
    if (bounds == bounds_)
        return;
    bounds_ = bounds;
    juce::Logger::writeToLog ("[ZoomController] Waveform bounds: " + bounds.toString());
}

void ZoomController::setZoomLevel (float level)
{
    level = juce::jlimit (minZoom, maxZoom, level);
    // A change of exactly 0.001 counts as none, so compare in double to keep the float rounding out.
    if (std::abs ((double) level - (double) zoomLevel_) <= 0.001 + 1.0e-6)
        return;
    zoomLevel_ = level;
    clampView();
    changed();
}

void ZoomController::zoomToCursor (float level, int cursorX)
{
    level = juce::jlimit (minZoom, maxZoom, level);
    if (std::abs ((double) level - (double) zoomLevel_) < 0.001)
        return;

    // The time under the cursor must be read before zoomLevel_ changes, while the old mapping
    // still holds. Time and fraction together then pin that moment to the same pixel.
    zoomCenterTime_ = screenXToTime (cursorX);
    zoomCursorFraction_ = hasArea() ? juce::jlimit (0.0, 1.0, (double) (cursorX - bounds_.getX()) / bounds_.getWidth()) : 0.5;
    zoomLevel_ = level;
    clampView();
    changed();
    juce::Logger::writeToLog ("[ZoomController] Zoom " + juce::String (zoomLevel_, 3) + "x, view "
                              + juce::String (getVisibleStart(), 3) + " - " + juce::String (getVisibleEnd(), 3) + " s");
}

void ZoomController::centerOnTime (double seconds)
{
    zoomCenterTime_ = seconds;
    zoomCursorFraction_ = 0.5;
    clampView();
    changed();
}

// Needs no clamping, since at zoom 1 the whole length is visible around its middle.
void ZoomController::resetZoom()
{
    zoomLevel_ = 1.0f;
    zoomCenterTime_ = audioLength_ * 0.5;
    zoomCursorFraction_ = 0.5;
    changed();
}

double ZoomController::screenXToTime (int pageX) const
{
    if (! hasArea())
        return 0.0;
    const double fraction = juce::jlimit (0.0, 1.0, (double) (pageX - bounds_.getX()) / bounds_.getWidth());
    return getVisibleStart() + fraction * getVisibleDuration();
}

int ZoomController::timeToScreenX (double seconds) const
{
    if (! hasArea())
        return 0;
    const double duration = getVisibleDuration();
    // Without audio the view has no duration, so the left edge is returned instead of dividing by
    // zero.
    if (duration <= 0.0)
        return bounds_.getX();
    // Not limited to the rectangle: times outside the view give positions beyond its edges.
    return bounds_.getX() + (int) ((seconds - getVisibleStart()) / duration * bounds_.getWidth());
}

int ZoomController::timeToX (double seconds) const
{
    // Matches timeToScreenX, which gives 0 without an area, less the left edge.
    if (! hasArea())
        return -bounds_.getX();
    return timeToScreenX (seconds) - bounds_.getX();
}

} // namespace tx5
