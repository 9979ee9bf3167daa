/*
 * Shows one stem of a segment model as a row of header buttons and a zoomable waveform, and turns
 * mouse gestures into model edits and callbacks to the owner. A press chooses the gesture,
 * dragging carries it on, and the release finishes it and resets the gesture state. The visible
 * range in seconds links painting, hit tests and edits, which all convert between pixels and time
 * through it. Waveform colours are computed on a worker and handed back on the message thread, and
 * a timer runs while segments are highlighted.
 */
#include "pages/smode/StemWaveformComponent.h"

#include "core/DetachedJobs.h"
#include "core/Fonts.h"
#include "pages/smode/StemRowPainter.h"
#include "pages/smode/StemSpectralColours.h"

#include <algorithm>
#include <cmath>

namespace tx5
{

namespace
{
const juce::Colour buttonBackground { 0xff2d2d3a };
const juce::Colour greyText { 0xff808080 };
// Compared with <, so an edge is caught from up to 6 pixels away, inside or outside its segment.
constexpr int edgeGrabPixels = 7;
constexpr int dragOutPixels = 8;
constexpr int createMinimumPixels = 4;
constexpr int gridHoverPixels = 5;
const char* const segmentHint = "Click = Play  |  Alt+Click = Loop  |  Right-Click = Menu";

void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

juce::Path eyeIcon()
{
    juce::Path path;
    path.startNewSubPath (1.0f, 10.0f);
    path.quadraticTo (10.0f, 2.0f, 19.0f, 10.0f);
    path.quadraticTo (10.0f, 18.0f, 1.0f, 10.0f);
    path.closeSubPath();
    path.addEllipse (7.0f, 7.0f, 6.0f, 6.0f);
    return path;
}
} // namespace

StemWaveformComponent::StemWaveformComponent (SModeSegmentModel* model, int stemIndex, juce::Colour stemColour,
                                              ServiceRegistry* registry)
    : registry_ (registry), model_ (model), stemIndex_ (stemIndex), stemColour_ (stemColour)
{
    for (auto* button : { &soloButton_, &muteButton_, &linkButton_ })
    {
        button->setColour (juce::TextButton::buttonColourId, buttonBackground);
        button->setColour (juce::TextButton::textColourOffId, greyText);
        addAndMakeVisible (*button);
    }
    soloButton_.setTooltip ("Solo this stem (mute all others)");
    muteButton_.setTooltip ("Mute this stem");
    linkButton_.setTooltip ("Link this stem to others for synchronized editing");
    focusButton_.setTooltip ("Focus: expand this stem, hide others");

    focusIcon_ = std::make_unique<juce::DrawablePath>();
    focusIcon_->setPath (eyeIcon());
    focusIcon_->setFill (greyText);
    focusIconOver_ = std::make_unique<juce::DrawablePath>();
    focusIconOver_->setPath (eyeIcon());
    focusIconOver_->setFill (juce::Colours::white);
    focusButton_.setImages (focusIcon_.get(), focusIconOver_.get());
    addAndMakeVisible (focusButton_);

    // Solo and mute: an undo entry, the flag flipped, and the text coloured while it is set.
    const auto flagToggle = [this] (juce::TextButton& button, const char* label, bool solo, juce::Colour onColour)
    {
        // The button is a member of this row, so the captured reference lasts as long as the
        // handler. The label and colour are captured by value because flagToggle's arguments are
        // gone by the time of a click.
        button.onClick = [this, &button, label, solo, onColour]
        {
            if (model_ == nullptr || stem() == nullptr)
                return;
            model_->pushUndo (label);
            const bool on = ! (solo ? stem()->solo : stem()->muted);
            if (solo)
                model_->setStemSolo (stemIndex_, on);
            else
                model_->setStemMuted (stemIndex_, on);
            button.setColour (juce::TextButton::textColourOffId, on ? onColour : greyText);
            repaint();
        };
    };
    flagToggle (soloButton_, "Stem solo", true, juce::Colour (0xffffff00));
    flagToggle (muteButton_, "Stem mute", false, juce::Colour (0xffff0000));
    linkButton_.onClick = [this]
    {
        if (onLinkClicked)
            onLinkClicked (stemIndex_);
    };
    focusButton_.onClick = [this]
    {
        if (onFocusClicked)
            onFocusClicked (stemIndex_);
    };

    // The view starts out showing the whole stem. Without a known length viewEnd_ keeps its
    // initial value.
    if (const auto length = stemLengthSeconds(); length > 0.0)
        viewEnd_ = length;
    // Needed for mouseEnter, which takes the keyboard focus for the row under the pointer.
    setWantsKeyboardFocus (true);
    // The painter fills the row with a translucent colour and rounded corners, so the parent has
    // to be drawn behind it.
    setOpaque (false);
}

StemWaveformComponent::~StemWaveformComponent()
{
    stopTimer();
}

// Looks the stem up afresh on each call and gives null without a model. A non-null result
// therefore proves that model_ is set, and callers use model_ after testing the stem alone.
const SModeStem* StemWaveformComponent::stem() const
{
    return model_ != nullptr ? model_->getStem (stemIndex_) : nullptr;
}

// Returns 0 when the length is unknown, and callers test for that before using it as a limit.
// 441000 samples at 44100 Hz give 10 s.
double StemWaveformComponent::stemLengthSeconds() const
{
    const auto* s = stem();
    if (s == nullptr || s->getNumSamples() <= 0 || model_->sampleRate <= 0.0)
        return 0.0;
    return (double) s->getNumSamples() / model_->sampleRate;
}

// Takes the range as given, without the limits of moveViewInside, and does not call
// onViewRangeChanged. A handler of that callback can thus set the view of a row without being
// called again.
void StemWaveformComponent::setViewRange (double startSeconds, double endSeconds)
{
    viewStart_ = startSeconds;
    viewEnd_ = endSeconds;
    repaint();
}

// A click on the link button just calls onLinkClicked, so the colours show a changed link after
// this has been called.
void StemWaveformComponent::refreshLinkButton()
{
    const bool linked = model_ != nullptr && model_->isStemLinked (stemIndex_);
    linkButton_.setColour (juce::TextButton::textColourOffId, linked ? juce::Colour (0xff00ffff) : greyText);
    linkButton_.setColour (juce::TextButton::buttonColourId, linked ? juce::Colour (0xff1e4d2e) : buttonBackground);
    repaint();
}

void StemWaveformComponent::startSpectralAnalysis()
{
    auto* s = model_ != nullptr ? model_->getStem (stemIndex_) : nullptr;
    if (s == nullptr || s->getNumSamples() <= 0)
        return;
    // Both conditions count: a cached but empty result is analysed again.
    if (s->spectralCached && ! s->spectralColours.empty())
    {
        spectralColours_ = s->spectralColours;
        spectralReady_ = true;
        repaint();
        return;
    }

    // The stem's audio is shared and never changed in place, so the worker reads it without a copy; the
    // result is taken only by a living row whose stem still holds that same audio.
    std::shared_ptr<const juce::AudioBuffer<float>> audio = s->audio;
    // The rate is read here, on the calling side, so the worker does not touch the model.
    const double rate = model_->sampleRate;
    // The worker merely passes this pointer along. It is tested and used in the callAsync
    // function, on the message thread, where components live.
    juce::Component::SafePointer<StemWaveformComponent> self (this);
    runDetached (registry_, [self, audio, rate]
                 {
                     std::vector<juce::Colour> colours;
                     // A failure is logged and ends the job, so neither the stem nor the row is
                     // changed by it.
                     try
                     {
                         colours = analyseStemColours (*audio, rate);
                     }
                     catch (const std::exception& e)
                     {
                         log (juce::String ("[StemWaveform] colour analysis failed: ") + e.what());
                         return;
                     }
                     juce::MessageManager::callAsync ([self, audio, colours = std::move (colours)]() mutable
                                                      {
                                                          if (self == nullptr || self->model_ == nullptr)
                                                              return;
                                                          auto* target = self->model_->getStem (self->stemIndex_);
                                                          if (target == nullptr || target->audio != audio)
                                                              return;
                                                          // The stem gets its copy first, because the move
                                                          // into the row below empties colours.
                                                          target->spectralColours = colours;
                                                          target->spectralCached = true;
                                                          self->spectralColours_ = std::move (colours);
                                                          self->spectralReady_ = true;
                                                          self->repaint();
                                                      });
                 });
}

// Starts the progress display of a segment, or restarts it if one is running. All highlights share
// one timer.
void StemWaveformComponent::highlightSegment (int segment, double seconds, bool loop)
{
    auto& h = segmentHighlights_[segment];
    h.startMs = juce::Time::getMillisecondCounterHiRes();
    // The length is raised to a minimum because timerCallback divides by it, and an empty segment
    // would give 0.
    h.durationSeconds = std::max (seconds, minimumViewSeconds);
    h.progress = 0.0f;
    h.active = true;
    h.loop = loop;
    if (! isTimerRunning())
        startTimer (highlightIntervalMs);
    repaint();
}

void StemWaveformComponent::clearSegmentHighlight (int segment)
{
    // Erasing an index that is not highlighted does nothing, so callers need not check first.
    segmentHighlights_.erase (segment);
    if (segmentHighlights_.empty())
        stopTimer();
    repaint();
}

// Progress is taken from the clock and not from counting ticks, so late ticks do not slow it down.
// With a start at 1000 ms, a length of 2 s and the clock at 1500 ms it is 0.25.
void StemWaveformComponent::timerCallback()
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    for (auto it = segmentHighlights_.begin(); it != segmentHighlights_.end();)
    {
        auto& h = it->second;
        const double progress = (now - h.startMs) * 0.001 / h.durationSeconds;
        if (progress >= 1.0)
        {
            if (! h.loop)
            {
                // erase returns the next entry, so the continue must skip the ++it at the end or
                // one highlight would be passed over.
                it = segmentHighlights_.erase (it);
                continue;
            }
            // A loop begins its next round at this tick, not at the exact moment the last round
            // ended.
            h.startMs = now;
            h.progress = 0.0f;
        }
        else
        {
            h.progress = (float) std::max (0.0, progress);
        }
        ++it;
    }
    // The repaint is also needed on the last tick, to remove the highlight that has just ended.
    repaint();
    if (segmentHighlights_.empty())
        stopTimer();
}

