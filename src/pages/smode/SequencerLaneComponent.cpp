/*
 * Shows and edits one sequencer lane: a header of stem dots, buttons and menus above a strip of
 * slot tiles. state_ holds the slots, and each tile stands for one slot that is not empty, tied to
 * it by its slot index. A gesture on a tile comes back through a callback and is put to state_,
 * whose answer decides whether the tiles are rebuilt, laid out again or merely reset. Layout sets
 * slotArea_, from which tile bounds, grid lines and playhead are all worked out. The header's lane
 * actions and menus push an undo entry before they change state_.
 */
#include "pages/smode/SequencerLaneComponent.h"

#include "core/Fonts.h"
#include "separation/PatternGenerator.h"
#include "sequencer/MidiDragArea.h"
#include "separation/SModeSegmentModel.h"

#include <cmath>

namespace tx5
{

namespace
{

const juce::Colour mutedColour { 0xffcc4444 }, unmutedColour { 0xff3d3d3d };
const juce::Colour restoredMutedColour { 0xff8b0000 }, restoredUnmutedColour { 0xff2d3d2d };
// In the order of the items in barsBox_: item id minus one is the index here, so "4 bars" with id
// 2 finds 4. Both lists have to change together.
constexpr int barChoices[] = { 2, 4, 8, 16 };
// Tied to the items of subdivisionBox_ in the same way.
constexpr int subdivisionChoices[] = { 1, 2, 4, 8, 16 };
constexpr int minTileWidth = 6; // beat cells and coarser

void log (const juce::String& line)
{
    juce::Logger::writeToLog ("[SequencerLane] " + line);
}

juce::String glyph (juce::juce_wchar c)
{
    return juce::String::charToString (c);
}

} // namespace

// The model may be null: undo entries are then not pushed, no segments are collected and the
// sample rate falls back to a default.
SequencerLaneComponent::SequencerLaneComponent (SModeSegmentModel* model, int laneIndex, ServiceRegistry* registry)
    : registry_ (registry), model_ (model), laneIndex_ (laneIndex)
{
    auto button = [this] (juce::TextButton& b, juce::uint32 colour, const juce::String& tip)
    {
        b.setColour (juce::TextButton::buttonColourId, juce::Colour (colour));
        b.setTooltip (tip);
        addAndMakeVisible (b);
    };
    playButton_.setButtonText (glyph (0x25B6));
    stopButton_.setButtonText (glyph (0x25A0));
    button (playButton_, 0xff2d6d3a, "Play this lane");
    button (stopButton_, 0xff6d2d2d, "Stop playback");
    button (muteButton_, 0xff3d3d3d, "Mute/unmute this lane");
    button (actionButton_, 0xff3d3d6a, "Right-Click for options | Left-Click to activate");
    button (clearButton_, 0xff4a2d2d, "Clear all slots in this lane");
    button (removeButton_, 0xff6d2d2d, "Remove this lane");
    actionButton_.setWantsKeyboardFocus (false);
    actionButton_.setMouseClickGrabsKeyboardFocus (false);

    playButton_.onClick = [this] { if (onPlay) onPlay (laneIndex_); };
    stopButton_.onClick = [this] { if (onStop) onStop (laneIndex_); };
    muteButton_.onClick = [this] { toggleMute(); };
    clearButton_.onClick = [this] { clear(); };
    removeButton_.onClick = [this] { if (onRemove) onRemove (laneIndex_); };
    actionButton_.onClick = [this]
    {
        if (! juce::ModifierKeys::getCurrentModifiersRealtime().isRightButtonDown())
            runAction();
    };
    // The menu opens on the press of the right button. This callback also runs for hovering and
    // release, so it returns for each state but down.
    actionButton_.onStateChange = [this]
    {
        if (actionButton_.getState() != juce::Button::buttonDown
            || ! juce::ModifierKeys::getCurrentModifiersRealtime().isRightButtonDown())
            return;
        juce::PopupMenu menu;
        menu.addItem (1, "Shuffle", true, actionMode_ == LaneAction::shuffle);
        menu.addItem (2, "Mutate", true, actionMode_ == LaneAction::mutate);
        menu.addItem (3, "Slice", true, actionMode_ == LaneAction::slice);
        // The menu answers later, and the lane may have been deleted by then.
        juce::Component::SafePointer<SequencerLaneComponent> safe (this);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&actionButton_),
                            [safe] (int id) { if (safe != nullptr) safe->actionMenuChosen (id); });
    };

    // Ids start at 1 because a combo box keeps 0 for no selection. menuChanged takes the 1 off
    // again to index the pattern types.
    int id = 1;
    for (const auto& [type, name] : PatternGenerator::getPatternTypes())
        patternBox_.addItem (name, id++);
    // The starting choices of the three boxes (the fifth pattern, 4 bars, x1) are set silently and
    // before onChange is attached, so they push no undo entry and do not write to state_.
    patternBox_.setSelectedId (5, juce::dontSendNotification);
    barsBox_.addItemList ({ "2 bars", "4 bars", "8 bars", "16 bars" }, 1);
    barsBox_.setSelectedId (2, juce::dontSendNotification);
    subdivisionBox_.addItemList ({ "x1 (bar)", "x2 (half)", "x4 (beat)", "x8 (8th)", "x16 (16th)" }, 1);
    subdivisionBox_.setSelectedId (1, juce::dontSendNotification);
    for (auto* box : { &patternBox_, &barsBox_, &subdivisionBox_ })
    {
        box->onChange = [this, box] { menuChanged (*box); };
        addAndMakeVisible (*box);
    }

    dragArea_.setHasContent (true);
    // Asked at the time of the drag, so it sees the slots as they are then.
    dragArea_.onCanRender = [this] { return ! state_.slots.empty(); };
    addAndMakeVisible (dragArea_);

    log ("=== constructor lane=" + juce::String (laneIndex) + " ===");
}

