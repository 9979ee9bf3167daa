/*
 * Drives a sequencer lane through its menus, buttons, direct calls and synthetic mouse input, then
 * reads the outcome from the lane's state, the model's undo history and the change counter. Steps
 * inside a test build on each other, because slots, menu choices and undo steps carry over; the
 * counter goes back to 0 where an earlier step may have raised it. Layout, painting and pointer
 * tests compare bounds or pixels worked out from the cell grid, where a bar of beats has 4 cells
 * and 4 bars have 16. The last test needs no lane and checks a static name lookup.
 */
#include "SModePageTestSupport.h"

#include "pages/smode/SequencerLaneComponent.h"
#include "sequencer/MidiDragArea.h"
#include "support/LayoutChecks.h"
#include "support/SyntheticMouse.h"

#include <limits>

namespace tx5
{
namespace
{

/** A lane over four stems, each cut into four loud one-second segments (stem s: segments of stem s only). */
class SequencerLaneComponentTest : public test::LaneFixture
{
protected:
    // An empty history gives an empty string, so a missing undo step shows up as a failed
    // comparison instead of a null dereference.
    juce::String newestUndo() const { return model.getNewestUndo() != nullptr ? model.getNewestUndo()->label : juce::String(); }

    // Pairs of first cell and span, in the order the slots are stored and not sorted by cell: a
    // copy appended at cell 119 comes after a slot at 120.
    std::vector<std::pair<int, int>> cells() const
    {
        std::vector<std::pair<int, int>> c;
        for (const auto& s : lane->getState().slots)
            c.push_back ({ s.gridCell, s.cellSpan });
        return c;
    }
};

// The same 16 cells are filled in two ways: subdivision 1 gives one slot per bar, 4 cells wide,
// and subdivision 3 gives one slot per beat, 1 cell wide.
TEST_F (SequencerLaneComponentTest, ShufflePlacesTheSubdivisionOnTheCellsAndReports)
{
    struct Case
    {
        int subdivisionId;
        std::vector<std::pair<int, int>> expected;
    };
    std::vector<std::pair<int, int>> beats;
    for (int i = 0; i < 16; ++i)
        beats.push_back ({ i, 1 });
    const Case cases[] = { { 1, { { 0, 4 }, { 4, 4 }, { 8, 4 }, { 12, 4 } } }, { 3, beats } };
    for (const auto& c : cases)
    {
        // The synchronous notification makes the lane take the new subdivision before shuffle()
        // runs. The counter is reset after it, so the one change expected below is the shuffle's
        // own.
        lane->getSubdivisionBox().setSelectedId (c.subdivisionId, juce::sendNotificationSync);
        changes = 0;
        lane->shuffle();
        EXPECT_EQ (cells(), c.expected) << c.subdivisionId;
        EXPECT_EQ (newestUndo(), "Lane shuffle");
        EXPECT_EQ (changes, 1);
        for (const auto& s : lane->getState().slots)
            EXPECT_FALSE (s.empty);
    }
}

TEST_F (SequencerLaneComponentTest, StemTogglesDecideWhichStemsShuffleDraws)
{
    // A press on toggle 1 and toggle 3 switches those stems off; hovering reports the toggle under the mouse.
    int hovered = -2;
    // The start value -2 is neither a stem nor the "no stem" value -1, so a callback that is not
    // called cannot pass.
    lane->onStemHover = [&hovered] (int s) { hovered = s; };
    for (int stem : { 1, 3 })
    {
        // Toggles are 17 px apart, starting at x = 8, and the 7 aims inside one: stem 1 is hit at
        // x = 32, stem 3 at x = 66.
        const juce::Point<int> at (8 + 17 * stem + 7, 15);
        lane->mouseMove (test::makeMouseEvent (*lane, at, at));
        EXPECT_EQ (hovered, stem);
        lane->mouseDown (test::makeMouseEvent (*lane, at, at));
    }
    EXPECT_TRUE (lane->isStemEnabled (0));
    EXPECT_FALSE (lane->isStemEnabled (1));
    // Several rounds, because a single shuffle of a few slots could miss stems 1 and 3 by luck
    // even if they were still on.
    for (int i = 0; i < 5; ++i)
    {
        lane->shuffle();
        for (const auto& s : lane->getState().slots)
            EXPECT_TRUE (s.stemIndex == 0 || s.stemIndex == 2) << s.stemIndex;
    }
    // Switching the stems back on by call must undo what the presses did. Since the fixture gives
    // each stem loud segments, a stem absent from the collected set can only have been left out by
    // its toggle.
    lane->setStemEnabled (1, true);
    lane->setStemEnabled (3, true);
    std::set<int> stems;
    for (const auto& ref : lane->collectSegments())
        stems.insert (ref.stemIndex);
    EXPECT_EQ (stems, (std::set<int> { 0, 1, 2, 3 }));
    lane->onStemHover (-1);
}

TEST_F (SequencerLaneComponentTest, WithoutStemsTheStripIsEmptyAndHoverFindsNothing)
{
    SequencerLaneComponent bare (nullptr, 2, nullptr);
    bare.setStems (0, {});
    bare.setSize (900, 80);
    // Any value but -1 would do: the expectation shows that the move really reported "no stem"
    // rather than nothing.
    int hovered = 7;
    bare.onStemHover = [&hovered] (int s) { hovered = s; };
    bare.mouseMove (test::makeMouseEvent (bare, { 10, 10 }, { 10, 10 }));
    EXPECT_EQ (hovered, -1);
    // With no toggles the strip takes up no width, so the play button moves left to x = 12.
    EXPECT_EQ (bare.getPlayButton().getX(), 4 + 8);
    bare.shuffle(); // no model: empty slots, no crash
    for (const auto& s : bare.getState().slots)
        EXPECT_TRUE (s.empty);
}

TEST_F (SequencerLaneComponentTest, SliceFillsTwoBarsWithoutGapsForAnySeed)
{
    // Entry 1 is 2 bars, hence 8 cells. The shuffle that follows supplies the filled slots that
    // slice() cuts up.
    lane->getBarsBox().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (newestUndo(), "Lane bars");
    lane->shuffle();
    for (std::uint32_t seed = 1; seed <= 40; ++seed)
    {
        lane->slice (seed);
        // Running end of the slots so far. A slot at cell 0 with span 3 makes it 3, and the next
        // slot must start there; a gap or an overlap breaks the equality, and the sum must close
        // at 8.
        int next = 0;
        for (const auto& s : lane->getState().slots)
        {
            EXPECT_EQ (s.gridCell, next) << seed;
            EXPECT_FALSE (s.empty);
            next += s.cellSpan;
        }
        EXPECT_EQ (next, 8) << seed;
        const auto last = lane->getState().slots.back();
        EXPECT_NE (8 - last.gridCell - last.cellSpan, 1);
    }
    EXPECT_EQ (newestUndo(), "Lane slice");

    // Only empty slots: a snapshot, nothing changed.
    auto state = lane->getState();
    for (auto& s : state.slots)
        s.empty = true;
    lane->fromVar (state.toVar());
    // Taken after loading, not from the local state, so anything fromVar() itself adjusts is not
    // mistaken for a change made by slice().
    const auto before = lane->toVar();
    const int undos = model.getUndoCount();
    lane->slice (3);
    EXPECT_EQ (model.getUndoCount(), undos + 1);
    // Compared as text because two juce::var objects are equal only when they hold the same
    // object, not when their contents match.
    EXPECT_EQ (juce::JSON::toString (lane->toVar()), juce::JSON::toString (before));
}

// The lane starts without slots and with an empty history, so the count of 0 proves that the early
// calls return before they push a snapshot.
TEST_F (SequencerLaneComponentTest, ActionsOnAnEmptyLaneAndClear)
{
    // Mutate and slice on a lane without slots push nothing.
    lane->mutate();
    lane->slice (1);
    EXPECT_EQ (model.getUndoCount(), 0);

    lane->actionMenuChosen (2);
    EXPECT_EQ (lane->getActionButton().getButtonText(), "MUTATE");
    EXPECT_EQ (lane->getActionButton().findColour (juce::TextButton::buttonColourId), juce::Colour (0xff5a3d6a));
    // A popup menu returns 0 when it is closed without a choice, so the mode picked before has to
    // stay.
    lane->actionMenuChosen (0); // dismissed
    EXPECT_EQ (lane->getActionMode(), SequencerLaneComponent::LaneAction::mutate);

    lane->shuffle();
    // Runs whichever mode is selected, here mutate, which does push a step now that the shuffle
    // has put slots on the lane.
    lane->runAction(); // mutate at 0.2
    EXPECT_EQ (newestUndo(), "Lane mutate");
    changes = 0;
    lane->getClearButton().triggerClick();
    // triggerClick() only posts the click, so the slots are still there until the message loop has
    // run.
    test::pumpMessages (3);
    EXPECT_TRUE (lane->getState().slots.empty());
    EXPECT_EQ (newestUndo(), "Lane clear");
    // Clearing is recorded for undo but does not call the change callback, unlike shuffle, which
    // reports once.
    EXPECT_EQ (changes, 0);
}

// The button has two pairs of colours: one set by toggling, the other by loading a state. The same
// muted flag therefore shows differently depending on how it was reached, and both pairs are
// pinned here.
TEST_F (SequencerLaneComponentTest, MuteColoursAndTheRestoredColours)
{
    auto colour = [this] { return lane->getMuteButton().findColour (juce::TextButton::buttonColourId); };
    lane->toggleMute();
    EXPECT_TRUE (lane->getState().muted);
    EXPECT_EQ (colour(), juce::Colour (0xffcc4444));
    EXPECT_EQ (newestUndo(), "Lane mute");
    EXPECT_EQ (changes, 1);
    lane->toggleMute();
    EXPECT_EQ (colour(), juce::Colour (0xff3d3d3d));

    auto state = lane->getState();
    state.muted = true;
    lane->fromVar (state.toVar());
    EXPECT_EQ (colour(), juce::Colour (0xff8b0000));
    state.muted = false;
    lane->fromVar (state.toVar());
    EXPECT_EQ (colour(), juce::Colour (0xff2d3d2d));
}

TEST_F (SequencerLaneComponentTest, MenusPushOnlyOnAChangeAndFromVarSelectsWhatMatches)
{
    lane->getBarsBox().setSelectedId (2, juce::sendNotificationSync); // already 4 bars
    // Pattern ids are the type plus one, as ids 1 and 7 below show with types 0 and 6. Id 5 is
    // type 4, which the lane already has, so no undo step appears.
    lane->getPatternBox().setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ (model.getUndoCount(), 0);
    lane->getSubdivisionBox().setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ (lane->getState().slotsPerBar, 16);
    EXPECT_EQ (newestUndo(), "Lane subdivision");
    lane->getPatternBox().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (lane->getState().patternType, 0);
    EXPECT_EQ (newestUndo(), "Lane pattern");

    // 5 bars matches no entry: the bars menu keeps "4 bars" and the lane has 20 cells.
    auto state = lane->getState();
    state.numBars = 5;
    state.patternType = 6;
    changes = 0;
    lane->fromVar (state.toVar());
    EXPECT_EQ (lane->getBarsBox().getText(), "4 bars");
    EXPECT_EQ (lane->getPatternBox().getSelectedId(), 7);
    EXPECT_EQ (lane->getState().numCells(), 20);
    EXPECT_EQ (changes, 1);
    // A value that is no object is ignored: the 5 bars loaded just before remain.
    lane->fromVar (juce::var ("not an object"));
    EXPECT_EQ (lane->getState().numBars, 5);
}

// A stored slot naming a negative stem is painted like a tile without a stem, pixel for pixel (a negative
// index once read before the colour table); a stem in range keeps its colour.
TEST_F (SequencerLaneComponentTest, ATileOfANegativeStemIsPaintedTheGreyOfATileWithoutAStem)
{
    // Loads a lane with a single 4-cell slot and returns its tile. The lane owns the tile, so the
    // reference is used only until the next call loads another state.
    const auto laneWithOneSlotOf = [this] (int stem) -> SequencerSlotComponent&
    {
        SequencerLaneState state;
        LaneSlot slot;
        slot.empty = false;
        slot.stemIndex = stem;
        slot.cellSpan = 4;
        state.slots.push_back (slot);
        lane->fromVar (state.toVar());
        EXPECT_EQ (lane->getNumSlotComponents(), 1);
        return *lane->getSlotComponent (0);
    };
    // The smallest int is included because negating it or subtracting from it overflows, which a
    // check written with arithmetic would get wrong.
    for (const int stem : { -1, -3, std::numeric_limits<int>::min() })
    {
        SCOPED_TRACE (stem);
        auto& tile = laneWithOneSlotOf (stem);
        SequencerSlotComponent withoutStem (nullptr);
        withoutStem.setSize (tile.getWidth(), tile.getHeight());
        // Same size, record and model as the lane's tile; only the grey is passed in by hand. Any
        // differing pixel therefore comes from the colour the lane chose for the stem.
        withoutStem.setSlot (tile.getRecord(), &model, juce::Colour (0xff808080));
        const auto expected = withoutStem.createComponentSnapshot (withoutStem.getLocalBounds(), false, 1.0f);
        const auto shown = tile.createComponentSnapshot (tile.getLocalBounds(), false, 1.0f);
        // Must hold before the loop, which reads both images with the coordinates of the first.
        ASSERT_EQ (shown.getBounds(), expected.getBounds());
        int differing = 0;
        for (int y = 0; y < shown.getHeight(); ++y)
            for (int x = 0; x < shown.getWidth(); ++x)
                differing += shown.getPixelAt (x, y) != expected.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0);
    }
    EXPECT_EQ (laneWithOneSlotOf (2).getColour(), SModePage::stemColour (2));
}

TEST_F (SequencerLaneComponentTest, SlotEditsKeepSlotsApartAndPlaceTiles)
{
    lane->shuffle(); // cells 0, 4, 8, 12, span 4
    changes = 0;
    lane->moveSlot (0, 4); // onto slot 1
    EXPECT_EQ (lane->getState().slots[0].gridCell, 0);
    EXPECT_EQ (changes, 0);
    auto emptied = lane->getState().slots[1];
    emptied.empty = true;
    lane->setSlot (1, emptied); // removed: slots 2 and 3 move down
    ASSERT_EQ (lane->getState().slots.size(), 3u);
    // Possible only because the slot at cell 4 is gone: span 4 from cell 3 ends at 7, before the
    // next slot at 8.
    lane->moveSlot (0, 3);
    EXPECT_EQ (lane->getState().slots[0].gridCell, 3);
    EXPECT_GT (changes, 0);

    // The span is the given 4 cells divided by the speed: 4 / 2.0 = 2, so the slot now covers
    // cells 3 and 4.
    lane->setSlotSpeed (0, 2.0f, 4);
    EXPECT_EQ (lane->getState().slots[0].cellSpan, 2);
    EXPECT_FLOAT_EQ (lane->getState().slots[0].stretch, 2.0f);
    // 4 / 0.5 would be 8 cells, reaching cell 20 of 16, so only the 4 cells left after cell 12 are
    // used.
    lane->setSlotSpeed (2, 0.5f, 4); // at cell 12: held to the lane's end
    EXPECT_EQ (lane->getState().slots[2].cellSpan, 4);

    auto copy = lane->getState().slots[0];
    copy.gridCell = 8; // held by a slot
    lane->copySlot (copy);
    EXPECT_EQ (lane->getState().slots.size(), 3u);
    // Cells 5 and 6 are free: slot 0 ends before 5 and the next slot starts at 8. The copy is
    // added, whereas the one aimed at cell 8 was refused without a change.
    copy.gridCell = 5;
    copy.cellSpan = 2;
    lane->copySlot (copy);
    EXPECT_EQ (lane->getState().slots.size(), 4u);

    const auto area = lane->getSlotArea();
    const auto tile = lane->slotBounds (lane->getState().slots[0]);
    EXPECT_EQ (tile.getX(), area.getX() + (int) (3 * area.getWidth() / 16.0));
    EXPECT_EQ (tile.getWidth(), (int) (2 * area.getWidth() / 16.0));
}

// Through the window, as a user presses: at 16 bars of sixteenths a cell is 3 to 4 px, narrower than a beat
// tile's minimum width. A press, then a drag of six cells, moves the slot under the pointer and nothing else.
TEST_F (SequencerLaneComponentTest, APressOnSixteenthCellsActsOnTheSlotUnderThePointer)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    lane->addToDesktop (0);
    lane->setVisible (true);
    auto* peer = lane->getPeer();
    ASSERT_NE (peer, nullptr);