// Note 60 gives "C4": 60 % 12 is 0, and 60 / 12 - 1 is 4. The extra + 12 keeps the index inside
// the table for negative notes.
juce::String StemWaveformComponent::noteName (int note)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return juce::String (names[((note % 12) + 12) % 12]) + juce::String (note / 12 - 1);
}

// Positions outside the wave area are held at the ends of the view. With a view of 2 to 6 s and an
// area that starts at x = 100 and is 400 wide, x = 200 is a quarter of the way and gives 3 s.
double StemWaveformComponent::xToSeconds (int x) const
{
    if (viewLength() <= 0.0 || waveArea_.getWidth() <= 0)
        return 0.0;
    const double fraction = juce::jlimit (0.0, 1.0, (double) (x - waveArea_.getX()) / (double) waveArea_.getWidth());
    return viewStart_ + fraction * viewLength();
}

juce::int64 StemWaveformComponent::xToSample (int x) const
{
    return model_ != nullptr ? (juce::int64) (xToSeconds (x) * model_->sampleRate) : 0;
}

// The reverse of xToSeconds, but without its limits: in the same view 3 s gives x = 200, and 1 s
// gives x = 0, left of the area. The painter relies on this to find segments that are out of view.
int StemWaveformComponent::secondsToX (double seconds) const
{
    if (viewLength() <= 0.0 || waveArea_.getWidth() <= 0)
        return waveArea_.getX();
    return waveArea_.getX() + (int) ((seconds - viewStart_) / viewLength() * waveArea_.getWidth());
}