SequencerLaneComponent::~SequencerLaneComponent() = default;

void SequencerLaneComponent::setStems (int stemCount, std::function<juce::Colour (int)> colourOf)
{
    getStemColour = std::move (colourOf);
    // Every toggle is made anew and loses its enabled flag, so setStemEnabled has to come after
    // this call. A negative count gives no toggles. Tiles already on show keep their colour until
    // they are next built.
    stemToggles_.assign ((size_t) std::max (0, stemCount), {});
    for (int i = 0; i < (int) stemToggles_.size(); ++i)
        stemToggles_[(size_t) i].colour = getStemColour ? getStemColour (i) : juce::Colour (0xff808080);
    resized();
    repaint();
}

void SequencerLaneComponent::setStemEnabled (int stem, bool enabled)
{
    // An unknown stem is ignored. The flag counts the next time segments are collected; slots
    // already placed stay.
    if (stem >= 0 && stem < (int) stemToggles_.size())
        stemToggles_[(size_t) stem].enabled = enabled;
    repaint();
}

bool SequencerLaneComponent::isStemEnabled (int stem) const
{
    return stem >= 0 && stem < (int) stemToggles_.size() && stemToggles_[(size_t) stem].enabled;
}

void SequencerLaneComponent::setBpm (double bpm)
{
    // A change from 120 to 120.0005 BPM counts as none and is not reported through onChanged.
    if (std::abs (bpm - state_.laneBpm) < 0.001)
        return;
    state_.laneBpm = bpm;
    repaint();
    if (onChanged)
        onChanged();
}

void SequencerLaneComponent::setSlotHighlight (int slot, float progress)
{
    highlightSlot_ = slot;
    const float shown = slot >= 0 ? juce::jlimit (0.0f, 1.0f, progress) : 0.0f;
    for (auto* tile : slotComponents_)
    {
        // Compared by slot index, not by position in the array, since empty slots have no tile. A
        // negative slot matches nothing and so clears the highlight on all tiles.
        const bool playing = slot >= 0 && tile->getSlotIndex() == slot;
        tile->setPlaying (playing, playing ? shown : 0.0f);
    }
}

void SequencerLaneComponent::setPlayheadPosition (float position)
{
    // The position is a fraction of the strip's width. A value outside 0 to 1 hides the playhead,
    // because paint then skips it.
    playheadPosition_ = position;
    repaint();
}

std::vector<bool> SequencerLaneComponent::stemFlags() const
{
    std::vector<bool> flags;
    for (const auto& t : stemToggles_)
        flags.push_back (t.enabled);
    return flags;
}

