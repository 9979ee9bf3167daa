/*
 * Draws up to three horizontal threshold lines, each mirrored about the middle of the component,
 * and lets the user drag them. A level in dB is placed by its linear amplitude; upperYFor and
 * levelAt convert in the two directions, and painting and hit testing share the first. The setters
 * store a value and repaint without calling back, whereas a drag stores it, calls that line's
 * callback and repaints. draggedLine_ is set on a press that hits a line and decides where the
 * rest of the gesture goes: with no line held, drag and release are passed to the parent.
 */
#include "pages/preview/ThresholdLineOverlay.h"

#include <cmath>

namespace tx5
{

namespace
{
// In pixels, to either side of a line, the limit included.
constexpr float hitDistance = 8.0f;

const char* nameOf (int line)
{
    switch (line)
    {
        case ThresholdLineOverlay::gate: return "Gate";
        case ThresholdLineOverlay::compressor: return "Compressor";
        case ThresholdLineOverlay::limiter: return "Limiter";
        default: return "None";
    }
}

// Anything other than gate or compressor counts as the limiter, here as in valueOf and colourOf,
// so none has to be ruled out before the call.
const char* labelOf (int line)
{
    return line == ThresholdLineOverlay::gate ? "GATE" : line == ThresholdLineOverlay::compressor ? "COMP" : "LIMIT";
}

juce::Font labelFont()
{
    return juce::Font (10.0f, juce::Font::bold);
}
} // namespace

ThresholdLineOverlay::ThresholdLineOverlay()
{
    setOpaque (false);
    // The overlay itself takes the mouse, its children do not. It therefore also receives presses
    // that miss the lines, which is why the handlers pass those on.
    setInterceptsMouseClicks (true, false);
}

ThresholdLineOverlay::~ThresholdLineOverlay() = default;

// Gives the y of the upper line; callers mirror it as height - y. At a height of 200, -6 dB is an
// amplitude of about 0.501, so the line is at 100 - 50.1, cut to 49, and its mirror at 151. 0 dB
// lies on the top edge and -60 dB almost in the middle.
int ThresholdLineOverlay::upperYFor (float dB, int height)
{
    if (height <= 0)
        return 0;
    const float a = std::pow (10.0f, juce::jlimit (-60.0f, 0.0f, dB) / 20.0f);
    const float half = (float) height / 2.0f;
    return (int) (half - a * half);
}

// Inverse of upperYFor up to pixel rounding, for either half: at a height of 200, y = 49 and y =
// 151 both give about -5.8 dB. The lower limit of 0.001 is -60 dB and keeps log10 away from 0 on
// the centre line; positions beyond the edges give 0 dB.
float ThresholdLineOverlay::levelAt (float y, int height)
{
    if (height <= 0)
        return -60.0f;
    const float half = (float) height / 2.0f;
    const float d = std::abs (y - half) / half;
    return 20.0f * std::log10 (juce::jlimit (0.001f, 1.0f, d));
}

juce::String ThresholdLineOverlay::labelText (const char* label, float dB)
{
    // The cast drops the decimals towards zero, so -18.7 reads "-18 dB"; the bubble shown during a
    // drag has one decimal.
    return juce::String (label) + " " + juce::String ((int) dB) + " dB";
}

bool ThresholdLineOverlay::isVisibleLine (int line) const
{
    return (line == gate && gateVisible_) || (line == compressor && compressorVisible_)
           || (line == limiter && limiterVisible_);
}

float ThresholdLineOverlay::valueOf (int line) const
{
    return line == gate ? gateThreshold_ : line == compressor ? compressorThreshold_ : limiterThreshold_;
}

juce::Colour ThresholdLineOverlay::colourOf (int line) const
{
    return line == gate ? gateColour_ : line == compressor ? compressorColour_ : limiterColour_;
}

// Where lines overlap, the first in this order wins. paint draws in the reverse order, so the line
// that is hit is the one on top.
int ThresholdLineOverlay::hitTest (float y) const
{
    const int h = getHeight();
    for (int line : { (int) gate, (int) compressor, (int) limiter })
    {
        if (! isVisibleLine (line))
            continue;
        const int upper = upperYFor (valueOf (line), h);
        // Either of the two mirrored lines can be grabbed.
        if (std::abs (y - (float) upper) <= hitDistance || std::abs (y - (float) (h - upper)) <= hitDistance)
            return line;
    }
    return none;
}

// Clamps to floor..0 and ignores changes of up to 0.01 dB, which saves the log entry and the
// repaint. No callback runs, so values can be pushed in from outside without an echo.
void ThresholdLineOverlay::setThreshold (float& stored, float dB, float floor, const char* name)
{
    const float clamped = juce::jlimit (floor, 0.0f, dB);
    if (std::abs (clamped - stored) <= 0.01f)
        return;
    stored = clamped;
    juce::Logger::writeToLog ("[ThresholdOverlay] " + juce::String (name) + " threshold: " + juce::String (clamped, 1) + " dB");
    repaint();
}

void ThresholdLineOverlay::setGateThreshold (float dB) { setThreshold (gateThreshold_, dB, -60.0f, "Gate"); }
void ThresholdLineOverlay::setCompressorThreshold (float dB) { setThreshold (compressorThreshold_, dB, -60.0f, "Compressor"); }
// The limiter stops at -20 dB, as its Ceil slider does; mouseDrag applies the same floor
// separately, so the two must be changed together.
void ThresholdLineOverlay::setLimiterThreshold (float dB) { setThreshold (limiterThreshold_, dB, -20.0f, "Limiter"); }

void ThresholdLineOverlay::setLineVisible (bool& stored, bool visible, const char* name)
{
    if (stored == visible)
        return;
    stored = visible;
    juce::Logger::writeToLog ("[ThresholdOverlay] " + juce::String (name) + " line " + (visible ? "shown" : "hidden"));
    repaint();
}

void ThresholdLineOverlay::setGateVisible (bool visible) { setLineVisible (gateVisible_, visible, "Gate"); }
void ThresholdLineOverlay::setCompressorVisible (bool visible) { setLineVisible (compressorVisible_, visible, "Compressor"); }
void ThresholdLineOverlay::setLimiterVisible (bool visible) { setLineVisible (limiterVisible_, visible, "Limiter"); }

void ThresholdLineOverlay::mouseMove (const juce::MouseEvent& e)
{
    const int hit = hitTest (e.position.y);
    // Mouse moves come in quickly; only a change of line is worth a new cursor and a repaint.
    if (hit == hoveredLine_)
        return;
    hoveredLine_ = hit;
    setMouseCursor (hit != none ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void ThresholdLineOverlay::mouseExit (const juce::MouseEvent&)
{
    // A drag may leave the component, and the line then keeps its highlight and cursor until the
    // button is released.
    if (hoveredLine_ == none || draggedLine_ != none)
        return;
    hoveredLine_ = none;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void ThresholdLineOverlay::mouseDown (const juce::MouseEvent& e)
{
    const int hit = hitTest (e.position.y);
    if (hit == none)
    {
        juce::Logger::writeToLog ("[ThresholdOverlay]   No threshold line hit, passing to parent");
        // The event is converted to the parent's coordinates first. draggedLine_ stays none, so
        // the drag and release that follow take the same way.
        if (auto* parent = getParentComponent())
            parent->mouseDown (e.getEventRelativeTo (parent));
        return;
    }
    draggedLine_ = hit;
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    juce::Logger::writeToLog ("[ThresholdOverlay]   Drag started on: " + juce::String (nameOf (hit)));
    repaint();
}

void ThresholdLineOverlay::mouseDrag (const juce::MouseEvent& e)
{
    if (draggedLine_ == none)
    {
        if (auto* parent = getParentComponent())
            parent->mouseDrag (e.getEventRelativeTo (parent));
        return;
    }
    // The line jumps to the pointer: the distance at which it was grabbed, up to hitDistance, is
    // not kept.
    float level = levelAt (e.position.y, getHeight());
    if (draggedLine_ == limiter)
        level = juce::jmax (-20.0f, level);
    float& stored = draggedLine_ == gate ? gateThreshold_ : draggedLine_ == compressor ? compressorThreshold_ : limiterThreshold_;
    // Compared with the last stored level rather than the last event, so slow movement adds up
    // until it passes 0.1 dB.
    if (std::abs (level - stored) <= 0.1f)
        return;
    // Stored before the callback runs. If the callback sets the same level again through the
    // setter, that finds no change and returns at once.
    stored = level;
    juce::Logger::writeToLog ("[ThresholdOverlay] Drag " + juce::String (nameOf (draggedLine_)) + ": "
                              + juce::String (level, 1) + " dB");
    const auto& callback = draggedLine_ == gate         ? onGateThresholdChanged
                           : draggedLine_ == compressor ? onCompressorThresholdChanged
                                                        : onLimiterThresholdChanged;
    if (callback)
        callback (level);
    repaint();
}

void ThresholdLineOverlay::mouseUp (const juce::MouseEvent& e)
{
    // A press the page took (click and hold to play, a pan) ends on the page too.
    if (draggedLine_ == none)
    {
        if (auto* parent = getParentComponent())
            parent->mouseUp (e.getEventRelativeTo (parent));
        return;
    }
    juce::Logger::writeToLog ("[ThresholdOverlay] === Drag END ===");
    juce::Logger::writeToLog ("[ThresholdOverlay]   Final " + juce::String (nameOf (draggedLine_)) + ": "
                              + juce::String (valueOf (draggedLine_), 1) + " dB");
    // Reset only after logging, because nameOf and valueOf above still need the line.
    draggedLine_ = none;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void ThresholdLineOverlay::paint (juce::Graphics& g)
{
    if (! (gateVisible_ || compressorVisible_ || limiterVisible_) || getWidth() <= 0 || getHeight() <= 0)
        return;
    // Later lines cover earlier ones, and the value bubble comes after all of them.
    if (limiterVisible_)
        drawLine (g, limiter);
    if (compressorVisible_)
        drawLine (g, compressor);
    if (gateVisible_)
        drawLine (g, gate);
    if (draggedLine_ != none)
        drawValueBubble (g);
}

juce::Rectangle<int> ThresholdLineOverlay::labelBox (int line) const
{
    if (! isVisibleLine (line))
        return {};
    const int upper = upperYFor (valueOf (line), getHeight());
    const int boxWidth = labelFont().getStringWidth (labelText (labelOf (line), valueOf (line))) + 10;
    // The 14 pixel box normally ends 2 pixels above the line. When that would leave the top edge
    // it goes below instead: a line at y = 10 puts the box at 14.
    const int boxY = upper - 16 < 0 ? upper + 4 : upper - 16;
    return { 4, boxY, boxWidth, 14 };
}

void ThresholdLineOverlay::drawLine (juce::Graphics& g, int line)
{
    const bool dragged = draggedLine_ == line;
    const bool hovered = hoveredLine_ == line;
    const float thickness = dragged ? 2.5f : hovered ? 2.0f : 1.5f;
    const float alpha = dragged ? 1.0f : hovered ? 0.9f : 0.7f;
    const auto colour = colourOf (line);
    const int w = getWidth(), h = getHeight();
    const int upper = upperYFor (valueOf (line), h);
    const int lower = h - upper;

    g.setColour (colour.withAlpha (alpha));
    // Dashes of 6 pixels with gaps of 4; jmin cuts the last one at the right edge.
    for (int y : { upper, lower })
        for (int x = 0; x < w; x += 10)
            g.drawLine ((float) x, (float) y, (float) juce::jmin (x + 6, w), (float) y, thickness);

    // Tints the band between the two mirrored lines, where the amplitude is below the threshold.
    if (hovered || dragged)
    {
        g.setColour (colour.withAlpha (0.08f));
        g.fillRect (0, upper, w, lower - upper);
    }

    const auto box = labelBox (line);
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.fillRoundedRectangle (box.toFloat(), 3.0f);
    g.setColour (colour.withAlpha (alpha));
    g.setFont (labelFont());
    g.drawText (labelText (labelOf (line), valueOf (line)), box, juce::Justification::centred, false);

    // Small triangles on both lines, with their tips touching the left and right edges.
    if (hovered || dragged)
        for (int y : { upper, lower })
        {
            const auto fy = (float) y, fw = (float) w;
            juce::Path arrows;
            arrows.addTriangle (0.0f, fy, 6.0f, fy - 3.0f, 6.0f, fy + 3.0f);
            arrows.addTriangle (fw, fy, fw - 6.0f, fy - 3.0f, fw - 6.0f, fy + 3.0f);
            g.fillPath (arrows);
        }
}

// Needs a line being dragged, which paint checks; with none it would show the limiter's value.
void ThresholdLineOverlay::drawValueBubble (juce::Graphics& g)
{
    const auto colour = colourOf (draggedLine_);
    const juce::Font font (12.0f, juce::Font::bold);
    const auto text = juce::String (valueOf (draggedLine_), 1) + " dB";
    const int width = font.getStringWidth (text) + 16;
    const int upper = upperYFor (valueOf (draggedLine_), getHeight());
    // The bubble is 20 high and keeps 8 pixels from the line, above it or, when the line is less
    // than 28 from the top, below it.
    const int top = upper - 28 < 0 ? upper + 8 : upper - 28;
    const juce::Rectangle<float> bubble ((float) ((getWidth() - width) / 2), (float) top, (float) width, 20.0f);
    g.setColour (juce::Colours::black.withAlpha (0.85f));
    g.fillRoundedRectangle (bubble, 4.0f);
    g.setColour (colour);
    g.drawRoundedRectangle (bubble, 4.0f, 1.5f);
    g.setFont (font);
    g.drawText (text, bubble, juce::Justification::centred, false);
}

} // namespace tx5