// Moves a sample to the nearest grid line, counted from gridOffset. At 48000 Hz, 120 bpm and
// division 4 a step is 24000 samples; with an offset of 0.1 s the origin is 4800, so sample 30000
// lies 1.05 steps on and becomes 28800. With snapping off, free drawing, no tempo or no model the
// sample is returned as it came.
juce::int64 StemWaveformComponent::snapSample (juce::int64 sample) const
{
    if (! snapEnabled || freeDraw || bpm <= 0.0 || model_ == nullptr)
        return sample;
    const double rate = model_->sampleRate;
    const double step = (4.0 / gridDivision) * (60.0 / bpm) * rate;
    const double origin = gridOffset * rate;
    return (juce::int64) (std::round (((double) sample - origin) / step) * step + origin);
}

// Searches from the last segment to the first, because later ones are painted on top and should
// win where segments overlap. Both edges count as inside. A result of 0 or more implies a model
// and an existing segment, which mouseDown relies on.
int StemWaveformComponent::segmentAtX (int x) const
{
    const auto* s = stem();
    if (s == nullptr || model_->sampleRate <= 0.0)
        return -1;
    const double rate = model_->sampleRate;
    for (int k = (int) s->segments.size() - 1; k >= 0; --k)
    {
        const auto& seg = s->segments[(size_t) k];
        if (secondsToX ((double) seg.startSample / rate) <= x && x <= secondsToX ((double) seg.endSample / rate))
            return k;
    }
    return -1;
}

