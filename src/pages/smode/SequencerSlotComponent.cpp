/*
 * Shows one lane slot as a tile and turns mouse gestures and menu choices into edits of it. A
 * press records the slot's values, drags recompute from those and not from the last step, and the
 * release ends the gesture. Trim, stretch, pitch and most menu edits change the tile's own copy
 * first, while moves, copies and speed choices only ask the lane through callbacks. A callback may
 * end with the lane deleting this tile, so it comes last in a method. The tile also auditions its
 * part through the MIDI service and paints a cached outline that is rebuilt when its flag is
 * cleared.
 */
#include "pages/smode/SequencerSlotComponent.h"

#include "core/AudioFiles.h"
#include "core/ServiceRegistry.h"
#include "core/midi/MidiMappingService.h"
#include "pages/smode/LanePlayer.h"
#include "pages/smode/LaneRender.h"
#include "separation/SModeSegmentModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tx5
{

namespace
{

// Vertical drag distance for one semitone. With rounding, the first step comes after 15 pixels and
// the second after 45.
constexpr float pixelsPerSemitone = 30.0f;
constexpr float minTrimWidth = 0.05f; // of the segment, so a trim never leaves nothing
constexpr int outlinePoints = 64;
const juce::Colour cyan { 0xff00ffff }, green { 0xff008000 }, yellow { 0xffffff00 }, orange { 0xffffa500 };

struct SpeedEntry
{
    int id;
    float factor;
    const char* text;
};
// The menu lists these in table order, and menuChosen picks a row by id minus firstSpeedId, not by
// searching. The ids must therefore stay consecutive from 50 and in step with firstSpeedId and
// lastSpeedId. The slower and faster rows must also stay grouped, because headings are inserted
// before ids 51 and 54.
constexpr SpeedEntry speedEntries[] = { { 50, 1.0f, "1x (normal)" }, { 51, 0.75f, "0.75x" }, { 52, 0.5f, "0.5x" },
                                        { 53, 0.25f, "0.25x" },      { 54, 1.5f, "1.5x" },   { 55, 2.0f, "2x" },
                                        { 56, 3.0f, "3x" },          { 57, 4.0f, "4x" } };
// Indexed by menu id minus firstVelocityId, so id 32 gives 0.5. The menu loop and the id range
// both count on four values.
constexpr float velocities[] = { 1.0f, 0.75f, 0.5f, 0.25f };

/** Halves away from zero. */
int roundAway (double v)
{
    return (int) std::round (v);
}

} // namespace

SequencerSlotComponent::SequencerSlotComponent (ServiceRegistry* registry) : registry_ (registry)
{
    setInterceptsMouseClicks (true, false);
}

SequencerSlotComponent::~SequencerSlotComponent() = default;

// Replaces everything the tile shows, and reports nothing, so the lane can call it without getting
// an edit back. The model pointer is kept, not owned, and is read later by painting and audition,
// so it must outlive its use here.
void SequencerSlotComponent::setSlot (const LaneSlot& slot, SModeSegmentModel* model, juce::Colour colour)
{
    slot_ = slot;
    model_ = model;
    colour_ = colour;
    outlineValid_ = false;
    repaint();
}

// Unlike setSlot, this leaves the model and colour alone. It does not touch the values saved at
// the press either, so a drag in progress carries on from its starting point when the lane hands
// back a record halfway through.
void SequencerSlotComponent::takeRecord (const LaneSlot& slot)
{
    slot_ = slot;
    outlineValid_ = false;
    repaint();
}

// The callback comes last because the lane may rebuild its tiles in answer and delete this one.
// Anything that must still happen to the tile has to go before it.
void SequencerSlotComponent::notifySlotChanged()
{
    outlineValid_ = false;
    repaint();
    call (onSlotChanged, slotIndex_, slot_);
}

// Used only by mouseDrag: the cell width turns pixels into whole cells, and the total bounds where
// a slot may go. Painting does not depend on either, so no repaint is needed.
void SequencerSlotComponent::setCellLayout (float cellWidth, int totalCells) noexcept
{
    cellWidth_ = cellWidth;
    totalCells_ = totalCells;
}

void SequencerSlotComponent::setPlaying (bool playing, float progress)
{
    playing_ = playing;
    progress_ = progress;
    repaint();
}

// Zones, tooltip, cursor ------------------------------------------------------------------------------------

int SequencerSlotComponent::edgeZoneAt (int x) const noexcept
{
    // Each edge zone is a quarter of the width, at most 8 pixels. A tile 40 wide has its left zone
    // at x 0 to 8 and its right zone from x 32. Below 12 pixels wide the quarter drops under 3 and
    // there are no zones, so a narrow tile can still be grabbed to move it.
    const int z = std::min (getWidth() / 4, 8);
    if (z < 3)
        return 0;
    if (x <= z)
        return -1;
    return x >= getWidth() - z ? 1 : 0;
}

juce::String SequencerSlotComponent::tooltipAt (juce::Point<int> local) const
{
    if (slot_.empty)
        return {};
    const int zone = edgeZoneAt (local.x);
    // The zone and the half split here must match those in mouseDown, or the tooltip would
    // announce a different gesture from the one a press starts: upper half trims, lower half
    // stretches.
    if (zone == 0)
        return "Drag=Move | Shift=Copy | Ctrl=Pitch | DblClick=Play";
    if (local.y >= getHeight() / 2)
        return "STRETCH";
    return zone < 0 ? "TRIM START" : "TRIM END";
}

juce::String SequencerSlotComponent::getTooltip()
{
    return tooltipAt (getMouseXYRelative());
}

void SequencerSlotComponent::mouseMove (const juce::MouseEvent& e)
{
    if (slot_.empty)
        setMouseCursor (juce::MouseCursor::NormalCursor);
    else
        setMouseCursor (edgeZoneAt (e.x) != 0 ? juce::MouseCursor::LeftRightResizeCursor
                                                : juce::MouseCursor::DraggingHandCursor);
    repaint();
}

void SequencerSlotComponent::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

// Gestures --------------------------------------------------------------------------------------------------

void SequencerSlotComponent::mouseDown (const juce::MouseEvent& e)
{
    if (slot_.empty)
        return;
    if (e.mods.isRightButtonDown())
    {
        // The menu is asynchronous and the lane may delete the tile while it is open. The safe
        // pointer then turns null and the choice is dropped.
        juce::Component::SafePointer<SequencerSlotComponent> self (this);
        buildMenu().showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (getScreenBounds()), [self] (int id)
                                   {
                                       if (self != nullptr)
                                           self->menuChosen (id);
                                   });
        // Leaves before a drag mode is set, so moving the mouse after a right click does not edit
        // the slot.
        return;
    }
    // The state at the press. mouseDrag works out each result from these values and the total
    // distance, so rounding does not build up and dragging back to the start gives the old values
    // again.
    pressScreen_ = e.getScreenPosition().toFloat();
    cells0_ = slot_.gridCell;
    span0_ = slot_.cellSpan;
    pitch0_ = slot_.pitch;
    trimStart0_ = slot_.trimStart;
    trimEnd0_ = slot_.trimEnd;
    speed0_ = slot_.stretch;

    const int zone = edgeZoneAt (e.x);
    if (zone != 0)
    {
        const bool top = e.y < getHeight() / 2;
        mode_ = zone < 0 ? (top ? SlotDragMode::trimStart : SlotDragMode::stretchLeft)
                         : (top ? SlotDragMode::trimEnd : SlotDragMode::stretchRight);
        edgeDrag_ = true;
        repaint();
        return;
    }
    // The modifiers are read only here, so pressing or releasing a key during the drag does not
    // switch the gesture. Shift wins when both keys are down.
    mode_ = e.mods.isShiftDown() ? SlotDragMode::copy : e.mods.isCtrlDown() ? SlotDragMode::pitch : SlotDragMode::move;
}

void SequencerSlotComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (slot_.empty || mode_ == SlotDragMode::none)
        return;
    // Screen distances: the lane moves the tile under the mouse while its edges are dragged.
    const auto d = e.getScreenPosition().toFloat() - pressScreen_;
    // A layout width of 1 pixel or less would turn a tiny movement into many cells or divide by
    // zero, so 20 pixels stands in for it.
    const float c = cellWidth_ > 1.0f ? cellWidth_ : 20.0f;
    // Whole cells moved since the press. With 20 pixel cells, 50 pixels right is 2.5 and gives 3,
    // and 50 pixels left gives -3, so both directions snap alike.
    const int k = roundAway (d.x / c);
    const int n = totalCells_;

    // The end moves (first cell kept) or the start moves (last cell kept).
    const auto endMoved = [&] { return span0_ + k < 1 ? 1 : std::max (1, std::min (n - cells0_, span0_ + k)); };
    // Keeps the first cell at 0 or later and at most on the slot's last cell, so the span never
    // falls below one. A slot at cell 4 with span 2, dragged 3 cells right, stops at cell 5 with
    // span 1.
    const auto startMoved = [&] { return juce::jlimit (0, std::max (0, cells0_ + span0_ - 1), cells0_ + k); };

    int first = cells0_, span = span0_;
    switch (mode_)
    {
        case SlotDragMode::trimEnd:
        {
            // The end of the used part follows the span. A slot using 0.2 to 0.6 over 4 cells,
            // shortened to 2, ends at 0.2 + 0.4 * 2 / 4 = 0.4.
            span = endMoved();
            // Scaled within the part already used, so trimming a trimmed slot keeps its audio.
            const float end = trimStart0_ + (trimEnd0_ - trimStart0_) * (float) span / (float) span0_;
            // The end stays at least minTrimWidth past the start and never goes beyond the
            // segment. Growing an untrimmed slot from 4 cells to 6 computes 1.5 and is held at 1,
            // though the span still grows.
            slot_.trimEnd = std::min (1.0f, std::max (slot_.trimStart + minTrimWidth, end));
            break;
        }
        case SlotDragMode::trimStart:
        {
            // The last cell stays put, so the span takes up what the start gives away. An
            // untrimmed slot at cell 4 with span 4, dragged one cell right, gets cell 5, span 3
            // and a trim start of 0.25.
            first = startMoved();
            span = cells0_ + span0_ - first;
            const float start = trimStart0_ + (trimEnd0_ - trimStart0_) * (float) (first - cells0_) / (float) span0_;
            slot_.trimStart = juce::jlimit (0.0f, std::max (0.0f, std::min (0.95f, trimEnd0_ - minTrimWidth)), start);
            break;
        }
        // Both stretches keep the trim and change the speed so that speed times span stays as it
        // was at the press. From speed 1 over 4 cells, 2 cells give speed 2 and 8 cells give 0.5.
        case SlotDragMode::stretchRight:
        case SlotDragMode::stretchLeft:
        {
            if (mode_ == SlotDragMode::stretchRight)
            {
                span = endMoved();
            }
            else
            {
                first = startMoved();
                span = cells0_ + span0_ - first;
            }
            // Relative to the speed at the press, so stretching back restores it.
            slot_.stretch = speed0_ * (float) span0_ / (float) std::max (1, span);
            break;
        }
        case SlotDragMode::move:
        {
            // The whole span must stay inside the lane: with 16 cells and a span of 4, the last
            // cell it can start on is 12. The tile does not write gridCell itself, and it asks the
            // lane only when the target differs from the record it holds.
            const int cell = cells0_ + k < 0 ? 0 : std::min (n - slot_.cellSpan, cells0_ + k);
            if (cell != slot_.gridCell)
                call (onSlotMoved, slotIndex_, cell);
            return;
        }
        case SlotDragMode::pitch:
        {
            // Screen y grows downwards, hence the minus: 60 pixels up from pitch 3 gives 5. The
            // drag is held to an octave each way. The lane hears of it on release, not at each
            // step.
            slot_.pitch = juce::jlimit (-12.0f, 12.0f, pitch0_ + (float) roundAway (-d.y / pixelsPerSemitone));
            repaint();
            return;
        }
        case SlotDragMode::copy:
        {
            // Waits until the mouse has crossed into another cell, so a shift click without a drag
            // makes no copy.
            if (k == 0 || ! onSlotCopied)
                return;
            // The copy keeps the span, pitch, reverse and velocity but starts untrimmed and at
            // normal speed.
            auto copy = slot_;
            copy.empty = false;
            copy.trimStart = 0.0f;
            copy.trimEnd = 1.0f;
            copy.stretch = 1.0f;
            copy.gridCell = cells0_ + k < 0 ? 0 : std::min (n - slot_.cellSpan, cells0_ + k);
            // Must be cleared before the call: later drag events would otherwise add more copies,
            // and after the call this tile may be gone.
            mode_ = SlotDragMode::none; // one copy per press
            call (onSlotCopied, -1, copy);
            return;
        }
        case SlotDragMode::none:
            return;
    }
    // Compared with the current record, so mouse events within the same cell report nothing. The
    // lane gets the new cells during the drag, while a changed trim is reported on release.
    if (first != slot_.gridCell || span != slot_.cellSpan)
        call (onSlotResized, slotIndex_, first, span);
}