    // A one-cell slot with empty cells after it; a slot with a copy placed on the cell before it, whose tile
    // comes later and so lies above.
    const auto setUp = [this]
    {
        SequencerLaneState state;
        state.numBars = 16;
        state.slotsPerBar = 16;
        state.cellsPerBeat = 4;
        state.slots = { test::placedSlot (100, 1, 0, 0), test::placedSlot (120, 1, 1, 0) };
        lane->fromVar (state.toVar());
        auto copy = state.slots[1];
        copy.gridCell = 119;
        lane->copySlot (copy);
    };
    const struct
    {
        // The moved slot is an index in stored order: 0 is the slot at 100, 1 the one at 120, and
        // 2 the copy at 119, appended last.
        const char* name;
        int cell;
        int movedSlot; // -1: none
    } cases[] = { { "the empty cell after a one-cell tile", 101, -1 },
                  { "the one-cell tile", 100, 0 },
                  { "a slot with a copy on the cell before it", 120, 1 },
                  { "the copy", 119, 2 } };
    auto time = juce::Time::currentTimeMillis();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Rebuilt for each case, since the drag of the case before may have moved a slot.
        setUp();
        ASSERT_EQ (cells(), (std::vector<std::pair<int, int>> { { 100, 1 }, { 120, 1 }, { 119, 1 } }));
        const auto area = lane->getSlotArea();
        const double perCell = area.getWidth() / 256.0;
        // Guards the setup: with cells of 6 px or more, the minimum tile width would never reach
        // into a neighbouring cell and the cases would prove nothing.
        ASSERT_LT (perCell, 6.0);
        // The lane is itself the desktop window, so its own coordinates go to the peer
        // unconverted.
        const auto at = [&] (double cell) { return juce::Point<float> ((float) (area.getX() + cell * perCell), (float) area.getCentreY()); };
        const auto send = [&] (juce::Point<float> p, juce::ModifierKeys mods)
        {
            time += 1000; // no two presses make a double click
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods, juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation, time);
        };
        // A quarter into the cell: inside it whichever way a pixel is rounded.
        const auto press = at (c.cell + 0.25);
        // Hover, press, drag, release: JUCE works out which is which from the change in button
        // state between calls, so the order and the final call without a button matter.
        send (press, {});
        send (press, juce::ModifierKeys::leftButtonModifier);
        send (at (c.cell + 6.25), juce::ModifierKeys::leftButtonModifier);
        send (at (c.cell + 6.25), {});

        std::vector<std::pair<int, int>> expected { { 100, 1 }, { 120, 1 }, { 119, 1 } };
        // The drag runs from 0.25 to 6.25 into the cells, exactly six: 100 becomes 106, 120
        // becomes 126 and 119 becomes 125, all clear of the other slots.
        if (c.movedSlot >= 0)
            expected[(size_t) c.movedSlot].first += 6;
        EXPECT_EQ (cells(), expected);
    }

    // Every tile spans its own cells, edge to edge; beat cells keep the minimum width.
    setUp();
    for (const auto& slot : lane->getState().slots)
    {
        const auto tile = lane->slotBounds (slot);
        // Both edges are rounded from the cell number, not from a rounded width, so neighbours
        // meet without a gap. In an area 900 px wide, cell 100 runs from 351 to 355 and cell 119
        // from 418 to 421.
        const auto edge = [this] (int cell) { return lane->getSlotArea().getX() + (int) (cell * lane->getSlotArea().getWidth() / 256.0); };
        EXPECT_EQ (tile.getX(), edge (slot.gridCell));
        EXPECT_EQ (tile.getRight(), edge (slot.gridCell + slot.cellSpan));
    }
    // 16 bars of beats are 64 cells, so at most 300 / 64, about 4.7 px, per cell: the tile is
    // widened to the 6 px minimum.
    lane->setSize (300, 80);
    SequencerLaneState beats;
    beats.numBars = 16;
    beats.slotsPerBar = 4;
    beats.slots = { test::placedSlot (10, 1) };
    lane->fromVar (beats.toVar());
    EXPECT_EQ (lane->slotBounds (lane->getState().slots[0]).getWidth(), 6) << "a beat of 16 bars is under 6 px here";
}