// Returns 1 for a start edge, 2 for an end edge and 0 for none. The start is tested first, so a
// segment too narrow to tell its edges apart is resized from its start.
int StemWaveformComponent::segmentEdgeAtX (int x) const
{
    const auto* s = stem();
    if (s == nullptr || model_->sampleRate <= 0.0)
        return 0;
    const double rate = model_->sampleRate;
    for (int k = (int) s->segments.size() - 1; k >= 0; --k)
    {
        const auto& seg = s->segments[(size_t) k];
        if (std::abs (secondsToX ((double) seg.startSample / rate) - x) < edgeGrabPixels)
            return 1;
        if (std::abs (secondsToX ((double) seg.endSample / rate) - x) < edgeGrabPixels)
            return 2;
    }
    return 0;
}

// Gives the segment that the edge from segmentEdgeAtX belongs to. mouseDown combines the two
// results, so both loops must keep the same direction and the same grab distance.
int StemWaveformComponent::edgeSegmentAtX (int x) const
{
    const auto* s = stem();
    if (s == nullptr || model_->sampleRate <= 0.0)
        return -1;
    const double rate = model_->sampleRate;
    for (int k = (int) s->segments.size() - 1; k >= 0; --k)
    {
        const auto& seg = s->segments[(size_t) k];
        if (std::abs (secondsToX ((double) seg.startSample / rate) - x) < edgeGrabPixels
            || std::abs (secondsToX ((double) seg.endSample / rate) - x) < edgeGrabPixels)
            return k;
    }
    return -1;
}

// The grid division is a fraction of a whole note of four beats: division 16 at 120 bpm is a
// quarter of a 0.5 s beat, or 0.125 s. A result of 0 means there is no grid.
double StemWaveformComponent::gridStepSeconds() const
{
    return bpm > 0.0 ? (4.0 / gridDivision) * (60.0 / bpm) : 0.0;
}

// There are no lines before gridOffset. When the view starts later than that, the result is the
// last line at or before the view's start, so callers skip times below viewStart_. The step must
// be above zero.
double StemWaveformComponent::firstGridLine (double step) const
{
    if (gridOffset >= viewStart_)
        return gridOffset;
    return gridOffset + std::floor ((viewStart_ - gridOffset) / step) * step;
}

bool StemWaveformComponent::gridLineNear (int x) const
{
    const double step = gridStepSeconds();
    if (step <= 0.0 || viewLength() <= 0.0)
        return false;
    // The distance is measured in pixels, so the reach of a line stays the same at any zoom.
    for (double t = firstGridLine (step); t < viewEnd_; t += step)
        if (t >= viewStart_ && std::abs (secondsToX (t) - x) <= gridHoverPixels)
            return true;
    return false;
}

// Clears the selection of this stem and leaves other stems alone. It does not repaint; its callers
// do.
void StemWaveformComponent::deselectAll()
{
    if (auto* s = model_ != nullptr ? model_->getStem (stemIndex_) : nullptr)
        for (auto& seg : s->segments)
            seg.selected = false;
}

void StemWaveformComponent::resized()
{
    auto bounds = getLocalBounds();
    // Limiting the header to the row's width leaves a narrow row with an empty wave area, which
    // painting and the pixel conversions test for.
    headerArea_ = bounds.removeFromLeft (std::min (bounds.getWidth(), headerWidth));
    waveArea_ = bounds;

    auto inner = headerArea_.reduced (2);
    const std::initializer_list<juce::Component*> buttons { &soloButton_, &muteButton_, &linkButton_, &focusButton_ };
    const int buttonHeight = std::min (inner.getHeight() / 4, 16);
    // A row too short for four buttons that show their letters stacks them two by two.
    const int letterHeight = (int) std::ceil (fonts::buttonTextHeight) + 1;
    if (buttonHeight < letterHeight)
    {
        // Two columns and two rows with a gap of one pixel: an inner width of 60 gives cells 29
        // wide, at 0 and 30. Index 2, the link button, goes to the left of the second row.
        const int cellWidth = (inner.getWidth() - 1) / 2, cellHeight = std::min ((inner.getHeight() - 1) / 2, 16);
        int index = 0;
        for (auto* button : buttons)
        {
            button->setBounds (inner.getX() + (index % 2) * (cellWidth + 1), inner.getY() + (index / 2) * (cellHeight + 1),
                               cellWidth, cellHeight);
            ++index;
        }
        return;
    }
    for (auto* button : buttons)
    {
        button->setBounds (inner.removeFromTop (buttonHeight));
        inner.removeFromTop (1);
    }
}