void SequencerSlotComponent::mouseUp (const juce::MouseEvent&)
{
    // The mode is taken and cleared first because the report below may lead to this tile being
    // deleted. Trim and pitch have so far lived only in the tile's copy, so they are sent now as a
    // whole record. The other gestures made their calls during the drag and need just a repaint.
    const auto mode = mode_;
    mode_ = SlotDragMode::none;
    edgeDrag_ = false;
    if (mode == SlotDragMode::trimStart || mode == SlotDragMode::trimEnd || mode == SlotDragMode::pitch)
        notifySlotChanged();
    else
        repaint();
}

void SequencerSlotComponent::mouseDoubleClick (const juce::MouseEvent&)
{
    audition();
}

// Menu ------------------------------------------------------------------------------------------------------

juce::PopupMenu SequencerSlotComponent::buildMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (reverseId, slot_.reverse ? "Un-Reverse" : "Reverse");
    menu.addSeparator();
    menu.addItem (pitchUpId, "Pitch +1");
    menu.addItem (pitchDownId, "Pitch -1");
    menu.addItem (pitchUp3Id, "Pitch +3");
    menu.addItem (pitchDown3Id, "Pitch -3");
    menu.addItem (resetPitchId, "Reset Pitch");
    menu.addSeparator();
    juce::PopupMenu spans;
    for (int i = 0; i < 4; ++i)
        spans.addItem (firstSpanId + i, juce::String (i + 1) + (i == 0 ? " cell" : " cells"));
    menu.addSubMenu ("Cell Span", spans);
    menu.addSeparator();
    for (int i = 0; i < 4; ++i)
        menu.addItem (firstVelocityId + i, "Velocity " + juce::String (juce::roundToInt (velocities[i] * 100.0f)) + "%");
    menu.addSeparator();
    menu.addItem (resetTrimId, "Reset Trim");
    menu.addSeparator();
    juce::PopupMenu speeds;
    for (const auto& entry : speedEntries)
    {
        if (entry.id == 51)
        {
            speeds.addSeparator();
            speeds.addSectionHeader ("Slower (expand)");
        }
        else if (entry.id == 54)
        {
            speeds.addSeparator();
            speeds.addSectionHeader ("Faster (shrink)");
        }
        speeds.addItem (entry.id, entry.text);
    }
    menu.addSubMenu ("Speed", speeds);
    menu.addSeparator();
    menu.addItem (clearId, "Clear Slot");
    return menu;
}