std::vector<SegmentRef> SequencerLaneComponent::collectSegments() const
{
    return model_ != nullptr ? SequencerLaneState::collectSegments (*model_, stemFlags()) : std::vector<SegmentRef> {};
}

void SequencerLaneComponent::pushUndo (const juce::String& label)
{
    if (model_ != nullptr)
        model_->pushUndo (label);
}

void SequencerLaneComponent::rebuilt()
{
    buildSlotComponents();
    repaint();
}

void SequencerLaneComponent::buildSlotComponents()
{
    // Deletes the old tiles. An edit that starts in a tile's own callback can lead here through
    // applyEdit, so a tile must not use its members after such a callback returns.
    slotComponents_.clear();
    highlightSlot_ = -1;
    for (int i = 0; i < (int) state_.slots.size(); ++i)
    {
        const auto& slot = state_.slots[(size_t) i];
        // Skipping empty slots makes tile positions and slot indexes drift apart, which is why the
        // tile is given the slot's index.
        if (slot.empty)
            continue;
        auto* tile = slotComponents_.add (new SequencerSlotComponent (registry_));
        tile->setSlotIndex (i);
        tile->setSampleRate (modelSampleRate());
        tile->setCellLayout (pixelsPerCell(), cellCount());
        // A stored slot may name no stem (a negative index): it is grey like a tile without a stem.
        const bool hasStem = getStemColour && slot.stemIndex >= 0;
        tile->setSlot (slot, model_, hasStem ? getStemColour (slot.stemIndex) : juce::Colour (0xff808080));
        // These callbacks may hold this because the lane owns the tiles and they do not outlive
        // it.
        tile->onSlotChanged = [this] (int index, const LaneSlot& s) { setSlot (index, s); };
        tile->onSlotMoved = [this] (int index, int cell) { moveSlot (index, cell); };
        tile->onSlotResized = [this] (int index, int first, int span) { resizeSlot (index, first, span); };
        tile->onSpeedChosen = [this] (int index, float factor, int span) { setSlotSpeed (index, factor, span); };
        tile->onSlotCopied = [this] (int, const LaneSlot& s) { copySlot (s); };
        addAndMakeVisible (tile);
    }
    // The new tiles have no bounds until this runs. It comes before onChanged, so a listener finds
    // the lane laid out.
    resized();
    log ("buildSlotComponents: " + juce::String (slotComponents_.size()) + " components, slotArea="
         + juce::String (slotArea_.getX()) + " " + juce::String (slotArea_.getY()) + " "
         + juce::String (slotArea_.getWidth()) + " " + juce::String (slotArea_.getHeight()));
    if (onChanged)
        onChanged();
}

SequencerSlotComponent* SequencerLaneComponent::tileForSlot (int index) const noexcept
{
    // Finds nothing for an empty slot or for the -1 that copySlot passes on, so callers have to
    // check for null.
    for (auto* tile : slotComponents_)
        if (tile->getSlotIndex() == index)
            return tile;
    return nullptr;
}

int SequencerLaneComponent::cellCount() const noexcept
{
    // The fallback keeps pixelsPerCell and slotBounds from dividing by zero when the lane has no
    // bars.
    return state_.numBars > 0 ? state_.numCells() : 16;
}

float SequencerLaneComponent::pixelsPerCell() const noexcept
{
    // Before the first layout the strip has no width and 20 pixels stand in. Afterwards 800 pixels
    // over 16 cells give 50.
    return slotArea_.getWidth() >= 1 ? (float) slotArea_.getWidth() / (float) cellCount() : 20.0f;
}

double SequencerLaneComponent::modelSampleRate() const noexcept
{
    return model_ != nullptr && model_->sampleRate > 0.0 ? model_->sampleRate : 44100.0;
}

void SequencerLaneComponent::runAction()
{
    switch (actionMode_)
    {
        case LaneAction::shuffle: shuffle(); break;
        case LaneAction::mutate: mutate(); break;
        // The clock gives the seed, so presses at different times pass different ones.
        case LaneAction::slice: slice ((std::uint32_t) juce::Time::currentTimeMillis()); break;
    }
}