void StemWaveformComponent::visibilityChanged()
{
    if (isVisible())
        repaint();
}

void StemWaveformComponent::paint (juce::Graphics& g)
{
    StemRowPainter::paint (g, *this);
}

// Gestures ------------------------------------------------------------------------------------------------

void StemWaveformComponent::mouseDown (const juce::MouseEvent& e)
{
    // The tests below run in order of priority, and each match returns, so a press starts one
    // gesture: header menu, pan, context menu, grid shift, edge resize, segment press, then a new
    // segment.
    const auto pos = e.getPosition();
    const auto& mods = e.mods;
    if (headerArea_.contains (pos) && mods.isRightButtonDown())
    {
        showHeaderMenu();
        return;
    }
    if (! waveArea_.contains (pos))
        return;
    if (mods.isMiddleButtonDown())
    {
        panning_ = true;
        panStartX_ = pos.x;
        // The view at the time of the press is kept, and mouseDrag computes from it each time, so
        // rounding does not add up over a long pan.
        panStartView_[0] = viewStart_;
        panStartView_[1] = viewEnd_;
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        return;
    }
    if (mods.isRightButtonDown())
    {
        if (const int k = segmentAtX (pos.x); k >= 0)
            showSegmentMenu (k);
        else
            showGridMenu();
        return;
    }
    // With a tempo set, Ctrl takes the press for the grid even over a segment or an edge, because
    // this test comes before theirs.
    if (bpm > 0.0 && mods.isCtrlDown())
    {
        dragMode_ = DragMode::GridOffset;
        dragStartX_ = pos.x;
        gridOffsetAtDragStart_ = gridOffset;
        return;
    }
    if (const int edge = segmentEdgeAtX (pos.x); edge != 0 && model_ != nullptr)
    {
        // One undo entry is pushed at the press, before mouseDrag changes the range many times, so
        // the whole resize is covered by a single entry.
        model_->pushUndo ("Resize segment");
        dragMode_ = edge == 1 ? DragMode::ResizeStart : DragMode::ResizeEnd;
        resizeSegment_ = edgeSegmentAtX (pos.x);
        dragStartX_ = pos.x;
        return;
    }
    if (const int k = segmentAtX (pos.x); k >= 0)
    {
        auto* seg = model_->getSegment (stemIndex_, k);
        const bool ctrl = mods.isCtrlDown(), shift = mods.isShiftDown();
        if (ctrl && shift)
        {
            // A segment that is already selected keeps the rest of the selection, so a group can
            // be dragged out together. Otherwise the selection becomes this segment alone.
            if (! seg->selected)
            {
                deselectAll();
                seg->selected = true;
            }
            multiDragArmed_ = true;
            if (onSegmentSelected)
                onSegmentSelected (stemIndex_, k);
        }
        else if (shift)
        {
            seg->selected = ! seg->selected;
            multiDragArmed_ = false;
            // Shift toggles the segment, and the owner is told when it becomes selected, not when
            // it is deselected.
            if (seg->selected && onSegmentSelected)
                onSegmentSelected (stemIndex_, k);
        }
        else
        {
            deselectAll();
            model_->getSegment (stemIndex_, k)->selected = true;
            multiDragArmed_ = false;
            if (onSegmentSelected)
                onSegmentSelected (stemIndex_, k);
        }
        // Alt replaces the ordinary click callback, and both come after the selection has been
        // updated.
        if (mods.isAltDown())
        {
            if (onSegmentAltClicked)
                onSegmentAltClicked (stemIndex_, k);
        }
        else if (! shift && ! ctrl && onSegmentClicked)
        {
            onSegmentClicked (stemIndex_, k);
        }
        // dragMode_ stays None here. That, together with a valid pressedSegment_, is how mouseDrag
        // recognises a segment that may be dragged out.
        pressedSegment_ = k;
        dragStartX_ = pos.x;
        dragOutStarted_ = false;
        repaint();
        return;
    }
    if (model_ != nullptr)
        model_->pushUndo ("Create segment");
    dragMode_ = DragMode::CreateSegment;
    // Both ends start at the same pixel, so the preview has no width until the pointer moves.
    dragStartX_ = dragCurrentX_ = pos.x;
    pressedSegment_ = -1;
}

