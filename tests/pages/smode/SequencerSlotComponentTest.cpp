#include "SModePageTestSupport.h"

#include "core/AudioFiles.h"
#include "core/ServiceLocator.h"
#include "pages/smode/SequencerLaneComponent.h"
#include "pages/smode/SequencerSlotComponent.h"
#include "support/MemoryLimit.h"
#include "support/SyntheticMouse.h"

#include <cmath>

namespace tx5
{
namespace
{

using Mode = SequencerSlotComponent::SlotDragMode;

const juce::ModifierKeys left { juce::ModifierKeys::leftButtonModifier };
const juce::ModifierKeys shiftLeft { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier };
const juce::ModifierKeys ctrlLeft { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier };

/** A press at a local point, then drags that move the mouse by `delta` screen pixels in even steps (the
    component may move under the mouse meanwhile), then the release. Stops when the component goes. */
void dragBy (juce::Component& c, juce::Point<int> press, juce::Point<int> delta, juce::ModifierKeys mods = left,
             int steps = 3)
{
    juce::Component::SafePointer<juce::Component> safe (&c);
    const auto pressScreen = c.localPointToGlobal (press);
    c.mouseDown (test::makeMouseEvent (c, press, press, mods));
    for (int i = 1; i <= steps && safe != nullptr; ++i)
    {
        const auto at = c.getLocalPoint (nullptr, pressScreen + delta * i / steps);
        c.mouseDrag (test::makeMouseEvent (c, at, press, mods, true));
    }
    if (safe != nullptr)
        c.mouseUp (test::makeMouseEvent (c, c.getLocalPoint (nullptr, pressScreen + delta), press, mods, true));
}

/** A lane of 16 cells over four stems of four one-second segments at 22050 Hz, its slots set by hand. */
class SlotTiles : public test::LaneFixture
{
protected:
    void setSlots (const std::vector<LaneSlot>& slots)
    {
        SequencerLaneState state;
        state.slots = slots;
        lane->fromVar (state.toVar());
        changes = 0;
    }