void SequencerLaneComponent::actionMenuChosen (int id)
{
    static const char* texts[] = { "SHUFFLE", "MUTATE", "SLICE" };
    static const juce::uint32 colours[] = { 0xff3d3d6a, 0xff5a3d6a, 0xff6a5a2d };
    // A menu closed without a choice answers 0, which keeps the present mode.
    if (id < 1 || id > 3)
        return;
    // Relies on LaneAction running shuffle, mutate, slice from 0, the order of the menu ids and of
    // both tables above. Choosing a mode does not run it; that takes a left click.
    actionMode_ = (LaneAction) (id - 1);
    actionButton_.setButtonText (texts[id - 1]);
    actionButton_.setColour (juce::TextButton::buttonColourId, juce::Colour (colours[id - 1]));
}

void SequencerLaneComponent::shuffle()
{
    // The undo entry comes before the change, so that it can hold the lane as it was. Unlike
    // mutate and slice, this also works on a lane without slots.
    pushUndo ("Lane shuffle");
    state_.shuffle (collectSegments());
    rebuilt();
}

void SequencerLaneComponent::mutate()
{
    // Leaves before the push, so an empty lane gets no undo entry for an action that could do
    // nothing.
    if (state_.slots.empty())
        return;
    pushUndo ("Lane mutate");
    // PatternGenerator works on PatternSlot, so the slots are copied out, changed there and
    // written back as a whole.
    std::vector<PatternSlot> slots (state_.slots.begin(), state_.slots.end());
    PatternGenerator::mutate (slots, collectSegments(), 0.2f);
    state_.slots.assign (slots.begin(), slots.end());
    rebuilt();
}

void SequencerLaneComponent::slice (std::uint32_t seed)
{
    if (state_.slots.empty())
        return;
    pushUndo ("Lane slice");
    if (state_.slice (seed))
        rebuilt();
}

void SequencerLaneComponent::clear()
{
    pushUndo ("Lane clear");
    // Slots, tiles and highlight go together, so that no tile is left with an index into a list
    // that is now empty.
    state_.slots.clear();
    slotComponents_.clear();
    highlightSlot_ = -1;
    resized();
    repaint();
    log ("Cleared lane " + juce::String (laneIndex_));
}

void SequencerLaneComponent::toggleMute()
{
    pushUndo ("Lane mute");
    state_.muted = ! state_.muted;
    muteButton_.setColour (juce::TextButton::buttonColourId, state_.muted ? mutedColour : unmutedColour);
    repaint();
    if (onChanged)
        onChanged();
}

void SequencerLaneComponent::menuChanged (juce::ComboBox& box)
{
    // No selection gives -1, which the range checks in each branch refuse.
    const int index = box.getSelectedId() - 1;
    if (&box == &patternBox_)
    {
        const auto types = PatternGenerator::getPatternTypes();
        // Choosing the present value again returns before the push and so adds no empty step to
        // the history. The other two branches do the same.
        if (index < 0 || index >= (int) types.size() || (int) types[(size_t) index].first == state_.patternType)
            return;
        pushUndo ("Lane pattern");
        state_.patternType = (int) types[(size_t) index].first;
    }
    else if (&box == &barsBox_)
    {
        if (index < 0 || index >= (int) std::size (barChoices) || barChoices[index] == state_.numBars)
            return;
        pushUndo ("Lane bars");
        state_.numBars = barChoices[index];
    }
    else
    {
        if (index < 0 || index >= (int) std::size (subdivisionChoices) || subdivisionChoices[index] == state_.slotsPerBar)
            return;
        pushUndo ("Lane subdivision");
        state_.slotsPerBar = subdivisionChoices[index];
    }
}

// Slot edits from the tiles end here. A rebuilt result replaces all tiles, which also lays them
// out and reports the change. Any other result first resets the one tile from state_; after that
// only an accepted edit leads to a new layout and a call to onChanged.
void SequencerLaneComponent::applyEdit (SequencerLaneState::Edit edit, int index)
{
    if (edit == SequencerLaneState::Edit::rebuilt)
    {
        rebuilt();
        return;
    }
    // A refused edit too: the tile shows what the lane kept, not the change it asked for.
    if (auto* tile = tileForSlot (index); tile != nullptr && index < (int) state_.slots.size())
        tile->takeRecord (state_.slots[(size_t) index]);
    if (edit == SequencerLaneState::Edit::none)
        return;
    resized();
    repaint();
    if (onChanged)
        onChanged();
}