void StemWaveformComponent::mouseDrag (const juce::MouseEvent& e)
{
    const auto pos = e.getPosition();
    if (panning_)
    {
        const double startLength = panStartView_[1] - panStartView_[0];
        if (waveArea_.getWidth() < 1 || startLength <= 0.0)
            return;
        const double length = stemLengthSeconds() > 0.0 ? stemLengthSeconds() : startLength;
        // Dragging to the right shows earlier audio: 100 pixels right in an area 400 wide with a 4
        // s view moves the start back by 1 s.
        const double d = (double) (panStartX_ - pos.x) * startLength / waveArea_.getWidth();
        moveViewInside (panStartView_[0] + d, startLength, length);
        return;
    }
    if (dragMode_ == DragMode::None && pressedSegment_ >= 0 && ! dragOutStarted_
        && e.getDistanceFromDragStart() > dragOutPixels)
    {
        // Set before the callback so that the drag-out is reported once per press, however far the
        // pointer goes on moving.
        dragOutStarted_ = true;
        // An armed group drag without an onMultiDragOut handler falls back to dragging the single
        // segment.
        if (multiDragArmed_ && onMultiDragOut)
            onMultiDragOut (stemIndex_, pressedSegment_);
        else if (onSegmentDragOut)
            onSegmentDragOut (stemIndex_, pressedSegment_);
        return;
    }
    switch (dragMode_)
    {
        case DragMode::CreateSegment:
            dragCurrentX_ = pos.x;
            repaint();
            break;
        case DragMode::GridOffset:
            // The shift is the time between the press and the pointer, added to the offset at the
            // press: 50 pixels right at 100 pixels per second gives 0.5 s more. Both positions are
            // held to the view, so the pointer gains nothing by leaving the wave area.
            gridOffset = gridOffsetAtDragStart_ + xToSeconds (pos.x) - xToSeconds (dragStartX_);
            if (onGridOffsetChanged)
                onGridOffsetChanged (stemIndex_, gridOffset);
            repaint();
            break;
        case DragMode::ResizeStart:
        case DragMode::ResizeEnd:
            if (const auto* seg = model_ != nullptr ? model_->getSegment (stemIndex_, resizeSegment_) : nullptr)
            {
                // The edge goes to the snapped position. A position at or beyond the opposite edge
                // is ignored, so the model is always given a start before its end.
                const auto s = snapSample (xToSample (pos.x));
                if (dragMode_ == DragMode::ResizeStart && s < seg->endSample)
                    model_->setSegmentRange (stemIndex_, resizeSegment_, s, seg->endSample);
                else if (dragMode_ == DragMode::ResizeEnd && seg->startSample < s)
                    model_->setSegmentRange (stemIndex_, resizeSegment_, seg->startSample, s);
                repaint();
            }
            break;
        case DragMode::None:
            break;
    }
}

void StemWaveformComponent::mouseUp (const juce::MouseEvent& e)
{
    if (panning_)
    {
        panning_ = false;
        setMouseCursor (juce::MouseCursor::NormalCursor);
    }
    const int x = e.getPosition().x;
    switch (dragMode_)
    {
        case DragMode::CreateSegment:
            // The pointer must end more than 4 pixels from the press, so a plain click on empty
            // space adds no segment.
            if (std::abs (x - dragStartX_) > createMinimumPixels && model_ != nullptr)
            {
                const auto a = snapSample (xToSample (std::min (x, dragStartX_)));
                const auto b = snapSample (xToSample (std::max (x, dragStartX_)));
                if (a < b && model_->addSegment (stemIndex_, a, b) >= 0 && onSegmentsChanged)
                    onSegmentsChanged();
            }
            break;
        case DragMode::GridOffset:
            if (onViewRangeChanged)
                onViewRangeChanged (viewStart_, viewEnd_);
            break;
        case DragMode::ResizeStart:
        case DragMode::ResizeEnd:
            // Reported once at the end of the resize; the moves in between change the model
            // without this callback.
            if (onSegmentsChanged)
                onSegmentsChanged();
            break;
        case DragMode::None:
            break;
    }
    // Everything a press may have set is cleared, so the next mouseDrag cannot continue an old
    // gesture.
    dragMode_ = DragMode::None;
    resizeSegment_ = pressedSegment_ = -1;
    dragOutStarted_ = false;
    repaint();
}

void StemWaveformComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! waveArea_.contains (e.getPosition()))
        return;
    if (const int k = segmentAtX (e.getPosition().x); k >= 0 && onSegmentClicked)
        onSegmentClicked (stemIndex_, k);
}

void StemWaveformComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (waveArea_.getWidth() < 1 || viewLength() <= 0.0
        || (std::abs (wheel.deltaY) < 0.001f && std::abs (wheel.deltaX) < 0.001f))
        return;
    const double stemLength = stemLengthSeconds() > 0.0 ? stemLengthSeconds() : viewLength();
    if (e.mods.isAltDown())
    {
        // A full wheel unit moves the view by a tenth of its length. Vertical movement is negated,
        // so turning the wheel up goes to earlier audio.
        const double d = wheel.deltaY != 0.0f ? -wheel.deltaY : wheel.deltaX;
        moveViewInside (viewStart_ + viewLength() * 0.1 * d, viewLength(), stemLength);
        return;
    }
    const double anchor = xToSeconds (e.getPosition().x);
    // The factors 0.8 and 1.25 cancel each other, so one step in and one step out restore the
    // length unless a limit was met. The inner max keeps the limits in order for a stem shorter
    // than the minimum view.
    const double newLength = juce::jlimit (minimumViewSeconds, std::max (minimumViewSeconds, stemLength),
                                           viewLength() * (wheel.deltaY > 0.0f ? 0.8 : 1.25));
    // Keeps the time under the pointer in place. In a view of 2 to 6 s with the pointer at 3 s,
    // zooming in gives a length of 3.2 and a start of 3 - 0.25 * 3.2 = 2.2, where 3 s is still a
    // quarter of the way in.
    moveViewInside (anchor - (anchor - viewStart_) / viewLength() * newLength, newLength, stemLength);
}

// Slides the range back inside the stem and keeps its length if it fits: start 8 and length 4 in a
// 10 s stem become 6 to 10. A range longer than the stem is cut to the whole stem. Panning and
// zooming both end here, so this is where the owner learns of the new view.
void StemWaveformComponent::moveViewInside (double start, double length, double stemLength)
{
    double end = start + length;
    if (start < 0.0)
    {
        start = 0.0;
        end = length;
    }
    if (end > stemLength)
    {
        start -= end - stemLength;
        end = stemLength;
    }
    viewStart_ = std::max (0.0, start);
    viewEnd_ = std::min (end, stemLength);
    repaint();
    if (onViewRangeChanged)
        onViewRangeChanged (viewStart_, viewEnd_);
}

void StemWaveformComponent::mouseMove (const juce::MouseEvent& e)
{
    const auto pos = e.getPosition();
    if (! waveArea_.contains (pos))
    {
        setMouseCursor (juce::MouseCursor::NormalCursor);
        hideHovers();
        return;
    }
    if (gridLineNear (pos.x))
    {
        setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
        hintVisible_ = false;
        // The anchor is taken when the box first appears, so the box stays still while the pointer
        // moves along the line.
        if (hintsEnabled && ! gridHover_)
        {
            gridHover_ = true;
            gridHoverAnchor_ = pos;
        }
        repaint();
        return;
    }
    // Remembered before the flags change, because a box that has just gone needs a repaint to
    // disappear.
    const bool hadHover = gridHover_ || hintVisible_;
    gridHover_ = false;
    if (segmentAtX (pos.x) < 0 || ! hintsEnabled)
    {
        hintVisible_ = false;
    }
    else if (! hintVisible_)
    {
        hintVisible_ = true;
        hintAnchor_ = pos;
        hintText_ = segmentHint;
    }
    if (hadHover || hintVisible_)
        repaint();
    setMouseCursor (segmentEdgeAtX (pos.x) != 0 ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::CrosshairCursor);
}

void StemWaveformComponent::mouseEnter (const juce::MouseEvent&)
{
    // A component has to be showing before it can take the focus, and asking again while it has
    // the focus is pointless.
    if (! hasKeyboardFocus (false) && isShowing())
        grabKeyboardFocus();
}

void StemWaveformComponent::mouseExit (const juce::MouseEvent&)
{
    hideHovers();
}

void StemWaveformComponent::hideHovers()
{
    if (gridHover_ || hintVisible_)
    {
        gridHover_ = hintVisible_ = false;
        repaint();
    }
}

// Menus ---------------------------------------------------------------------------------------------------

void StemWaveformComponent::showHeaderMenu()
{
    juce::PopupMenu menu;
    menu.addItem (headerToggleQuickAssignId, quickAssignExcluded ? "Include in Quick Assign" : "Exclude from Quick Assign");
    menu.addSeparator();
    menu.addItem (headerRemoveId, "Remove Channel");
    // The menu returns at once and the choice arrives later, when this row may have been deleted.
    // The other menus guard against this in the same way.
    juce::Component::SafePointer<StemWaveformComponent> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(), [self] (int id)
                        {
                            if (self != nullptr)
                                self->handleHeaderMenuResult (id);
                        });
}