void SequencerSlotComponent::menuChosen (int id)
{
    if (slot_.empty)
        return;
    if (id >= firstSpeedId && id <= lastSpeedId)
    {
        // The tile's record is left unchanged here. A new speed can also alter how many cells the
        // slot takes, so the lane gets the factor with the present span and decides on both.
        call (onSpeedChosen, slotIndex_, speedEntries[id - firstSpeedId].factor, (int) slot_.cellSpan);
        return;
    }
    switch (id)
    {
        case reverseId: slot_.reverse = ! slot_.reverse; break;
        case pitchUpId: slot_.pitch += 1.0f; break;
        case pitchDownId: slot_.pitch -= 1.0f; break;
        case pitchUp3Id: slot_.pitch += 3.0f; break;
        case pitchDown3Id: slot_.pitch -= 3.0f; break;
        case resetPitchId: slot_.pitch = 0.0f; break;
        case resetTrimId:
            slot_.trimStart = 0.0f;
            slot_.trimEnd = 1.0f;
            break;
        case clearId:
            // Dropping the model along with the record makes later outlines and auditions return
            // early, and the grey is the colour a new tile starts with. The cleared record is then
            // reported like any other edit.
            slot_ = LaneSlot();
            model_ = nullptr;
            colour_ = juce::Colour (0xff808080);
            break;
        default:
            // Span ids 20 to 23 give 1 to 4 cells, and velocity ids look up the table above. Any
            // other id returns before the report, so a dismissed menu causes no edit.
            if (id >= firstSpanId && id <= lastSpanId)
                slot_.cellSpan = id - firstSpanId + 1;
            else if (id >= firstVelocityId && id <= lastVelocityId)
                slot_.velocity = velocities[id - firstVelocityId];
            else
                return; // dismissed
    }
    notifySlotChanged();
}