void SequencerLaneComponent::setSlot (int index, const LaneSlot& slot)
{
    applyEdit (state_.setSlot (index, slot), index);
}

void SequencerLaneComponent::copySlot (const LaneSlot& slot)
{
    const auto edit = state_.copySlot (slot);
    if (edit != SequencerLaneState::Edit::none)
        log ("Copied slot at cell " + juce::String (slot.gridCell));
    // The copy has no tile of its own yet, so -1 is passed and no tile is reset.
    applyEdit (edit, -1);
}

void SequencerLaneComponent::moveSlot (int index, int cell)
{
    applyEdit (state_.moveSlot (index, cell), index);
}

void SequencerLaneComponent::resizeSlot (int index, int first, int span)
{
    // Checked here because the slot is read below whenever no tile is found for it.
    if (index < 0 || index >= (int) state_.slots.size())
        return;
    // The trim and stretch gestures change the speed and trims on the tile.
    const auto* tile = tileForSlot (index);
    const auto& from = tile != nullptr ? tile->getRecord() : state_.slots[(size_t) index];
    // Speed and trims are read from the tile's record before applyEdit runs, which may overwrite
    // that record or delete the tile.
    applyEdit (state_.resizeSlot (index, first, span, from.stretch, from.trimStart, from.trimEnd), index);
}

void SequencerLaneComponent::setSlotSpeed (int index, float factor, int currentSpan)
{
    const auto edit = state_.setSlotSpeed (index, factor, currentSpan);
    if (edit != SequencerLaneState::Edit::none)
        log ("Speed " + juce::String (factor, 2) + juce::String::fromUTF8 ("x \u2192 cellSpan=") + juce::String (state_.slots[(size_t) index].cellSpan));
    applyEdit (edit, index);
}

void SequencerLaneComponent::fromVar (const juce::var& v)
{
    // A record that state_ refuses ends the call before any control is touched.
    if (! state_.fromVar (v))
        return;
    // The menus are set from the restored values without notification. Eight bars, for instance,
    // stand at index 2 and select id 3. A value that is not among the choices leaves its box as it
    // was.
    const auto types = PatternGenerator::getPatternTypes();
    for (int i = 0; i < (int) types.size(); ++i)
        if ((int) types[(size_t) i].first == state_.patternType)
            patternBox_.setSelectedId (i + 1, juce::dontSendNotification);
    for (int i = 0; i < (int) std::size (barChoices); ++i)
        if (barChoices[i] == state_.numBars)
            barsBox_.setSelectedId (i + 1, juce::dontSendNotification);
    for (int i = 0; i < (int) std::size (subdivisionChoices); ++i)
        if (subdivisionChoices[i] == state_.slotsPerBar)
            subdivisionBox_.setSelectedId (i + 1, juce::dontSendNotification);
    muteButton_.setColour (juce::TextButton::buttonColourId, state_.muted ? restoredMutedColour : restoredUnmutedColour);
    // Builds the tiles from the restored slots and reports the change through onChanged.
    rebuilt();
}

juce::Rectangle<int> SequencerLaneComponent::slotBounds (const LaneSlot& slot) const
{
    // 800 pixels over 16 cells give 50 a cell, so a slot at cell 3 with a span of 2 starts at 150
    // and is 100 wide.
    const double perCell = slotArea_.getWidth() > 0 ? (double) slotArea_.getWidth() / cellCount() : 20.0;
    // For fine cells both edges are truncated from the same products. 200 pixels over 64 cells
    // give 3.125 a cell: cell 5 runs from 15 to 18, and cell 6 starts at 18 with neither gap nor
    // overlap.
    const int x = (int) (slot.gridCell * perCell);
    // Eighth and sixteenth cells may be narrower than the 6 px minimum: a tile held to it would cover a
    // neighbour's cells and take its presses, so it spans exactly its own cells, edge to edge with the next.
    const int width = state_.cellsPerBeat > 1 ? (int) ((slot.gridCell + slot.cellSpan) * perCell) - x
                                              : std::max (minTileWidth, (int) (slot.cellSpan * perCell));
    return { slotArea_.getX() + x, slotArea_.getY(), width, slotArea_.getHeight() };
}

