/*
 * Draws a sample's waveform and lets the user move its fades and trims with the mouse. The edits
 * are kept as fractions in edits_; a setter or a drag changes them, rebuilds displayWaveform_ from
 * the provider's audio or the loaded copy, and tells the owner through callbacks. paint() draws
 * from this stored state. A mouse gesture runs from mouseDown(), which fixes the pressed handle,
 * through mouseDrag(), which may turn it into a drag, to mouseUp(), which treats anything else as
 * a click and requests playback.
 */
#include "editor/viewer/WaveformViewer.h"

#include "editor/EditorTrace.h"
#include "editor/viewer/WaveformDisplay.h"

#include <cmath>

namespace tx5::tx4juce
{
namespace
{
constexpr int focusIntervalMs = 100;
constexpr int dragThreshold = 5;
// Smallest distance between the trims, as a fraction of the sample. The setters and dragTo() both
// keep it, so the kept range cannot become empty or turn round.
constexpr float minimumTrimGap = 0.01f;

const juce::Colour background { 0xff1a1e26 };
const juce::Colour fadeInLine = juce::Colour::fromRGBA (0, 255, 0, 180);
const juce::Colour fadeOutLine = juce::Colour::fromRGBA (255, 0, 0, 180);
const juce::Colour trimLine = juce::Colour::fromRGBA (255, 193, 7, 180);
// The label colours carry the alpha of the box fill; drawHandleLabel() replaces it with stronger
// values for the border and the text.
const juce::Colour fadeInLabel = juce::Colour::fromRGBA (0, 255, 0, 40);
const juce::Colour fadeOutLabel = juce::Colour::fromRGBA (255, 0, 0, 40);
const juce::Colour trimLabel = juce::Colour::fromRGBA (255, 193, 7, 50);

// Shared by every viewer: one window per setter.
FadeNotifyThrottle::Window& fadeInWindow()
{
    // Created on first use and kept until the program ends, so the reference a throttle holds
    // stays valid however many viewers come and go.
    static FadeNotifyThrottle::Window window;
    return window;
}

FadeNotifyThrottle::Window& fadeOutWindow()
{
    static FadeNotifyThrottle::Window window;
    return window;
}

juce::MouseCursor cursorFor (WaveformHandle handle)
{
    switch (handle)
    {
        case WaveformHandle::fadeIn:
        case WaveformHandle::fadeOut:
        case WaveformHandle::trimStart:
        case WaveformHandle::trimEnd: return juce::MouseCursor::LeftRightResizeCursor;
        case WaveformHandle::position: return juce::MouseCursor::PointingHandCursor;
        case WaveformHandle::none: break;
    }
    return juce::MouseCursor::NormalCursor;
}

/** The playing look: brightest at the start, fading to the right. */
juce::ColourGradient playingGradient (juce::Colour colour, const WaveformArea& area, const float (&alphas)[4])
{
    const auto centre = (float) area.centreY();
    // Both end points share the same y, so the colour changes only from left to right. The four
    // alphas sit at 0, 0.35, 0.8 and 1 of the width.
    juce::ColourGradient gradient (colour.withAlpha (alphas[0]), (float) area.x0, centre, colour.withAlpha (alphas[3]),
                                   (float) (area.x0 + area.width), centre, false);
    gradient.addColour (0.35, colour.withAlpha (alphas[1]));
    gradient.addColour (0.8, colour.withAlpha (alphas[2]));
    return gradient;
}
} // namespace

WaveformViewer::WaveformViewer()
    : fadeInThrottle_ (fadeInWindow()), fadeOutThrottle_ (fadeOutWindow())
{
    trace ("[WaveformViewer] ctor: begin");
    setMouseClickGrabsKeyboardFocus (true);
    trace ("[WaveformViewer] after setMouseClickGrabsKeyboardFocus");
    setWantsKeyboardFocus (true);
    trace ("[WaveformViewer] after setWantsKeyboardFocus");
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    trace ("[WaveformViewer] after setFocusContainerType");
    setMouseCursor (juce::MouseCursor::NormalCursor);
    trace ("[WaveformViewer] after setMouseCursor");

    // Both throttles report through the same callback. It is looked up at the time of the call, so
    // the owner can set onFadesUpdated after construction.
    const auto notifyFades = [this]
    {
        if (onFadesUpdated)
            onFadesUpdated();
    };
    fadeInThrottle_.onNotify = notifyFades;
    fadeOutThrottle_.onNotify = notifyFades;

    startTimer (focusIntervalMs);
    trace ("[WaveformViewer] ctor: end");
}

WaveformViewer::~WaveformViewer()
{
    stopTimer();
}

// Keeps its own copy of the audio. New audio puts all four edits back to their defaults without
// calling the fade or trim callbacks, while the gain stays as it was. The display comes from the
// loaded audio itself; the provider is not asked here.
void WaveformViewer::setAudioBuffer (const juce::AudioBuffer<float>& buffer, double newSampleRate)
{
    audioBuffer_.makeCopyOf (buffer);
    sampleRate_ = newSampleRate;
    edits_ = {};
    generateDisplayWaveform();
    repaint();
}

void WaveformViewer::displayProcessedAudio (const juce::AudioBuffer<float>& processed)
{
    // Empty input leaves the current display in place instead of clearing it.
    if (processed.getNumSamples() == 0 || processed.getNumChannels() == 0)
        return;
    // This is the path on which the viewer applies gainDb_ itself. The result lasts until the next
    // edit, gain change or new buffer rebuilds displayWaveform_.
    displayWaveform_ = waveformDisplay::processed (processed, edits_, gainDb_);
    repaint();
}

// While the text is not empty, paint() shows it in place of the waveform and handles; an empty
// text brings them back.
void WaveformViewer::showMessage (const juce::String& text)
{
    message_ = text;
    repaint();
}

// The new value is stored before the throttle runs, because changed() may call onFadesUpdated at
// once and the owner can then read the current fade. The two fades are not limited against each
// other, so they may overlap.
void WaveformViewer::setFadeIn (float fraction)
{
    edits_.fadeIn = juce::jlimit (0.0f, 1.0f, fraction);
    updateDisplayWaveform();
    fadeInThrottle_.changed();
    repaint();
}

void WaveformViewer::setFadeOut (float fraction)
{
    edits_.fadeOut = juce::jlimit (0.0f, 1.0f, fraction);
    updateDisplayWaveform();
    fadeOutThrottle_.changed();
    repaint();
}

void WaveformViewer::setTrimStart (float fraction)
{
    // With trimEnd at 0.5, a request for 0.8 ends at 0.49. Unlike the fades, each trim change is
    // reported at once.
    edits_.trimStart = fraction < 0.0f ? 0.0f : juce::jmin (fraction, edits_.trimEnd - minimumTrimGap);
    updateDisplayWaveform();
    if (onTrimsUpdated)
        onTrimsUpdated();
    repaint();
}

void WaveformViewer::setTrimEnd (float fraction)
{
    // With trimStart at 0.4, a request for 0.2 ends at 0.41, and one for 1.3 ends at 1.
    edits_.trimEnd = fraction >= edits_.trimStart + minimumTrimGap ? juce::jmin (fraction, 1.0f)
                                                                  : edits_.trimStart + minimumTrimGap;
    updateDisplayWaveform();
    if (onTrimsUpdated)
        onTrimsUpdated();
    repaint();
}

void WaveformViewer::setGainDb (float newGainDb)
{
    gainDb_ = newGainDb;
    // Called before the display is rebuilt, so an owner that passes the gain on to its source has
    // done so by the time updateDisplayWaveform() asks the provider for audio.
    if (onGainChanged)
        onGainChanged (newGainDb);
    updateDisplayWaveform();
    repaint();
}

// Changes only the look of the waveform; it starts no sound.
void WaveformViewer::play()
{
    playing_ = true;
    repaint();
}

void WaveformViewer::stop()
{
    playing_ = false;
    playbackPosition_ = 0.0f;
    repaint();
}

void WaveformViewer::setPlayPosition (double seconds)
{
    const auto duration = (double) audioBuffer_.getNumSamples() / sampleRate_;
    // Written as a negated test so that it also catches NaN, which no samples at a rate of 0 would
    // give.
    if (! (duration > 0.0))
        return;
    // For 48000 samples at 48000 Hz, 0.5 s gives 0.5, and 3 s is limited to 1.
    playbackPosition_ = (float) juce::jlimit (0.0, 1.0, seconds / duration);
    trace ("[WaveformViewer] setPlayPosition: ", seconds, "s -> position=", playbackPosition_);
    repaint();
}

void WaveformViewer::generateDisplayWaveform()
{
    displayWaveform_ = waveformDisplay::overview (audioBuffer_);
    const auto n = audioBuffer_.getNumSamples();
    if (n == 0)
        return;
    // The peak is used only for the log line; the display is not normalised by it.
    auto peak = 0.0f;
    for (const auto value : displayWaveform_)
        peak = juce::jmax (peak, value);
    juce::Logger::writeToLog ("[WaveformViewer] generateDisplayWaveform: points=" + juce::String (displayWaveform_.size())
                              + " peak=" + juce::String (peak, 6) + " bufSamples=" + juce::String (n)
                              + " bufCh=" + juce::String (audioBuffer_.getNumChannels())
                              + " bounds=" + getBounds().toString());
}

// Does nothing until audio is loaded, even with a provider set. The loaded length limits what is
// drawn, so an effect tail in the provider's audio does not stretch the display. If the provider
// returns no samples, the display becomes empty.
void WaveformViewer::updateDisplayWaveform()
{
    const auto n = audioBuffer_.getNumSamples();
    if (n == 0)
        return;
    if (audioProvider)
        displayWaveform_ = waveformDisplay::withEdits (audioProvider(), n, edits_);
    else
        displayWaveform_ = waveformDisplay::withEdits (audioBuffer_, n, edits_);
}

bool WaveformViewer::isAtRest (Handle handle) const
{
    switch (handle)
    {
        case Handle::fadeIn: return edits_.fadeInAtRest();
        case Handle::fadeOut: return edits_.fadeOutAtRest();
        case Handle::trimStart: return edits_.trimStartAtRest();
        case Handle::trimEnd: return edits_.trimEndAtRest();
        case Handle::none:
        case Handle::position: break;
    }
    return false;
}

void WaveformViewer::timerCallback()
{
    // Polled every 100 ms, so focus that has moved elsewhere comes back and the space bar keeps
    // reaching keyPressed(). The false argument means that focus on a child component does not
    // count.
    if (! hasKeyboardFocus (false))
        grabKeyboardFocus();
}

void WaveformViewer::resized()
{
    grabKeyboardFocus();
}

void WaveformViewer::mouseMove (const juce::MouseEvent& event)
{
    lastMousePosition_ = event.getPosition();
    mouseOver_ = true;
    const auto handle = handleAt (getArea(), edits_, event.getPosition());
    // Cursor and display change only when another handle is reached. mouseExit() resets the
    // hovered handle to none, so coming back over a handle counts as a change and shows its label
    // again.
    if (handle != hoveredHandle_)
    {
        hoveredHandle_ = handle;
        setMouseCursor (cursorFor (handle));
        repaint();
    }
}

void WaveformViewer::mouseExit (const juce::MouseEvent&)
{
    mouseOver_ = false;
    hoveredHandle_ = Handle::none;
    repaint();
}

void WaveformViewer::mouseDown (const juce::MouseEvent& event)
{
    if (! event.mods.isLeftButtonDown())
        return;
    mouseDownPosition_ = event.getPosition();
    lastMousePosition_ = event.getPosition();
    // The pressed handle is fixed for the whole gesture. mouseDrag() uses it even when the pointer
    // has since moved over another handle.
    pressedHandle_ = hoveredHandle_ = handleAt (getArea(), edits_, event.getPosition());
    dragging_ = false;
    draggedHandle_ = Handle::none;
    repaint();
}

void WaveformViewer::mouseDrag (const juce::MouseEvent& event)
{
    const auto position = event.getPosition();
    if (! dragging_)
    {
        const auto offset = position - mouseDownPosition_;
        // The distance is truncated: 4.9 pixels is still a click, while an offset of 3 and 4 gives
        // 5 and starts the drag. Once dragging, this test is skipped, so moving back to the start
        // does not end the drag.
        if ((int) std::hypot ((double) offset.x, (double) offset.y) < dragThreshold)
            return;
        // A press on the position zone or on nothing never becomes a drag, so its release counts
        // as a click however far the pointer moved.
        if (pressedHandle_ != Handle::none && pressedHandle_ != Handle::position)
        {
            dragging_ = true;
            draggedHandle_ = pressedHandle_;
        }
    }
    if (draggedHandle_ != Handle::none)
        dragTo (getArea().fractionAt (position.x));
}

void WaveformViewer::dragTo (float fraction)
{
    switch (draggedHandle_)
    {
        case Handle::fadeIn:
            setFadeIn (fraction);
            if (onFadeInChanged)
                onFadeInChanged (edits_.fadeIn);
            return;
        case Handle::fadeOut:
            setFadeOut (fraction);
            if (onFadeOutChanged)
                onFadeOutChanged (edits_.fadeOut);
            return;
        case Handle::trimStart:
            // The trims are written directly rather than through their setters. fractionAt() has
            // already limited the value to 0..1, so only the gap needs checking here.
            edits_.trimStart = juce::jmin (fraction, edits_.trimEnd - minimumTrimGap);
            break;
        case Handle::trimEnd:
            edits_.trimEnd = fraction >= edits_.trimStart + minimumTrimGap ? fraction : edits_.trimStart + minimumTrimGap;
            break;
        case Handle::none:
        case Handle::position: return;
    }
    updateDisplayWaveform();
    if (onTrimsUpdated)
        onTrimsUpdated();
    repaint();
    // Comes after onTrimsUpdated and, unlike it, is called only for drags, not by the trim
    // setters.
    if (onTrimRangeChanged)
        onTrimRangeChanged (edits_.trimStart, edits_.trimEnd);
}

void WaveformViewer::mouseUp (const juce::MouseEvent& event)
{
    if (! dragging_)
    {
        if (onPlayRequested)
            onPlayRequested();
        // Set after the request, so the clicked spot stands even if the callback has reset the
        // position, as stop() does.
        if (pressedHandle_ == Handle::position)
            playbackPosition_ = getArea().fractionAt (event.getPosition().x);
    }
    dragging_ = false;
    draggedHandle_ = Handle::none;
    pressedHandle_ = Handle::none;
    repaint();
}

bool WaveformViewer::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress (juce::KeyPress::playKey) && key.getTextCharacter() != ' ')
        return false;
    trace ("WaveformViewer: Spacebar pressed, calling onPlayRequested");
    if (onPlayRequested)
        onPlayRequested();
    else
        trace ("WaveformViewer: onPlayRequested is null!");
    // The key counts as handled even without a callback, so it is not passed on to a parent
    // component.
    return true;
}