// Audition --------------------------------------------------------------------------------------------------

void SequencerSlotComponent::audition()
{
    auto* midi = registry_ != nullptr ? registry_->getAs<MidiMappingService> ("midi.mapping") : nullptr;
    if (slot_.empty || model_ == nullptr || midi == nullptr)
        return;
    const auto part = LaneRender::usedPart (LaneSource::fromModel (*model_, 0.0), slot_);
    if (part.audio == nullptr || part.length < 1)
        return;
    const auto L = part.length;
    // A stretch keeps speed x span, and a span lies within the longest lane: a restored speed past that would only
    // size gigabytes.
    constexpr auto cells = (float) SequencerLaneState::maxCells;
    const float speed = slot_.stretch > 0.0f ? juce::jlimit (1.0f / cells, cells, slot_.stretch) : slot_.stretch;
    // Output length in samples: a part of 44100 becomes 22050 at speed 2 and 88200 at 0.5. Speeds
    // within 0.01 of normal, or not above zero, keep the part's own length.
    auto M = std::abs (speed - 1.0f) > 0.01f && speed > 0.0f ? (std::int64_t) ((double) L / speed) : L;
    // A very short part can round down to nothing, such as 1 sample at speed 2. It then plays at
    // its own length, and since that equals L, the render below uses speed 1.
    if (M <= 0)
        M = L;
    // A slow speed would stretch the part past anything a lane plays of it: the audition stops at a one-shot's
    // length, as a pad's sample does.
    const auto oneShot = DecodeBudget::oneShot();
    const auto channels = (std::int64_t) juce::jmax (1, part.audio->getNumChannels());
    const auto bySeconds = (std::int64_t) (oneShot.maxSeconds * sampleRate_);
    const auto byBytes = oneShot.maxBytes / (channels * (std::int64_t) sizeof (float));
    // The length before the limits, needed below to tell whether the audition was cut and whether
    // a speed applies at all.
    const auto stretched = M;
    M = std::min<std::int64_t> ({ M, bySeconds, (std::int64_t) byBytes });
    if (M <= 0 || M > std::numeric_limits<int>::max())
        return;
    // Cut short, it plays the start of the part at the slot's speed.
    auto played = part;
    // Source samples that fill the shortened output. If the output were cut to 8 seconds at speed
    // 0.5, this would take the first 4 seconds of the part; without it the whole part would be
    // matched to the shorter buffer.
    if (M < stretched && stretched != L)
        played.length = juce::jlimit ((std::int64_t) 1, L, (std::int64_t) ((double) M * (double) speed));

    auto buffer = std::make_shared<juce::AudioBuffer<float>> (part.audio->getNumChannels(), (int) M);
    buffer->clear();
    LaneRender::addUsedPart (played, stretched == L ? 1.0f : speed, *buffer, 0, (int) M, 1.0f);
    // Reverse and gain work on the freshly rendered buffer, so the model's audio is not altered.
    if (slot_.reverse)
        buffer->reverse (0, buffer->getNumSamples());
    if (std::abs (slot_.velocity - 1.0f) > 0.01f)
        buffer->applyGain (slot_.velocity);

    // Stops whatever is sounding first, so repeated auditions do not pile up.
    midi->stopAllVoices();
    midi->playBufferDirect (std::move (buffer), sampleRate_, 1.0f, false);

    setPlaying (true, 0.0f);
    // Clears the playing mark once the buffer's time is over: 22050 samples at 44100 give 500 ms.
    // The rate cannot be zero, as setSampleRate replaces such values. Capturing this relies on
    // delayedCalls_ being the last member and so the first destroyed.
    delayedCalls_.callAfter ((int) (1000.0 / sampleRate_ * (double) M), [this] { setPlaying (false, 0.0f); });
}

