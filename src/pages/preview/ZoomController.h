#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace tx5
{

/** The preview page's horizontal view: zoom level, visible time span and the mapping between time and
    pixels of the waveform rectangle. Message thread. */
class ZoomController
{
public:
    ZoomController();

    std::function<void()> onZoomChanged;

    static constexpr float minZoom = 1.0f;
    static constexpr float maxZoom = 512.0f;

    void setAudioLength (double seconds);
    void setWaveformBounds (juce::Rectangle<int> bounds);
    void setZoomLevel (float level);
    /** Zooms keeping the time under the page x cursorX in place, unless clamping moves the view. */
    void zoomToCursor (float level, int cursorX);
    void centerOnTime (double seconds);
    void resetZoom();

    double getVisibleStart() const;
    double getVisibleEnd() const;
    double getVisibleDuration() const { return getVisibleEnd() - getVisibleStart(); }

    double screenXToTime (int pageX) const;
    double xToTime (int xFromLeft) const { return screenXToTime (xFromLeft + bounds_.getX()); }
    int timeToScreenX (double seconds) const;
    int timeToX (double seconds) const;

    float getZoomLevel() const noexcept { return zoomLevel_; }
    double getAudioLength() const noexcept { return audioLength_; }
    double getCenterTime() const noexcept { return zoomCenterTime_; }
    double getCursorFraction() const noexcept { return zoomCursorFraction_; }
    juce::Rectangle<int> getWaveformBounds() const noexcept { return bounds_; }

    /** The view formulas, shared with the page's fallback before it has a controller. */
    static double visibleStartFor (double length, float zoom, double centre, double fraction);
    static double visibleEndFor (double length, float zoom, double centre, double fraction);

private:
    void clampView();
    bool hasArea() const { return bounds_.getWidth() > 0 && bounds_.getHeight() > 0; }
    void changed();

    double audioLength_ = 0.0;
    juce::Rectangle<int> bounds_;
    float zoomLevel_ = 1.0f;
    double zoomCenterTime_ = 0.0;
    double zoomCursorFraction_ = 0.5;
};

} // namespace tx5