void WaveformViewer::paint (juce::Graphics& g)
{
    g.fillAll (background);
    if (message_.isNotEmpty())
    {
        g.setColour (juce::Colours::white.withAlpha (0.8f));
        g.setFont (15.0f);
        g.drawFittedText (message_, getLocalBounds().reduced (10), juce::Justification::centred, 2);
        return;
    }
    const auto area = getArea();
    if (! displayWaveform_.empty())
        drawWaveform (g, area);
    // Drawn after the waveform, so markers, lines and finally the label lie on top of it.
    drawHandleMarkers (g, area);
    drawFadeLines (g, area);
    drawTrimLines (g, area);
    drawHandleLabel (g, area);
}

void WaveformViewer::drawWaveform (juce::Graphics& g, const WaveformArea& area) const
{
    // Must not be 0, since the code below divides by it and reads the first point; paint() checks
    // this before calling.
    const auto count = displayWaveform_.size();
    const auto centre = (float) area.centreY();
    // A height of 200 gives 90 pixels per unit, leaving 10 free above and below a peak of 1.
    const auto scale = (float) (area.height / 2 - 10); // pixels per unit of sample value
    const auto xAt = [&] (size_t i) { return (float) area.x0 + (float) i * (float) area.width / (float) count; };

    g.setColour (waveformColour_.withAlpha (0.3f));
    g.drawLine ((float) area.x0, centre, (float) (area.x0 + area.width), centre, 1.0f);

    // Needs a position above 0 as well, so play() alone keeps the plain look until the position
    // moves. How far it has moved makes no difference to the drawing.
    const auto playingLook = playing_ && playbackPosition_ > 0.0f;
    if (playingLook)
    {
        trace ("[WaveformViewer] Drawing gradient: playbackPosition=", playbackPosition_);
        g.setGradientFill (playingGradient (waveformColour_, area, { 0.9f, 0.7f, 0.5f, 0.3f }));
    }
    else
    {
        g.setColour (waveformColour_);
    }

    juce::Path top, bottom, shape;
    top.startNewSubPath (xAt (0), centre - scale * displayWaveform_[0]);
    bottom.startNewSubPath (xAt (0), centre + scale * displayWaveform_[0]);
    // The closed outline runs along the upper peaks from left to right and back along the lower
    // ones. The top and bottom paths stay open, so their strokes draw no vertical edges at the
    // ends.
    shape.startNewSubPath ((float) area.x0, centre);
    for (size_t i = 0; i < count; ++i)
    {
        if (i > 0)
        {
            top.lineTo (xAt (i), centre - scale * displayWaveform_[i]);
            bottom.lineTo (xAt (i), centre + scale * displayWaveform_[i]);
        }
        shape.lineTo (xAt (i), centre - scale * displayWaveform_[i]);
    }
    // Tests before decrementing, so the unsigned index visits count - 1 down to 0 and the loop
    // ends without using a wrapped value.
    for (auto i = count; i-- > 0;)
        shape.lineTo (xAt (i), centre + scale * displayWaveform_[i]);
    shape.closeSubPath();

    g.strokePath (top, juce::PathStrokeType (1.5f));
    g.strokePath (bottom, juce::PathStrokeType (1.5f));

    if (playingLook)
        g.setGradientFill (playingGradient (waveformColour_, area, { 0.4f, 0.3f, 0.2f, 0.15f }));
    else
        g.setColour (waveformColour_.withAlpha (0.2f));
    g.fillPath (shape);
}