// Paint -----------------------------------------------------------------------------------------------------

const juce::Path& SequencerSlotComponent::getOutline()
{
    // Built on demand, so several changes between two paints cost one scan of the audio. Only
    // setSlot, takeRecord and notifySlotChanged clear the flag.
    if (! outlineValid_)
        rebuildWaveformPath();
    return outline_;
}

void SequencerSlotComponent::rebuildWaveformPath()
{
    outline_.clear();
    // Set before the early returns, so a slot with nothing to draw is not tried again at each
    // paint.
    outlineValid_ = true;
    if (slot_.empty || model_ == nullptr)
        return;
    const auto part = LaneRender::usedPart (LaneSource::fromModel (*model_, 0.0), slot_);
    const int channels = part.audio != nullptr ? part.audio->getNumChannels() : 0;
    const auto D = part.length;
    if (channels < 1 || D < 1)
        return;
    // One point per block of samples, up to 64 points: 6400 samples give 64 blocks of 100, while a
    // part of 30 samples gives 30 points of one sample each.
    const int points = (int) std::min<std::int64_t> (D, outlinePoints);
    std::int64_t h = D / outlinePoints;
    if (h < 2)
        h = 1;
    const auto s = part.start, e = part.start + D;
    std::vector<float> peaks ((size_t) points, 0.0f);
    for (int i = 0; i < points; ++i)
    {
        const auto from = s + i * h, to = std::min (s + (i + 1) * h, e);
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* x = part.audio->getReadPointer (ch);
            for (auto j = from; j < to; ++j)
                peaks[(size_t) i] = std::max (peaks[(size_t) i], std::abs (x[j]));
        }
        peaks[(size_t) i] = std::min (peaks[(size_t) i], 1.0f);
    }
    // Runs along the upper edge to the right and back along the lower one, mirrored around y = 10.
    // A peak of 0.5 lies at y 5 and 15. The units are arbitrary because paint scales the shape to
    // the tile.
    outline_.startNewSubPath (0.0f, 10.0f);
    for (int i = 0; i < points; ++i)
        outline_.lineTo ((float) i, (1.0f - peaks[(size_t) i]) * 10.0f);
    for (int i = points - 1; i >= 0; --i)
        outline_.lineTo ((float) i, (1.0f + peaks[(size_t) i]) * 10.0f);
    outline_.closeSubPath();
}