void StemWaveformComponent::showGridMenu()
{
    juce::PopupMenu grid;
    grid.addItem (gridHalfNoteId, "1/2 Note");
    grid.addItem (gridQuarterNoteId, "1/4 Note (Beat)");
    grid.addItem (gridEighthNoteId, "1/8 Note");
    grid.addItem (gridSixteenthNoteId, "1/16 Note");
    juce::PopupMenu menu;
    menu.addSubMenu ("Quick Assign by Grid", grid);
    juce::Component::SafePointer<StemWaveformComponent> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(), [self] (int id)
                        {
                            if (self != nullptr)
                                self->handleGridMenuResult (id);
                        });
}

void StemWaveformComponent::showSegmentMenu (int segment)
{
    const auto* seg = model_ != nullptr ? model_->getSegment (stemIndex_, segment) : nullptr;
    if (seg == nullptr)
        return;
    juce::PopupMenu menu;
    if (seg->midiNote >= 0)
    {
        menu.addItem (segmentAssignId, "Assigned to " + noteName (seg->midiNote) + juce::String::fromUTF8 (" \u2014 Reassign..."));
        menu.addItem (segmentClearNoteId, "Clear MIDI Assignment");
    }
    else
    {
        menu.addItem (segmentAssignId, "Assign MIDI Key...");
    }
    menu.addSeparator();
    menu.addItem (segmentDeleteId, "Delete Segment");
    menu.addItem (segmentSelectId, "Select");
    juce::Component::SafePointer<StemWaveformComponent> self (this);
    // The menu carries the segment's index, not the segment, which may be gone by the time of the
    // choice. handleSegmentMenuResult therefore looks it up again.
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(), [self, segment] (int id)
                        {
                            if (self != nullptr)
                                self->handleSegmentMenuResult (segment, id);
                        });
}

void StemWaveformComponent::handleHeaderMenuResult (int id)
{
    if (id == headerToggleQuickAssignId)
    {
        // The flag is kept in the row and not in the model, so the callback is how the owner hears
        // of it.
        quickAssignExcluded = ! quickAssignExcluded;
        log ("[StemWaveform] Stem " + juce::String (stemIndex_) + (quickAssignExcluded ? " excluded from" : " included in")
             + " Quick Assign");
        if (onQuickAssignToggled)
            onQuickAssignToggled (stemIndex_, quickAssignExcluded);
    }
    else if (id == headerRemoveId && onRemoveRequested)
    {
        onRemoveRequested (stemIndex_);
    }
}

void StemWaveformComponent::handleGridMenuResult (int id)
{
    // Lengths are in quarter-note beats, so a half note is 2 and a sixteenth 0.25. Any other id,
    // such as that of a dismissed menu, returns without a callback.
    double beats = 0.0;
    switch (id)
    {
        case gridHalfNoteId: beats = 2.0; break;
        case gridQuarterNoteId: beats = 1.0; break;
        case gridEighthNoteId: beats = 0.5; break;
        case gridSixteenthNoteId: beats = 0.25; break;
        default: return;
    }
    if (onQuickAssignByGrid)
        onQuickAssignByGrid (stemIndex_, beats);
}

void StemWaveformComponent::handleSegmentMenuResult (int segment, int id)
{
    if (model_ == nullptr || model_->getSegment (stemIndex_, segment) == nullptr)
        return;
    switch (id)
    {
        case segmentAssignId:
            if (onMidiLearnRequested)
                onMidiLearnRequested (stemIndex_, segment);
            // Asking for a key changes nothing on screen yet, so this leaves without the repaint
            // at the end.
            return;
        case segmentDeleteId:
            model_->pushUndo ("Delete segment");
            model_->removeSegment (stemIndex_, segment);
            // onSegmentDeleted takes the place of the general callback, so an owner that sets both
            // gets one call per deletion.
            if (onSegmentDeleted)
                onSegmentDeleted (segment);
            else if (onSegmentsChanged)
                onSegmentsChanged();
            break;
        case segmentSelectId:
            deselectAll();
            model_->getSegment (stemIndex_, segment)->selected = true;
            break;
        case segmentClearNoteId:
            model_->pushUndo ("Clear MIDI note");
            model_->clearMidiNote (stemIndex_, segment);
            break;
        default:
            return;
    }
    repaint();
}

} // namespace tx5