void WaveformViewer::drawHandleMarkers (juce::Graphics& g, const WaveformArea& area) const
{
    const auto fadeGreen = juce::Colour (0, 255, 0).withAlpha (0.7f);
    const auto trimAmber = juce::Colour (255, 193, 7).withAlpha (0.7f);
    const struct
    {
        Handle handle;
        float fraction;
        juce::Colour colour;
    } markers[] = { { Handle::fadeIn, edits_.fadeIn, fadeGreen },
                    { Handle::fadeOut, edits_.fadeOut, fadeGreen },
                    { Handle::trimStart, edits_.trimStart, trimAmber },
                    { Handle::trimEnd, edits_.trimEnd, trimAmber } };

    const auto top = (float) area.y0;
    for (const auto& marker : markers)
    {
        // Handles at rest get no marker; drawHandleLabel() shows their zone on hover instead.
        if (isAtRest (marker.handle))
            continue;
        const auto x = (float) area.xOf (marker.fraction);
        juce::Path triangle;
        triangle.addTriangle (x - 6.0f, top, x + 6.0f, top, x, top + 10.0f);
        g.setColour (marker.colour);
        g.fillPath (triangle);
        g.setColour (juce::Colours::white.withAlpha (0.5f));
        g.strokePath (triangle, juce::PathStrokeType (1.0f));
    }
}