TEST_F (SequencerLaneComponentTest, EveryMenuChoiceAndTheDragTextShowWholeInTheHeader)
{
    const test::ProgramLookAndFeel lookAndFeel;
    for (const int width : { 1076, 776 }) // lanes of the default page and of the plug-in editor's smallest
    {
        lane->setSize (width, 80);
        std::vector<const juce::Component*> header;
        // Children starting at y = 26 or lower, such as the tiles, are left out; the rest must lie
        // inside the lane without touching each other.
        for (auto* child : lane->getChildren())
            if (child->isVisible() && child->getY() < 26)
                header.push_back (child);
        test::expectInside (*lane, lane->getLocalBounds(), header);
        test::expectApart (*lane, header);
        for (auto* box : { &lane->getPatternBox(), &lane->getBarsBox(), &lane->getSubdivisionBox() })
            for (int i = 0; i < box->getNumItems(); ++i)
            {
                // Selected without a notification, so only the shown text changes and the lane
                // keeps its state while the entries are tried.
                box->setSelectedItemIndex (i, juce::dontSendNotification);
                test::expectTextsFit ({ box });
            }
        auto& drag = lane->getDragArea();
        test::expectWholeText (detail::dragAreaText ("Drag all waves", detail::dragAreaInnerBounds (drag.getLocalBounds().toFloat())),
                               "Drag all waves");
    }
}

TEST (SequencerLaneLetters, StemNamesGiveTheirLetter)
{
    // Case does not matter and the stem word may stand anywhere in the name, as in "Lead Vocals".
    // "other" shares M with "Melody", "piano" gives its own first letter, and an empty name gives
    // an empty string.
    const std::pair<const char*, const char*> cases[] = { { "Lead Vocals", "V" }, { "BASS", "B" }, { "drums", "D" },
                                                          { "Melody", "M" }, { "other", "M" }, { "piano", "P" },
                                                          { "", "" } };
    for (const auto& [name, letter] : cases)
        EXPECT_EQ (SequencerLaneComponent::stemLetter (name), letter) << name;
}

} // namespace
} // namespace tx5