juce::String SequencerLaneComponent::stemLetter (const juce::String& name)
{
    const auto lower = name.toLowerCase();
    // The first match wins, so a stem named "Bass Drum" gets B, not D. Names without a known word
    // show their first letter, and an empty name shows nothing.
    if (lower.contains ("vocal"))
        return "V";
    if (lower.contains ("bass"))
        return "B";
    if (lower.contains ("drum"))
        return "D";
    if (lower.contains ("melody") || lower.contains ("other"))
        return "M";
    return name.substring (0, 1).toUpperCase();
}

void SequencerLaneComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // The hit areas follow the dots that paint draws every 17 pixels. Each is 18 wide, so
    // neighbours share one column: at x = 23 both stem 0 and stem 1 match, and the return gives it
    // to stem 0.
    for (int i = 0; i < (int) stemToggles_.size(); ++i)
        if (p.x >= 6 + 17 * i && p.x < 24 + 17 * i && p.y >= 6 && p.y < 24)
        {
            stemToggles_[(size_t) i].enabled = ! stemToggles_[(size_t) i].enabled;
            repaint();
            return;
        }
}

void SequencerLaneComponent::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    int hovered = -1;
    // One pixel larger on each side than the area for clicks. The loop stops at the first match,
    // and a pointer outside all dots reports -1.
    for (int i = 0; i < (int) stemToggles_.size() && hovered < 0; ++i)
        if (p.x >= 5 + 17 * i && p.x < 25 + 17 * i && p.y >= 5 && p.y < 25)
            hovered = i;
    if (onStemHover)
        onStemHover (hovered);
}

void SequencerLaneComponent::mouseExit (const juce::MouseEvent&)
{
    if (onStemHover)
        onStemHover (-1);
}

void SequencerLaneComponent::resized()
{
    auto area = getLocalBounds().reduced (4);
    auto header = area.removeFromTop (std::min (22, area.getHeight()));
    // Cuts the next piece off one end of the header, so the order of the calls is the order on
    // screen. Widths and gaps are limited to what is left, so in a narrow lane later controls
    // shrink to nothing instead of overlapping.
    auto take = [&header] (juce::Component* c, int width, int gap, bool fromRight)
    {
        auto r = fromRight ? header.removeFromRight (std::min (width, header.getWidth()))
                           : header.removeFromLeft (std::min (width, header.getWidth()));
        if (c != nullptr)
            c->setBounds (r);
        if (fromRight)
            header.removeFromRight (std::min (gap, header.getWidth()));
        else
            header.removeFromLeft (std::min (gap, header.getWidth()));
    };
    // No component here: the space is kept for the stem dots, which paint draws itself. Four stems
    // take 76 pixels.
    take (nullptr, 17 * (int) stemToggles_.size() + 8, 0, false);
    take (&playButton_, 24, 2, false);
    take (&stopButton_, 24, 2, false);
    take (&muteButton_, 22, 4, false);
    take (&actionButton_, 62, 4, false);
    // The menus and the drag area as wide as their texts ("x4 (beat)", "Drag all waves") need.
    const int rowHeight = header.getHeight();
    take (&patternBox_, juce::jmax (78, fonts::comboBoxWidthFor (patternBox_, rowHeight)), 2, false);
    take (&barsBox_, juce::jmax (75, fonts::comboBoxWidthFor (barsBox_, rowHeight)), 2, false);
    take (&subdivisionBox_, juce::jmax (82, fonts::comboBoxWidthFor (subdivisionBox_, rowHeight)), 3, false);
    // Taken from the right edge inwards: remove, drag area, clear. They come after the left group
    // and so are the first to lose width.
    take (&removeButton_, 22, 2, true);
    take (&dragArea_, juce::jmax (70, detail::dragAreaWidthFor ("Drag all waves", rowHeight)), 2, true);
    take (&clearButton_, 45, 0, true);
    area.removeFromTop (std::min (4, area.getHeight()));
    // Has to be set before the loop below, since slotBounds and pixelsPerCell both read it.
    slotArea_ = area;

    for (auto* tile : slotComponents_)
    {
        const int index = tile->getSlotIndex();
        // A tile whose slot is gone keeps its old bounds until the tiles are built again.
        if (index < 0 || index >= (int) state_.slots.size())
            continue;
        tile->setBounds (slotBounds (state_.slots[(size_t) index]));
        tile->setCellLayout (pixelsPerCell(), cellCount());
    }
}