    float cellWidth() const { return (float) lane->getSlotArea().getWidth() / 16.0f; }
    juce::Point<int> cells (float k) const { return { juce::roundToInt (k * cellWidth()), 0 }; }
    const LaneSlot& slot (int i) const { return lane->getState().slots[(size_t) i]; }
    SequencerSlotComponent& tile (int i) const
    {
        auto* t = lane->tileForSlot (i);
        EXPECT_NE (t, nullptr) << i;
        return *t;
    }
};

TEST_F (SlotTiles, TheLaneHasOneWiredTilePerNonEmptySlotAtItsCells)
{
    auto rest = test::placedSlot (0, 4);
    rest.empty = true;
    setSlots ({ test::placedSlot (4, 4, 1, 2), rest, test::placedSlot (12, 2, 3, 0) });
    ASSERT_EQ (lane->getNumSlotComponents(), 2);
    EXPECT_EQ (lane->getSlotComponent (0)->getSlotIndex(), 0);
    EXPECT_EQ (lane->getSlotComponent (1)->getSlotIndex(), 2);
    EXPECT_EQ (lane->tileForSlot (1), nullptr);
    for (int i : { 0, 2 })
    {
        EXPECT_EQ (tile (i).getBounds(), lane->slotBounds (slot (i)));
        EXPECT_EQ (tile (i).getColour(), SModePage::stemColour (slot (i).stemIndex));
        EXPECT_TRUE (tile (i).isVisible());
    }

    // The lane's highlight marks one tile and clears the others.
    lane->setSlotHighlight (2, 0.5f);
    EXPECT_TRUE (tile (2).isPlaying());
    EXPECT_FLOAT_EQ (tile (2).getProgress(), 0.5f);
    EXPECT_FALSE (tile (0).isPlaying());
    lane->setSlotHighlight (-1, 0.0f);
    EXPECT_FALSE (tile (2).isPlaying());
    EXPECT_FLOAT_EQ (tile (2).getProgress(), 0.0f);

    // A mutate that empties a slot in the middle keeps every other tile at its own slot's cells.
    lane->shuffle();
    for (int round = 0; round < 10; ++round)
    {
        lane->mutate();
        for (int t = 0; t < lane->getNumSlotComponents(); ++t)
        {
            auto* c = lane->getSlotComponent (t);
            EXPECT_FALSE (slot (c->getSlotIndex()).empty);
            EXPECT_EQ (c->getBounds(), lane->slotBounds (slot (c->getSlotIndex())));
        }
    }
    lane->clear();
    EXPECT_EQ (lane->getNumSlotComponents(), 0);
}

TEST (SlotTile, EdgeZonesDecideTooltipCursorAndPressMode)
{
    struct Case
    {
        int width, x, y;
        const char* tooltip;
        Mode press;
    };
    const char* summary = "Drag=Move | Shift=Copy | Ctrl=Pitch | DblClick=Play";
    const Case cases[] = {
        { 11, 0, 5, summary, Mode::move },  { 11, 10, 30, summary, Mode::move }, // no zones at 11 px
        { 12, 3, 5, "TRIM START", Mode::trimStart }, { 12, 3, 20, "STRETCH", Mode::stretchLeft },
        { 12, 9, 19, "TRIM END", Mode::trimEnd },    { 12, 9, 39, "STRETCH", Mode::stretchRight },
        { 12, 4, 5, summary, Mode::move },           { 12, 8, 5, summary, Mode::move },
        { 100, 8, 5, "TRIM START", Mode::trimStart }, { 100, 9, 5, summary, Mode::move },
        { 100, 92, 5, "TRIM END", Mode::trimEnd },   { 100, 91, 30, summary, Mode::move },
    };
    for (const auto& c : cases)
    {
        SequencerSlotComponent t { nullptr };
        t.setSlot (test::placedSlot (0, 2), nullptr, juce::Colours::red);
        t.setSize (c.width, 40);
        const juce::Point<int> at (c.x, c.y);
        EXPECT_EQ (t.tooltipAt (at), c.tooltip) << c.width << " " << c.x << "," << c.y;
        t.mouseMove (test::makeMouseEvent (t, at, at));
        const bool edge = c.press != Mode::move;
        EXPECT_TRUE (t.getMouseCursor() == (edge ? juce::MouseCursor::LeftRightResizeCursor
                                                 : juce::MouseCursor::DraggingHandCursor));
        t.mouseDown (test::makeMouseEvent (t, at, at));
        EXPECT_EQ (t.getDragMode(), c.press) << c.width << " " << c.x << "," << c.y;
        t.mouseUp (test::makeMouseEvent (t, at, at));
        EXPECT_EQ (t.getDragMode(), Mode::none);
        // Away from the edges the modifiers choose copy (Shift first) or pitch.
        if (! edge)
        {
            t.mouseDown (test::makeMouseEvent (t, at, at, shiftLeft.withFlags (juce::ModifierKeys::ctrlModifier)));
            EXPECT_EQ (t.getDragMode(), Mode::copy);
            t.mouseDown (test::makeMouseEvent (t, at, at, ctrlLeft));
            EXPECT_EQ (t.getDragMode(), Mode::pitch);
        }
    }

    // An empty slot: no tooltip, the normal cursor, no gesture, no menu edit, no audition.
    SequencerSlotComponent empty { nullptr };
    empty.setSize (100, 40);
    int reports = 0;
    empty.onSlotChanged = [&reports] (int, const LaneSlot&) { ++reports; };
    EXPECT_EQ (empty.tooltipAt ({ 2, 2 }), "");
    empty.mouseMove (test::makeMouseEvent (empty, { 2, 2 }, { 2, 2 }));
    EXPECT_TRUE (empty.getMouseCursor() == juce::MouseCursor::NormalCursor);
    empty.mouseDown (test::makeMouseEvent (empty, { 2, 2 }, { 2, 2 }));
    EXPECT_EQ (empty.getDragMode(), Mode::none);
    empty.menuChosen (SequencerSlotComponent::reverseId);
    empty.audition();
    EXPECT_EQ (reports, 0);
    EXPECT_FALSE (empty.isPlaying());
}

TEST_F (SlotTiles, EdgeDragsTrimAndStretchTheLaneSlot)
{
    struct Case
    {
        const char* name;
        int cell, span;
        float trimStart, trimEnd, speed;
        bool rightEdge, topHalf;
        float byCells;
        int first, newSpan;
        float newTrimStart, newTrimEnd, newSpeed;
    };
    const Case cases[] = {
        { "end trimmed by two cells", 4, 4, 0, 1, 1, true, true, -2, 4, 2, 0, 0.5f, 1 },
        { "end stretched by two cells", 4, 4, 0, 1, 1, true, false, -2, 4, 2, 0, 1, 2 },
        { "start trimmed by one cell", 4, 4, 0, 1, 1, false, true, 1, 5, 3, 0.25f, 1, 1 },
        { "start trimmed past the last cell", 4, 4, 0, 1, 1, false, true, 6, 7, 1, 0.75f, 1, 1 },
        { "end widened: the trim stays at 1", 4, 4, 0, 1, 1, true, true, 2, 4, 6, 0, 1, 1 },
        { "start stretched past the lane start", 4, 4, 0, 1, 1, false, false, -6, 0, 8, 0, 1, 0.5f },
        { "end stretched into the next slot stops before it", 4, 4, 0, 1, 1, true, false, 5, 4, 7, 0, 1, 4.0f / 7 },
        // Trims scale within the part already used, so a trimmed slot trimmed again keeps its audio.
        { "a start-trimmed slot trimmed at its end", 5, 3, 0.25f, 1, 1, true, true, -1, 5, 2, 0.25f, 0.75f, 1 },
        { "an end-trimmed slot trimmed at its start", 4, 2, 0, 0.5f, 1, false, true, 1, 5, 1, 0.25f, 0.5f, 1 },
        { "a start-trimmed slot widened back to the left", 5, 3, 0.25f, 1, 1, false, true, -1, 4, 4, 0, 1, 1 },
        // Stretching works from the speed at the press, so stretching back restores it.
        { "a stretched slot stretched back", 4, 2, 0, 1, 2, true, false, 2, 4, 4, 0, 1, 1 },
    };
    for (const auto& c : cases)
    {
        auto s = test::placedSlot (c.cell, c.span);
        s.trimStart = c.trimStart;
        s.trimEnd = c.trimEnd;
        s.stretch = c.speed;
        setSlots ({ s, test::placedSlot (12, 4, 1, 1) });
        auto& t = tile (0);
        const juce::Point<int> press (c.rightEdge ? t.getWidth() - 2 : 2, c.topHalf ? 5 : t.getHeight() - 5);
        dragBy (t, press, cells (c.byCells));

        EXPECT_EQ (slot (0).gridCell, c.first) << c.name;
        EXPECT_EQ (slot (0).cellSpan, c.newSpan) << c.name;
        EXPECT_NEAR (slot (0).trimStart, c.newTrimStart, 1.0e-5f) << c.name;
        EXPECT_NEAR (slot (0).trimEnd, c.newTrimEnd, 1.0e-5f) << c.name;
        EXPECT_NEAR (slot (0).stretch, c.newSpeed, 1.0e-5f) << c.name;
        EXPECT_GT (changes, 0) << c.name;
        // The tile went with its slot and holds what the lane holds.
        EXPECT_EQ (t.getBounds(), lane->slotBounds (slot (0))) << c.name;
        EXPECT_EQ (juce::JSON::toString (t.getRecord().toVar()), juce::JSON::toString (slot (0).toVar())) << c.name;
        EXPECT_EQ (t.getDragMode(), Mode::none);
        EXPECT_EQ (slot (1).gridCell, 12);
    }
}

TEST_F (SlotTiles, MovesStayInsideTheLaneAndOffOtherSlots)
{
    struct Case
    {
        float byCells;
        int steps, cell;
        bool reported;
    };
    const Case cases[] = { { -4, 3, 0, true },  // onto a rest's cells
                           { -9, 3, 0, true },  // held at the lane start
                           { 3, 3, 7, true },
                           { 8, 1, 4, false },  // onto the next slot: refused
                           { 8, 3, 7, true },   // on the way it stops before the next slot
                           { 0.4f, 1, 4, false } };
    for (const auto& c : cases)
    {
        auto rest = test::placedSlot (0, 4);
        rest.empty = true;
        setSlots ({ test::placedSlot (4, 4), test::placedSlot (12, 4, 1), rest });
        auto& t = tile (0);
        dragBy (t, { t.getWidth() / 2, t.getHeight() / 2 }, cells (c.byCells), left, c.steps);
        EXPECT_EQ (slot (0).gridCell, c.cell) << c.byCells;
        EXPECT_EQ (slot (0).cellSpan, 4);
        EXPECT_EQ (changes > 0, c.reported) << c.byCells;
        EXPECT_EQ (t.getBounds(), lane->slotBounds (slot (0)));
        EXPECT_EQ (t.getRecord().gridCell, c.cell);
    }

    // The last slot dragged past the lane's end stays where it is.
    setSlots ({ test::placedSlot (4, 4), test::placedSlot (12, 4, 1) });
    dragBy (tile (1), { 20, 20 }, cells (3), left, 1);
    EXPECT_EQ (slot (1).gridCell, 12);
    EXPECT_EQ (changes, 0);
}

TEST_F (SlotTiles, AShiftDragCopiesOnceWithTrimsAndSpeedReset)
{
    auto s = test::placedSlot (0, 2, 2, 3);
    s.trimStart = 0.2f;
    s.trimEnd = 0.6f;
    s.stretch = 1.5f;
    s.pitch = -3.0f;
    s.reverse = true;
    s.velocity = 0.5f;
    s.role = 'C';
    setSlots ({ s, test::placedSlot (8, 4, 1) });
    auto& t = tile (0);
    dragBy (t, { t.getWidth() / 2, 10 }, cells (2.2f), shiftLeft, 1);
    ASSERT_EQ (lane->getState().slots.size(), 3u);
    EXPECT_EQ (lane->getNumSlotComponents(), 3);
    const auto& copy = slot (2);
    EXPECT_FALSE (copy.empty);
    EXPECT_EQ (copy.gridCell, 2);
    EXPECT_EQ (copy.cellSpan, 2);
    EXPECT_FLOAT_EQ (copy.trimStart, 0.0f);
    EXPECT_FLOAT_EQ (copy.trimEnd, 1.0f);
    EXPECT_FLOAT_EQ (copy.stretch, 1.0f);
    EXPECT_EQ (copy.stemIndex, 2);
    EXPECT_EQ (copy.segmentIndex, 3);
    EXPECT_FLOAT_EQ (copy.pitch, -3.0f);
    EXPECT_TRUE (copy.reverse);
    EXPECT_FLOAT_EQ (copy.velocity, 0.5f);
    EXPECT_EQ (copy.role, 'C');
    EXPECT_EQ (slot (0).gridCell, 0); // the original stays

    // A copy onto a held cell is refused.
    auto& again = tile (0);
    dragBy (again, { again.getWidth() / 2, 10 }, cells (8), shiftLeft, 1);
    EXPECT_EQ (lane->getState().slots.size(), 3u);

    // The rest of the press copies nothing more, also when the tile is not rebuilt.
    SequencerSlotComponent lone { nullptr };
    lone.setSlot (test::placedSlot (0, 1), &model, juce::Colours::red);
    lone.setSize (40, 40);
    lone.setCellLayout (40.0f, 16);
    std::vector<int> copiedAt;
    lone.onSlotCopied = [&copiedAt] (int index, const LaneSlot& c)
    {
        EXPECT_EQ (index, -1);
        copiedAt.push_back (c.gridCell);
    };
    dragBy (lone, { 20, 20 }, { 200, 0 }, shiftLeft, 5);
    EXPECT_EQ (copiedAt, std::vector<int> { 1 });
    dragBy (lone, { 20, 20 }, { -200, 0 }, shiftLeft, 1);
    EXPECT_EQ (copiedAt, (std::vector<int> { 1, 0 }));
}

TEST_F (SlotTiles, ACtrlDragBendsThePitchWhichTheLaneHearsAtRelease)
{
    struct Case
    {
        float pitch0;
        int dy;
        float pitch;
    };
    const Case cases[] = { { 0, -45, 2 },   // 1.5 semitones round away from zero
                           { 0, 45, -2 },   { 0, -14, 0 }, { 0, -15, 1 },
                           { 10, -90, 12 }, // held at +12
                           { -10, 200, -12 } };
    for (const auto& c : cases)
    {
        auto s = test::placedSlot (4, 4);
        s.pitch = c.pitch0;
        setSlots ({ s });
        auto& t = tile (0);
        const juce::Point<int> press (t.getWidth() / 2, t.getHeight() / 2);
        t.mouseDown (test::makeMouseEvent (t, press, press, ctrlLeft));
        t.mouseDrag (test::makeMouseEvent (t, press + juce::Point<int> (7, c.dy), press, ctrlLeft, true));
        EXPECT_FLOAT_EQ (t.getRecord().pitch, c.pitch) << c.dy;
        EXPECT_FLOAT_EQ (slot (0).pitch, c.pitch0) << c.dy;
        EXPECT_EQ (slot (0).gridCell, 4); // a Ctrl drag does not move
        t.mouseUp (test::makeMouseEvent (t, press + juce::Point<int> (7, c.dy), press, ctrlLeft, true));
        EXPECT_FLOAT_EQ (slot (0).pitch, c.pitch) << c.dy;
        EXPECT_EQ (changes, 1) << c.dy;
    }
}

/** Every item of a menu with its submenus, as "id text" (0 for headers and submenu entries). */
std::vector<juce::String> flatten (const juce::PopupMenu& menu)
{
    std::vector<juce::String> items;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            continue;
        EXPECT_TRUE (item.isEnabled);
        EXPECT_FALSE (item.isTicked);
        items.push_back (juce::String (item.itemID) + " " + item.text);
    }
    return items;
}

TEST_F (SlotTiles, TheSlotMenuEditsTheSlotThroughTheLane)
{
    setSlots ({ test::placedSlot (4, 4), test::placedSlot (12, 4, 1) });
    const std::vector<juce::String> expected {
        "1 Reverse",      "10 Pitch +1",      "11 Pitch -1",   "12 Pitch +3",   "13 Pitch -3",
        "14 Reset Pitch", "0 Cell Span",      "20 1 cell",     "21 2 cells",    "22 3 cells",
        "23 4 cells",     "30 Velocity 100%", "31 Velocity 75%", "32 Velocity 50%", "33 Velocity 25%",
        "38 Reset Trim",  "0 Speed",          "50 1x (normal)", "0 Slower (expand)", "51 0.75x",
        "52 0.5x",        "53 0.25x",         "0 Faster (shrink)", "54 1.5x",    "55 2x",
        "56 3x",          "57 4x",            "40 Clear Slot"
    };
    EXPECT_EQ (flatten (tile (0).buildMenu()), expected);

    struct Case
    {
        int id;
        std::function<bool (const LaneSlot&)> holds;
    };
    const Case cases[] = {
        { SequencerSlotComponent::reverseId, [] (const LaneSlot& s) { return s.reverse; } },
        { SequencerSlotComponent::pitchUp3Id, [] (const LaneSlot& s) { return s.pitch == 3.0f; } },
        { SequencerSlotComponent::pitchDownId, [] (const LaneSlot& s) { return s.pitch == 2.0f; } },
        { 21, [] (const LaneSlot& s) { return s.cellSpan == 2; } },
        { 32, [] (const LaneSlot& s) { return s.velocity == 0.5f; } },
        { 33, [] (const LaneSlot& s) { return s.velocity == 0.25f; } },
        { SequencerSlotComponent::resetPitchId, [] (const LaneSlot& s) { return s.pitch == 0.0f; } },
        { 55, [] (const LaneSlot& s) { return s.stretch == 2.0f && s.cellSpan == 1; } }, // 2x of the present span 2
        { 50, [] (const LaneSlot& s) { return s.stretch == 1.0f && s.cellSpan == 2; } }, // its cells back
        { 53, [] (const LaneSlot& s) { return s.stretch == 0.25f && s.cellSpan == 8; } },
        { 0, [] (const LaneSlot& s) { return s.cellSpan == 8; } }, // dismissed
    };
    for (const auto& c : cases)
    {
        changes = 0;
        tile (0).menuChosen (c.id);
        EXPECT_TRUE (c.holds (slot (0))) << c.id;
        EXPECT_EQ (changes, c.id == 0 ? 0 : 1) << c.id;
        EXPECT_EQ (juce::JSON::toString (tile (0).getRecord().toVar()), juce::JSON::toString (slot (0).toVar())) << c.id;
    }
    EXPECT_EQ (flatten (tile (0).buildMenu())[0], "1 Un-Reverse");

    // The menu's pitch steps have no limit; "Reset Trim" brings back the whole segment.
    auto s = test::placedSlot (4, 4);
    s.pitch = 11.0f;
    s.trimStart = 0.3f;
    s.trimEnd = 0.4f;
    setSlots ({ s, test::placedSlot (12, 4, 1) });
    tile (0).menuChosen (SequencerSlotComponent::pitchUp3Id);
    tile (0).menuChosen (SequencerSlotComponent::resetTrimId);
    EXPECT_FLOAT_EQ (slot (0).pitch, 14.0f);
    EXPECT_FLOAT_EQ (slot (0).trimStart, 0.0f);
    EXPECT_FLOAT_EQ (slot (0).trimEnd, 1.0f);

    // A span onto the next slot is refused: the lane and the tile keep 2 cells.
    setSlots ({ test::placedSlot (10, 2), test::placedSlot (12, 4, 1) });
    tile (0).menuChosen (SequencerSlotComponent::lastSpanId);
    EXPECT_EQ (slot (0).cellSpan, 2);
    EXPECT_EQ (tile (0).getRecord().cellSpan, 2);
    EXPECT_EQ (changes, 0);

    // "Clear Slot" removes the slot; the lane rebuilds its tiles and the later slot moves down.
    tile (0).menuChosen (SequencerSlotComponent::clearId);
    ASSERT_EQ (lane->getState().slots.size(), 1u);
    EXPECT_EQ (slot (0).gridCell, 12);
    ASSERT_EQ (lane->getNumSlotComponents(), 1);
    EXPECT_EQ (lane->getSlotComponent (0)->getSlotIndex(), 0);
}

TEST_F (SlotTiles, AClearedTileShowsTheEmptyLookUntilTheLaneRebuilds)
{
    SequencerSlotComponent t { nullptr };
    auto s = test::placedSlot (0, 2);
    s.reverse = true;
    t.setSlot (s, &model, juce::Colour (0xffff0000));
    t.setSize (60, 40);
    const auto before = t.createComponentSnapshot (t.getLocalBounds());
    t.menuChosen (SequencerSlotComponent::clearId);
    EXPECT_TRUE (t.getRecord().empty);
    EXPECT_EQ (t.getColour(), juce::Colour (0xff808080));
    EXPECT_TRUE (t.getOutline().isEmpty());
    const auto after = t.createComponentSnapshot (t.getLocalBounds());
    // Red tile before; a white veil at 0.15 alpha after, with a dashed line across the middle.
    const auto fill = after.getPixelAt (10, 10);
    EXPECT_NEAR (fill.getFloatAlpha(), 0.15f, 0.02f);
    EXPECT_EQ (fill.getRed(), fill.getBlue());
    EXPECT_GT (before.getPixelAt (10, 10).getRed(), before.getPixelAt (10, 10).getBlue());
    EXPECT_GT (after.getPixelAt (2, 20).getFloatAlpha(), fill.getFloatAlpha());
}

TEST_F (SlotTiles, TheOutlineFollowsThePeaksOfTheUsedPart)
{
    // Stem 0 is a 440 Hz sine of amplitude 0.5; segment 4 is 10 samples, segment 5 is 100 (only its first
    // 64 are sampled), segment 6 lies past the stem's end.
    model.addSegment (0, 1000, 1010);
    model.addSegment (0, 2000, 2100);
    model.addSegment (0, 500000, 600000);
    struct Case
    {
        int segment;
        float trimStart, trimEnd;
        float width; // -1: no outline
    };
    const Case cases[] = { { 0, 0, 1, 63 }, { 0, 0.5f, 0.6f, 63 }, { 4, 0, 1, 9 }, { 5, 0, 1, 63 },
                           { 6, 0, 1, -1 }, { 9, 0, 1, -1 },        { 4, 1, 1, -1 } };
    for (const auto& c : cases)
    {
        SequencerSlotComponent t { nullptr };
        auto s = test::placedSlot (0, 4, 0, c.segment);
        s.trimStart = c.trimStart;
        s.trimEnd = c.trimEnd;
        t.setSlot (s, &model, juce::Colours::red);
        const auto& outline = t.getOutline();
        if (c.width < 0)
        {
            EXPECT_TRUE (outline.isEmpty()) << c.segment;
            continue;
        }
        const auto bounds = outline.getBounds();
        EXPECT_FLOAT_EQ (bounds.getX(), 0.0f) << c.segment;
        EXPECT_FLOAT_EQ (bounds.getWidth(), c.width) << c.segment;
        EXPECT_NEAR (bounds.getCentreY(), 10.0f, 1.0e-4f);
        if (c.segment == 0)
        {
            EXPECT_NEAR (bounds.getHeight(), 10.0f, 0.2f); // peaks of 0.5 above and below
        }
    }
    SequencerSlotComponent unmodelled { nullptr };
    unmodelled.setSlot (test::placedSlot (0, 4), nullptr, juce::Colours::red);
    EXPECT_TRUE (unmodelled.getOutline().isEmpty());
}

TEST_F (SlotTiles, ScreenshotOfTilesWithBadgesTrimsAndAPlayingTile)
{
    auto trimmed = test::placedSlot (0, 4, 0, 0);
    trimmed.trimStart = 0.25f;
    trimmed.trimEnd = 0.75f;
    auto badged = test::placedSlot (4, 4, 1, 1);
    badged.reverse = true;
    badged.pitch = -3.0f;
    badged.stretch = 0.5f;
    setSlots ({ trimmed, badged, test::placedSlot (8, 4, 2, 2) });
    lane->setSlotHighlight (2, 0.5f);

    const auto shot = lane->createComponentSnapshot (lane->getLocalBounds());
    const auto first = tile (0).getBounds();
    // The trimmed-off quarters are darker than the used middle, at the same height.
    const int y = first.getY() + 2;
    EXPECT_LT (shot.getPixelAt (first.getX() + first.getWidth() / 8, y).getBrightness(),
               shot.getPixelAt (first.getCentreX(), y).getBrightness());
    // The playing tile: its left half under a cyan veil, outlined in cyan.
    const auto third = tile (2).getBounds();
    const auto edge = shot.getPixelAt (third.getX() + 1, third.getCentreY());
    EXPECT_GT (edge.getGreen(), 200);
    EXPECT_GT (edge.getBlue(), 200);
    EXPECT_LT (edge.getRed(), 80);
    EXPECT_TRUE (test::saveSnapshot (*lane, test::makeTempFolder ("shots").getChildFile ("smode_slot_tiles.png")));
}

/** A tile over the real MIDI mapping service, its audio pulled by hand at 44.1 kHz. */
class SlotAudition : public SlotTiles
{
protected:
    void SetUp() override
    {
        laneRegistry = &registry;
        SlotTiles::SetUp();
        midi_ = test::startMidiService (registry, bus);
    }

