/*
 * Draws beat lines over a span of seconds and turns mouse drags into a new tempo or downbeat time.
 * The overlay works on its own copy of the grid: a drag changes the copy, reports the value
 * through a callback and repaints. All drawing and hit testing goes through the same time-to-pixel
 * conversion, taken from the zoom controller when one is set and from the stored range otherwise.
 * mouseDown() records the starting values, mouseDrag() computes from them and mouseUp() ends the
 * drag.
 */
#include "pages/preview/BeatGridOverlay.h"

#include "pages/preview/ZoomController.h"

#include <cmath>

namespace tx5
{

namespace
{
const juce::Colour downbeatColour = juce::Colour (255, 50, 50).withAlpha (0.9f);
const juce::Colour handleNormal (255, 200, 0), handleHover (255, 255, 100);
const juce::Colour accent = juce::Colour (255, 200, 0).withAlpha (0.4f);
const juce::Colour firstDownbeatColour = juce::Colour (255, 215, 0).withAlpha (0.95f);
constexpr float downbeatLineWidth = 2.0f;
} // namespace

BeatGridOverlay::BeatGridOverlay()
{
    setOpaque (false);
    setInterceptsMouseClicks (true, false);
}

void BeatGridOverlay::setBeatGrid (const BeatGridInfo& grid)
{
    grid_ = grid;
    repaint();
}

void BeatGridOverlay::setVisibleRange (double startSeconds, double endSeconds)
{
    // Written as a negation so that NaN is refused too, along with empty and reversed ranges; the
    // previous range then stays in force.
    if (! (startSeconds < endSeconds))
        return;
    visibleStart_ = startSeconds;
    visibleEnd_ = endSeconds;
    repaint();
}

// The controller is not owned and must stay alive until it is replaced or set to null. While set,
// it overrides the range from setVisibleRange().
void BeatGridOverlay::setZoomController (ZoomController* controller)
{
    zoom_ = controller;
    repaint();
}

void BeatGridOverlay::setTempoDragEnabled (bool enabled)
{
    tempoDragEnabled_ = enabled;
    // When disabled, the overlay lets clicks through to whatever lies beneath it.
    setInterceptsMouseClicks (enabled, false);
    if (! enabled)
    {
        // Ends a drag in progress as well; otherwise it would resume on the next drag event after
        // enabling again.
        draggingTempo_ = draggingGrid_ = hoveringHandle_ = hoveringLine_ = false;
        setMouseCursor (juce::MouseCursor::NormalCursor);
    }
    repaint();
}

void BeatGridOverlay::setGridVisible (bool visible)
{
    if (visible == gridVisible_)
        return;
    gridVisible_ = visible;
    repaint();
}

BeatGridOverlay::LineDensity BeatGridOverlay::densityFor (double pixelsPerBeat)
{
    if (pixelsPerBeat >= 8.0)
        return LineDensity::allBeats;
    return pixelsPerBeat >= 2.0 ? LineDensity::downbeatsOnly : LineDensity::none;
}

double BeatGridOverlay::visibleStart() const
{
    return zoom_ != nullptr ? zoom_->getVisibleStart() : visibleStart_;
}

double BeatGridOverlay::visibleEnd() const
{
    return zoom_ != nullptr ? zoom_->getVisibleEnd() : visibleEnd_;
}

// At 120 BPM the period is 0.5 s. On 800 pixels, a 10 s view gives 40 pixels per beat and all
// lines, 100 s gives 4 and downbeats only, 400 s gives 1 and none.
BeatGridOverlay::LineDensity BeatGridOverlay::currentDensity() const
{
    const double period = 60.0 / grid_.bpmResult.bpm;
    const double span = visibleEnd() - visibleStart();
    if (grid_.bpmResult.bpm <= 0.0f || span <= 0.0)
        return LineDensity::none;
    return densityFor (getWidth() * period / span);
}

// Callers check that the time is in view first, because the cast to int needs a value that fits.
// With 1000 pixels showing 0 to 10 s, 2.5 s lands on 250.
int BeatGridOverlay::timeToX (double seconds) const
{
    if (zoom_ != nullptr)
        return zoom_->timeToX (seconds);
    const double span = visibleEnd_ - visibleStart_;
    return span > 0.0 ? (int) (getWidth() * (seconds - visibleStart_) / span) : 0;
}

double BeatGridOverlay::xToTime (int x) const
{
    if (zoom_ != nullptr)
        return zoom_->xToTime (x);
    // Avoids a division by zero before the component has been given a size.
    if (getWidth() <= 0)
        return visibleStart_;
    return visibleStart_ + (visibleEnd_ - visibleStart_) * x / getWidth();
}

// The zone is larger than the triangle to make it easier to grab: 15 pixels either side of the
// centre, where the drawing reaches 10. At a width of 800 it spans x 385 to 415.
bool BeatGridOverlay::inHandleZone (juce::Point<int> position) const
{
    return grid_.bpmResult.bpm > 0.0f && std::abs (position.x - getWidth() / 2) <= 15 && position.y >= 0 && position.y <= 26;
}

bool BeatGridOverlay::hitTestGridLine (int x) const
{
    if (! tempoDragEnabled_ || grid_.bpmResult.bpm <= 0.0f)
        return false;
    const double period = 60.0 / grid_.bpmResult.bpm;
    const double start = visibleStart(), end = visibleEnd();
    if (period <= 0.0 || end <= start)
        return false;
    const double d = grid_.downbeatTime;
    // floor and ceil may take in a beat just outside each end, which the test on t drops. With a
    // downbeat at 0.2, a period of 0.5 and a view of 1 to 2 s, k runs from 1 to 4 and only 1.2 and
    // 1.7 remain.
    for (auto k = (juce::int64) std::floor ((start - d) / period); k <= (juce::int64) std::ceil ((end - d) / period); ++k)
    {
        const double t = (double) k * period + d;
        if (t >= start && t <= end && std::abs (timeToX (t) - x) <= 8)
            return true;
    }
    return false;
}

void BeatGridOverlay::mouseMove (const juce::MouseEvent& event)
{
    if (! tempoDragEnabled_)
        return;
    const bool handle = inHandleZone (event.getPosition());
    // The handle wins where both overlap, so at most one hover flag is set, in line with the order
    // in mouseDown().
    const bool line = ! handle && hitTestGridLine (event.x);
    // Repaints only when the hover state changes, not on every mouse movement.
    if (handle != hoveringHandle_ || line != hoveringLine_)
    {
        hoveringHandle_ = handle;
        hoveringLine_ = line;
        setMouseCursor (handle || line ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
        repaint();
    }
}

void BeatGridOverlay::mouseExit (const juce::MouseEvent&)
{
    // A drag may leave the component, so its cursor and highlight are kept until mouseUp().
    if (! tempoDragEnabled_ || ! (hoveringHandle_ || hoveringLine_) || draggingTempo_ || draggingGrid_)
        return;
    hoveringHandle_ = hoveringLine_ = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

// Records the pointer and the value at the start, which mouseDrag() measures against. A click on
// neither the handle nor a line starts nothing.
void BeatGridOverlay::mouseDown (const juce::MouseEvent& event)
{
    if (! tempoDragEnabled_)
        return;
    if (inHandleZone (event.getPosition()))
    {
        draggingTempo_ = true;
        dragStartX_ = event.x;
        dragStartTempo_ = grid_.bpmResult.bpm;
    }
    else if (hitTestGridLine (event.x))
    {
        draggingGrid_ = true;
        gridDragStartX_ = event.x;
        dragStartDownbeat_ = grid_.downbeatTime;
    }
    else
    {
        return;
    }
    setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
    repaint();
}

void BeatGridOverlay::mouseDrag (const juce::MouseEvent& event)
{
    if (! tempoDragEnabled_)
        return;
    if (draggingTempo_)
    {
        if (dragStartTempo_ <= 0.0)
            return;
        // Computed from the start of the drag, not from the last event, so rounding does not add
        // up. From 120 BPM, 60 pixels to the left give 120 + 60 / 30 = 122.
        const double tempo = juce::jlimit (30.0, 300.0, dragStartTempo_ + (dragStartX_ - event.x) / pixelsPerBpm);
        // One pixel is worth about 0.033 BPM, so this drops only events that change nothing, such
        // as purely vertical movement or dragging beyond a limit.
        if (std::abs (tempo - grid_.bpmResult.bpm) > 0.001)
        {
            // Updated before the callback, so a listener that reads getBeatGrid() sees the new
            // tempo.
            grid_.bpmResult.bpm = (float) tempo;
            if (onTempoChanged)
                onTempoChanged (tempo);
            repaint();
        }
    }
    else if (draggingGrid_)
    {
        // Taking the difference of two converted positions cancels the start of the view. With 10
        // s across 1000 pixels, 50 pixels to the right add 0.5 s. The result is not limited and
        // may be negative.
        const double downbeat = xToTime (event.x) - xToTime (gridDragStartX_) + dragStartDownbeat_;
        if (std::abs (downbeat - grid_.downbeatTime) > 0.001)
        {
            grid_.downbeatTime = downbeat;
            if (onGridPositionChanged)
                onGridPositionChanged (downbeat);
            repaint();
        }
    }
}

// No callback is sent here, as the last drag event has already reported the final value.
void BeatGridOverlay::mouseUp (const juce::MouseEvent&)
{
    if (! (draggingTempo_ || draggingGrid_))
        return;
    draggingTempo_ = draggingGrid_ = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void BeatGridOverlay::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // The base passes the wheel on to the page, which zooms.
    juce::Component::mouseWheelMove (event, wheel);
}

void BeatGridOverlay::paint (juce::Graphics& g)
{
    if (! gridVisible_ || grid_.bpmResult.bpm <= 0.0f || getWidth() <= 0 || getHeight() <= 0)
        return;
    drawGridLines (g);
    drawTempoHandle (g);
    drawTempoDragLabel (g);

    // Only a time in view goes to pixels: a stored time may lie far beyond the int range of x.
    if (const auto downbeat = grid_.bpmResult.firstDownbeatSec;
        downbeat >= 0.0 && downbeat >= visibleStart() && downbeat <= visibleEnd())
    {
        // A time exactly at the end of the view can map to x == getWidth(), one pixel outside,
        // hence the second check.
        const int x = timeToX (downbeat);
        if (x >= 0 && x < getWidth())
        {
            g.setColour (firstDownbeatColour);
            g.drawLine ((float) x, 0.0f, (float) x, (float) getHeight(), 2.5f);
        }
    }
}

void BeatGridOverlay::drawGridLines (juce::Graphics& g)
{
    const double period = 60.0 / grid_.bpmResult.bpm;
    const double start = visibleStart(), end = visibleEnd();
    const auto density = currentDensity();
    if (period <= 0.0 || density == LineDensity::none)
        return;

    // The fallback to four beats also keeps the modulo below from dividing by zero.
    const int beatsPerBar = grid_.beatsPerBar > 0 ? grid_.beatsPerBar : 4;
    const double d = grid_.downbeatTime;
    const float height = (float) getHeight();
    for (auto k = (juce::int64) std::floor ((start - d) / period); k <= (juce::int64) std::ceil ((end - d) / period); ++k)
    {
        const double t = (double) k * period + d;
        if (t < start || t > end)
            continue;
        const int x = timeToX (t);
        if (x < 0 || x >= getWidth())
            continue;
        // k counts beats from the grid's downbeat, so k = 0 is a bar line. Bars continue to the
        // left of it as well, since -4 % 4 is 0 too.
        if (k % beatsPerBar == 0)
        {
            g.setColour (downbeatColour);
            g.drawLine ((float) x, 0.0f, (float) x, height, downbeatLineWidth);
        }
        else if (density == LineDensity::allBeats)
        {
            g.setColour (accent);
            // Dashes of 4 pixels with gaps of 4; jmin cuts the last one at the lower edge, so at a
            // height of 26 it runs from 24 to 26.
            for (int y = 0; y < getHeight(); y += 8)
                g.drawLine ((float) x, (float) y, (float) x, juce::jmin (height, (float) y + 4.0f), 0.5f);
        }
    }
}

// The handle stays at the centre whatever the tempo; a drag changes only its colour and caption.
void BeatGridOverlay::drawTempoHandle (juce::Graphics& g)
{
    if (! tempoDragEnabled_ || grid_.bpmResult.bpm <= 0.0f)
        return;
    const float h = (float) (getWidth() / 2);
    const auto colour = draggingTempo_ ? juce::Colours::white : hoveringHandle_ ? handleHover : handleNormal;

    juce::Path triangle;
    triangle.addTriangle (h, 18.0f, h - 10.0f, 2.0f, h + 10.0f, 2.0f);
    g.setGradientFill (juce::ColourGradient (colour.brighter (0.2f), h, 2.0f, colour.darker (0.3f), h, 18.0f, false));
    g.fillPath (triangle);
    g.setColour (colour.darker (0.5f));
    g.strokePath (triangle, juce::PathStrokeType (1.5f));

    const juce::Font font (10.0f, juce::Font::bold);
    const juce::String caption = draggingTempo_ ? juce::String (grid_.bpmResult.bpm, 3) + " BPM" : "TEMPO";
    // Measured each time, because the caption switches between "TEMPO" and the current value.
    const float boxWidth = (float) font.getStringWidth (caption) + 8.0f;
    const juce::Rectangle<float> box (h - boxWidth / 2.0f, 20.0f, boxWidth, 14.0f);
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.fillRoundedRectangle (box, 3.0f);
    g.setColour (colour);
    g.setFont (font);
    g.drawText (caption, box, juce::Justification::centred);

    g.setColour (accent);
    // Starts at 34, the lower edge of the caption box (20 + 14).
    g.drawLine (h, 34.0f, h, (float) getHeight(), 1.0f);
}

void BeatGridOverlay::drawTempoDragLabel (juce::Graphics& g)
{
    if (! draggingTempo_)
        return;
    const double tempo = grid_.bpmResult.bpm;
    juce::String text = juce::String (tempo, 3) + " BPM";
    const double change = tempo - dragStartTempo_;
    // Only the plus is added by hand, as a negative number brings its own sign. Going from 120 to
    // 122 reads "122.000 BPM (+2.000)".
    if (std::abs (change) > 0.0)
        text << " (" << (change > 0.0 ? "+" : "") << juce::String (change, 3) << ")";

    const juce::Font font (12.0f, juce::Font::bold);
    const int width = font.getStringWidth (text) + 16;
    // Centred with a margin of 5 on both sides. If the text is too wide for both, the right margin
    // wins: 120 pixels of label in a width of 100 give x = -25.
    int x = juce::jmax (5, getWidth() / 2 - width / 2);
    if (x + width > getWidth() - 5)
        x = getWidth() - 5 - width;
    const juce::Rectangle<float> box ((float) x, 38.0f, (float) width, 20.0f);
    g.setColour (juce::Colours::black.withAlpha (0.85f));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (juce::Colours::white);
    g.drawRoundedRectangle (box, 4.0f, 1.5f);
    g.setFont (font);
    g.drawText (text, box, juce::Justification::centred);
}

} // namespace tx5