void SequencerLaneComponent::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (juce::Colour (0xff0e0e1e));
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (juce::Colour (0xff3a3a5a));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 4.0f, 1.0f);

    g.setColour (juce::Colours::white.withAlpha (0.4f));
    g.setFont (juce::Font (9.0f));
    g.drawText ("SEQ " + juce::String (laneIndex_ + 1),
                getLocalBounds().withTrimmedLeft (4).withTrimmedTop (2).withSizeKeepingCentre (getWidth() - 8, getHeight() - 4),
                juce::Justification::topLeft);

    for (int i = 0; i < (int) stemToggles_.size(); ++i)
    {
        const auto& t = stemToggles_[(size_t) i];
        const juce::Rectangle<float> r ((float) (8 + 17 * i), 8.0f, 14.0f, 14.0f);
        if (t.enabled)
        {
            g.setColour (t.colour);
            g.fillEllipse (r);
        }
        else
        {
            g.setColour (t.colour.withAlpha (0.3f));
            g.drawEllipse (r, 1.5f);
        }
        // There may be more toggles than stems in the model; the extra ones get a dot without a
        // letter.
        if (model_ != nullptr && i < (int) model_->stems.size())
        {
            g.setColour (juce::Colours::white.withAlpha (t.enabled ? 0.9f : 0.4f));
            g.setFont (juce::Font (9.0f, juce::Font::bold));
            g.drawText (stemLetter (model_->stems[(size_t) i].name), r, juce::Justification::centred);
        }
    }

    if (slotArea_.getWidth() <= 0 || slotArea_.getHeight() <= 0 || state_.numBars <= 0)
        return;
    // Beat and bar lines; cells finer than a beat (x8, x16) show in their tiles.
    const int beats = state_.numBeats();
    const float c = (float) slotArea_.getWidth() / (float) beats;
    const auto x0 = (float) slotArea_.getX(), y0 = (float) slotArea_.getY(), h = (float) slotArea_.getHeight();
    // Runs up to and including beats, so the right edge gets a line too: 16 beats draw 17 lines,
    // with every fourth one brighter as a bar line. The tiles are child components and are painted
    // over these lines.
    for (int i = 0; i <= beats; ++i)
    {
        const bool bar = i % 4 == 0;
        g.setColour (juce::Colours::white.withAlpha (bar ? 0.4f : 0.13f));
        g.fillRect (juce::Rectangle<float> (x0 + (float) i * c - (bar ? 0.5f : 0.0f), y0, bar ? 1.5f : 1.0f, h));
    }
    g.setColour (juce::Colours::white.withAlpha (0.25f));
    g.setFont (juce::Font (8.0f));
    for (int bar = 0; bar < state_.numBars; ++bar)
        g.drawText (juce::String (bar + 1), juce::Rectangle<float> (x0 + (float) bar * 4.0f * c + 2.0f, y0, 12.0f, 10.0f),
                    juce::Justification::centredLeft);

    if (playheadPosition_ >= 0.0f && playheadPosition_ <= 1.0f)
    {
        g.setColour (juce::Colour (0xff00ffff).withAlpha (0.9f));
        g.fillRect (juce::Rectangle<float> (x0 + (float) slotArea_.getWidth() * playheadPosition_ - 1.0f, y0, 2.5f, h));
    }
}

// Painted after the children, so the shade covers the tiles as well. It is only drawn and takes no
// mouse events, so the tiles of a muted lane can still be edited.
void SequencerLaneComponent::paintOverChildren (juce::Graphics& g)
{
    if (! state_.muted || slotArea_.getWidth() <= 0 || slotArea_.getHeight() <= 0)
        return;
    g.setColour (juce::Colour (0xdd1a1a1a));
    g.fillRect (slotArea_);
    g.setColour (juce::Colour (0xaa888888));
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawText ("MUTED", slotArea_, juce::Justification::centred);
}

} // namespace tx5