void SequencerSlotComponent::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().reduced (1).toFloat();
    const float x = r.getX(), y = r.getY(), w = std::max (0.0f, r.getWidth()), h = std::max (0.0f, r.getHeight());
    if (slot_.empty)
    {
        g.setColour (juce::Colours::white.withAlpha (0.15f));
        g.fillRoundedRectangle (r, 3.0f);
        g.setColour (juce::Colours::white.withAlpha (0.3f));
        const float dashes[] = { 4.0f, 3.0f };
        g.drawDashedLine ({ x, y + h / 2.0f, x + w, y + h / 2.0f }, dashes, 2, 1.0f);
        return;
    }

    g.setColour (colour_.withAlpha (0.2f));
    g.fillRoundedRectangle (r, 3.0f);
    g.setColour (colour_.withAlpha (0.6f));
    g.drawRoundedRectangle (r, 3.0f, 1.0f);

    g.setColour (juce::Colours::black.withAlpha (0.4f));
    // Darkens what the trim leaves out, measured over the full tile width: a trim start of 0.25 on
    // 80 pixels covers the first 20.
    if (slot_.trimStart > 0.01f)
        g.fillRect (juce::Rectangle<float> (x, y, slot_.trimStart * w, h));
    if (slot_.trimEnd < 0.99f)
        g.fillRect (juce::Rectangle<float> (x + slot_.trimEnd * w, y, w - slot_.trimEnd * w, h));

    const auto& outline = getOutline();
    const auto bounds = outline.getBounds();
    // Silence gives a flat outline and a single point gives one without width. Scaling to fit
    // would divide by that zero, so neither is drawn.
    if (! outline.isEmpty() && bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
    {
        g.setColour (colour_.withAlpha (0.85f));
        g.fillPath (outline, outline.getTransformToScaleToFit (x + 2.0f, y + 4.0f, std::max (0.0f, w - 4.0f),
                                                               std::max (0.0f, h - 8.0f), false));
    }

    const auto a = getLocalBounds().reduced (3, 1), b = getLocalBounds().reduced (2, 1);
    g.setColour (juce::Colours::white.withAlpha (0.7f));
    g.setFont (juce::Font (9.0f, juce::Font::bold));
    // Going through unsigned char keeps a negative char value from widening into a huge character
    // code.
    g.drawText (juce::String::charToString ((juce::juce_wchar) (unsigned char) slot_.role), a, juce::Justification::topLeft, true);
    if (slot_.reverse)
    {
        g.setColour (cyan.withAlpha (0.8f));
        g.setFont (juce::Font (8.0f));
        g.drawText ("REV", a, juce::Justification::bottomLeft, true);
    }
    if (std::abs (slot_.stretch - 1.0f) > 0.01f)
    {
        g.setColour (green.withAlpha (0.8f));
        g.setFont (juce::Font (7.0f));
        g.drawText (juce::String (slot_.stretch, 2) + "x", b, juce::Justification::centredLeft, true);
    }
    if (std::abs (slot_.pitch) > 0.1f)
    {
        g.setColour (yellow.withAlpha (0.8f));
        g.setFont (juce::Font (8.0f));
        // A restored pitch may be any float: held to what an int shows before it converts.
        const auto semitones = (int) juce::jlimit (-1.0e6f, 1.0e6f, slot_.pitch);
        // A number's text carries its own minus but no plus, so the plus is added here: 3 shows as
        // +3 and -3 as -3.
        g.drawText ((slot_.pitch > 0.0f ? "+" : "") + juce::String (semitones), a, juce::Justification::bottomRight, true);
    }
    if (slot_.cellSpan > 1)
    {
        g.setColour (orange.withAlpha (0.8f));
        g.setFont (juce::Font (7.0f));
        g.drawText (juce::String (slot_.cellSpan) + "x", b, juce::Justification::topRight, true);
    }

    if (playing_)
    {
        // A progress of zero shows only the frame. That is how an audition looks, since it passes
        // no progress.
        if (progress_ > 0.0f)
        {
            g.setColour (cyan.withAlpha (0.25f));
            g.fillRoundedRectangle (juce::Rectangle<float> (x, y, std::max (0.0f, w * progress_), h), 3.0f);
        }
        g.setColour (cyan);
        g.drawRoundedRectangle (r, 3.0f, 2.0f);
    }

    // Handles on both edges, white above for trimming and green below for stretching, matching the
    // halves tested in mouseDown. They brighten during an edge drag. The bars are 3 pixels wide,
    // while the zone that reacts can be wider.
    const float alpha = edgeDrag_ ? 0.6f : 0.2f;
    const float handle = std::max (0.0f, h / 2.0f - 2.0f);
    for (const float hx : { x, x + w - 3.0f })
    {
        g.setColour (juce::Colours::white.withAlpha (alpha));
        g.fillRect (juce::Rectangle<float> (hx, y + 1.0f, 3.0f, handle));
        g.setColour (green.withAlpha (alpha));
        g.fillRect (juce::Rectangle<float> (hx, y + h / 2.0f + 1.0f, 3.0f, handle));
    }
}

} // namespace tx5