void WaveformViewer::drawHandleLine (juce::Graphics& g, const WaveformArea& area, Handle handle, float fraction,
                                     juce::Colour colour) const
{
    if (isAtRest (handle))
        return;
    // Hovering takes priority over dragging: the dimmer colour appears only for a dragged handle
    // that is no longer the hovered one.
    if (hoveredHandle_ == handle)
        g.setColour (colour);
    else if (draggedHandle_ == handle)
        g.setColour (colour.withAlpha (0.6f));
    else
        return;
    const auto x = (float) area.xOf (fraction);
    g.drawLine (x, (float) area.y0, x, (float) (area.y0 + area.height), 3.0f);
}

void WaveformViewer::drawFadeLines (juce::Graphics& g, const WaveformArea& area) const
{
    drawHandleLine (g, area, Handle::fadeIn, edits_.fadeIn, fadeInLine);
    drawHandleLine (g, area, Handle::fadeOut, edits_.fadeOut, fadeOutLine);
}

void WaveformViewer::drawTrimLines (juce::Graphics& g, const WaveformArea& area) const
{
    drawHandleLine (g, area, Handle::trimStart, edits_.trimStart, trimLine);
    drawHandleLine (g, area, Handle::trimEnd, edits_.trimEnd, trimLine);
}

void WaveformViewer::drawHandleLabel (juce::Graphics& g, const WaveformArea& area) const
{
    if (! mouseOver_ || hoveredHandle_ == Handle::none || hoveredHandle_ == Handle::position || ! isAtRest (hoveredHandle_))
        return;

    // The boxes follow the resting zones of handleAt(), so a change to the zones there needs the
    // same change here. For a height of 101 the upper half gets 50 pixels and the lower one the
    // remaining 51.
    const auto halfW = area.width / 2;
    const auto halfH = area.height / 2;
    const auto strip = WaveformArea::grabDistance;
    juce::Rectangle<int> box;
    juce::Colour colour;
    const char* text = "";
    switch (hoveredHandle_)
    {
        case Handle::fadeIn: box = { area.x0, area.y0, halfW, halfH }; colour = fadeInLabel; text = "FADE IN"; break;
        case Handle::fadeOut: box = { area.x0 + halfW, area.y0, halfW, halfH }; colour = fadeOutLabel; text = "FADE OUT"; break;
        case Handle::trimStart: box = { area.x0, area.y0 + halfH, strip, area.height - halfH }; colour = trimLabel; text = "TRIM START"; break;
        case Handle::trimEnd: box = { area.x0 + area.width - strip, area.y0 + halfH, strip, area.height - halfH }; colour = trimLabel; text = "TRIM END"; break;
        case Handle::none:
        case Handle::position: return;
    }
    if (box.getWidth() <= 0 || box.getHeight() <= 0)
        return;

    g.setColour (colour);
    g.fillRect (box);
    g.setColour (colour.withAlpha ((juce::uint8) 150));
    g.drawRect (box, 2);
    g.setColour (colour.withAlpha ((juce::uint8) 200));
    g.setFont (12.0f);
    g.drawText (text, box.reduced (5), juce::Justification::topLeft, true);
}

} // namespace tx5::tx4juce