    void TearDown() override
    {
        ServiceLocator::shutdown();
        registry.shutdownAll();
    }

    std::vector<VoiceEngine::Voice> voices() { return test::renderVoices (*midi_); }

    EventBus bus;
    ServiceRegistry registry;
    MidiMappingService* midi_ = nullptr;
};

TEST_F (SlotAudition, ADoubleClickPlaysTheUsedPartAtTheSlotsSpeed)
{
    struct Case
    {
        const char* name;
        float trimStart, trimEnd, speed, velocity;
        bool reverse;
        int length, source100; // output sample 100 = this source sample (stem 0) times the velocity
    };
    const Case cases[] = {
        { "whole segment", 0, 1, 1, 1, false, 22050, 100 },
        { "speed 2 in half the length", 0, 1, 2, 1, false, 11025, 200 },
        { "speed 0.5 in twice the length", 0, 1, 0.5f, 1, false, 44100, 50 },
        { "trimmed to the middle half", 0.25f, 0.75f, 1, 1, false, 11025, 5612 },
        { "reversed", 0, 1, 1, 1, true, 22050, 22049 - 100 },
        { "at half velocity", 0, 1, 1, 0.5f, false, 22050, 100 },
    };
    const float* stem = model.stems[0].audio->getReadPointer (0);
    for (const auto& c : cases)
    {
        auto s = test::placedSlot (0, 4);
        s.trimStart = c.trimStart;
        s.trimEnd = c.trimEnd;
        s.stretch = c.speed;
        s.velocity = c.velocity;
        s.reverse = c.reverse;
        s.pitch = 5.0f; // not applied to the audition
        setSlots ({ s });
        auto& t = tile (0);
        t.mouseDoubleClick (test::makeMouseEvent (t, { 20, 20 }, { 20, 20 }));
        EXPECT_TRUE (t.isPlaying()) << c.name;
        const auto heard = voices();
        ASSERT_EQ (heard.size(), 1u) << c.name;
        EXPECT_EQ (heard[0].buffer->getNumSamples(), c.length) << c.name;
        EXPECT_EQ (heard[0].buffer->getNumChannels(), 2);
        EXPECT_DOUBLE_EQ (heard[0].rate, 22050.0 / 44100.0) << c.name;
        EXPECT_FLOAT_EQ (heard[0].gain, 1.0f);
        EXPECT_FALSE (heard[0].looping);
        EXPECT_NE (stem[c.source100], 0.0f);
        EXPECT_FLOAT_EQ (heard[0].buffer->getSample (0, 100), stem[c.source100] * c.velocity) << c.name;
    }
}

// At the stretch gesture's lowest speed a 30 s segment would last two hours: the audition plays a one-shot's
// minute of it, from its start at the slot's speed, and holds no more than that minute.
TEST_F (SlotAudition, ASlowAuditionStopsAtAOneShotsLength)
{
    constexpr double rate = 22050.0;
    const auto seconds = 30.0;
    model.setStemAudio (0, std::make_shared<const juce::AudioBuffer<float>> (test::makeSine (5.0, rate, seconds, 2, 0.5f)));
    const auto segment = model.addSegment (0, 0, (juce::int64) (seconds * rate));
    ASSERT_GE (segment, 0);
    auto s = test::placedSlot (0, 4, 0, segment);
    s.stretch = 1.0f / (float) SequencerLaneState::maxCells;
    setSlots ({ s });
    auto& t = tile (0);

    {
        const test::PeakMemoryGrowth peak;
        const test::ScopedMemoryLimit limit (512u << 20);
        t.mouseDoubleClick (test::makeMouseEvent (t, { 20, 20 }, { 20, 20 }));
        EXPECT_LT (peak.bytes(), (size_t) (64u << 20) * test::residentMemoryScale);
    }
    EXPECT_TRUE (t.isPlaying());
    const auto heard = voices();
    ASSERT_EQ (heard.size(), 1u);
    const auto minute = (int) (DecodeBudget::oneShot().maxSeconds * rate);
    EXPECT_EQ (heard[0].buffer->getNumSamples(), minute);
    // Output sample k is source sample k * speed: a minute plays the first 60 / 256 s of the segment.
    const auto* stem = model.stems[0].audio->getReadPointer (0);
    for (const int k : { 0, 25600, minute / 2, minute - 256 })
        EXPECT_NEAR (heard[0].buffer->getSample (0, k), stem[(int) ((double) k * s.stretch)], 1.0e-3f) << k;
}

TEST_F (SlotAudition, TheAuditionEndsItsMarkAndIsSilentWithoutSomethingToPlay)
{
    model.addSegment (0, 100, 320); // 10 ms at 22050 Hz
    const std::vector<LaneSlot> slots { test::placedSlot (0, 4, 0, 4), test::placedSlot (4, 4, 0, 9), test::placedSlot (8, 4, 7, 0),
                                        test::placedSlot (12, 4, 0, 0) };
    setSlots (slots);

    // A missing segment or stem plays nothing and leaves what plays alone.
    tile (3).audition();
    ASSERT_EQ (voices().size(), 1u);
    tile (1).audition();
    tile (2).audition();
    EXPECT_EQ (voices().size(), 1u);
    EXPECT_FALSE (tile (1).isPlaying());
    EXPECT_FALSE (tile (2).isPlaying());

    // The mark ends after the played length.
    auto& t = tile (0);
    t.audition();
    ASSERT_TRUE (t.isPlaying());
    EXPECT_TRUE (test::pumpUntil ([&t] { return ! t.isPlaying(); }, 2000));
    EXPECT_FLOAT_EQ (t.getProgress(), 0.0f);

    // A tile deleted before its mark ends is skipped; without the service the audition is silent.
    tile (0).audition();
    lane->shuffle();
    test::pumpMessages (50);
    SequencerSlotComponent unregistered { nullptr };
    unregistered.setSlot (slots[0], &model, juce::Colours::red);
    unregistered.audition();
    EXPECT_FALSE (unregistered.isPlaying());
}

TEST_F (SlotTiles, ATileDeletedWhileItsMenuIsOpenIgnoresTheAnswer)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    lane->addToDesktop (0);
    lane->setVisible (true);
    setSlots ({ test::placedSlot (4, 4), test::placedSlot (12, 4, 1) });
    auto& t = tile (0);
    t.mouseDown (test::makeMouseEvent (t, { 20, 20 }, { 20, 20 }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (t.getDragMode(), Mode::none);
    lane->shuffle(); // the tiles are rebuilt: the asking tile is gone
    ASSERT_TRUE (test::pumpUntil ([] { return juce::PopupMenu::dismissAllActiveMenus(); }, 2000));
    test::pumpMessages (50);
    EXPECT_EQ (lane->getState().slots.size(), 4u);
    lane->removeFromDesktop();
}

/** The page around the lane: tile edits restart a playing lane and are in the page's undo snapshots. */
using SlotTilesOnThePage = test::SModeLanePageFixture;

TEST_F (SlotTilesOnThePage, AStretchRestartsThePlayingLaneAndSurvivesUndoAndRedo)
{
    auto* lane = page->getLane (0);
    SequencerLaneState state;
    state.slots = { test::placedSlot (0, 4), test::placedSlot (8, 4, 1) };
    lane->fromVar (state.toVar());
    lane->getPlayButton().triggerClick();
    test::pumpMessages (2);
    const double cell = cellSamples();
    auto heard = voices();
    ASSERT_EQ (heard.size(), 1u);
    EXPECT_EQ (heard[0].buffer->getNumSamples(), (int) (4 * cell));

    // The right edge's lower half, two cells to the left: the lane plays again from its first slot, now
    // two cells long at speed 2.
    auto* tile = lane->tileForSlot (0);
    ASSERT_NE (tile, nullptr);
    const float width = (float) lane->getSlotArea().getWidth() / 16.0f;
    dragBy (*tile, { tile->getWidth() - 2, tile->getHeight() - 4 }, { -juce::roundToInt (2 * width), 0 });
    heard = voices();
    ASSERT_EQ (heard.size(), 1u);
    EXPECT_EQ (heard[0].buffer->getNumSamples(), (int) (2 * cell));
    EXPECT_EQ (page->getPlayingLane(), 0);
    page->stopAllSequencerPlayback();

    // The next labelled step's snapshot holds the stretched slot, speed included.
    lane->toggleMute();
    page->performUndo();
    lane = page->getLane (0);
    ASSERT_EQ (lane->getState().slots.size(), 2u);
    EXPECT_FALSE (lane->getState().muted);
    EXPECT_EQ (lane->getState().slots[0].cellSpan, 2);
    EXPECT_FLOAT_EQ (lane->getState().slots[0].stretch, 2.0f);
    ASSERT_NE (lane->tileForSlot (0), nullptr);
    EXPECT_FLOAT_EQ (lane->tileForSlot (0)->getRecord().stretch, 2.0f);
    page->performRedo();
    EXPECT_TRUE (page->getLane (0)->getState().muted);
    EXPECT_FLOAT_EQ (page->getLane (0)->getState().slots[0].stretch, 2.0f);
}

} // namespace
} // namespace tx5
