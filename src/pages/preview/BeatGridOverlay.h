#pragma once

#include "audio/BeatGridInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tx5
{

class ZoomController;

/** Draws a copy of the preview page's beat grid over its waveform and lets the user drag the tempo handle
    (1 BPM per 30 pixels, leftwards faster) or any beat line (moves the downbeat). Message thread. */
class BeatGridOverlay : public juce::Component
{
public:
    enum class LineDensity
    {
        allBeats,
        downbeatsOnly,
        none
    };

    BeatGridOverlay();
    ~BeatGridOverlay() override = default;

    std::function<void (double)> onTempoChanged;
    std::function<void (double)> onGridPositionChanged;

    void setBeatGrid (const BeatGridInfo& grid);
    void setVisibleRange (double startSeconds, double endSeconds);
    void setZoomController (ZoomController* controller);
    void setTempoDragEnabled (bool enabled);
    void setGridVisible (bool visible);

    const BeatGridInfo& getBeatGrid() const noexcept { return grid_; }
    bool isTempoDragEnabled() const noexcept { return tempoDragEnabled_; }
    bool isDraggingTempo() const noexcept { return draggingTempo_; }
    bool isDraggingGrid() const noexcept { return draggingGrid_; }

    /** Lines drawn at this many pixels per beat: all at 8 or more, downbeats from 2, none below. */
    static LineDensity densityFor (double pixelsPerBeat);
    LineDensity currentDensity() const;

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;

    static constexpr double pixelsPerBpm = 30.0;

private:
    double visibleStart() const;
    double visibleEnd() const;
    int timeToX (double seconds) const;
    double xToTime (int x) const;
    bool inHandleZone (juce::Point<int> position) const;
    bool hitTestGridLine (int x) const;
    void drawGridLines (juce::Graphics& g);
    void drawTempoHandle (juce::Graphics& g);
    void drawTempoDragLabel (juce::Graphics& g);

    BeatGridInfo grid_;
    double visibleStart_ = 0.0, visibleEnd_ = 10.0;
    bool gridVisible_ = true;
    ZoomController* zoom_ = nullptr;
    bool tempoDragEnabled_ = true;
    bool draggingTempo_ = false, hoveringHandle_ = false;
    int dragStartX_ = 0;
    double dragStartTempo_ = 0.0;
    bool draggingGrid_ = false, hoveringLine_ = false;
    double dragStartDownbeat_ = 0.0;
    int gridDragStartX_ = 0;
};

} // namespace tx5
