/*
 * Checks that page actions are recorded in the model's undo history and that undo and redo bring
 * back both the data and the controls showing it. A test usually calls loadQuiet() to start from
 * loaded stems and an empty history, acts on the page, then steps back and forth while comparing
 * model, buttons, tooltips, status text and lane JSON. Direct calls and synchronous combo box
 * changes take effect at once, while triggered button clicks need the message loop pumped first.
 * The fixture also collects the undo and redo events published on the bus.
 */
#include "SModePageTestSupport.h"

#include <functional>

namespace tx5
{
namespace
{

// Adds a recorder of undo and redo events to the page fixture, with short names for the texts the
// tests compare.
class SModePageUndo : public test::SModePageFixture
{
protected:
    void SetUp() override
    {
        SModePageFixture::SetUp();
        // The callback keeps topic as a bare pointer; that holds because both topics are string
        // literals, which outlive the subscriptions.
        for (const char* topic : { "smode.undo.applied", "smode.redo.applied" })
            subscriptions_.push_back ({ topic, bus.subscribe (topic, [this, topic] (const juce::var& payload)
                                                              { events.push_back (juce::String (topic) + ":" + payload.toString()); }) });
    }

    void TearDown() override
    {
        // Unsubscribed before the base TearDown, which still pumps messages: the callbacks write
        // to events, a member destroyed before the bus of the base class.
        for (const auto& [topic, id] : subscriptions_)
            bus.unsubscribe (topic, id);
        SModePageFixture::TearDown();
    }

    /** Stems loaded and the tempo detected, then an empty history. */
    void loadQuiet()
    {
        loadStems();
        // Cleared only after the tempo has arrived, so nothing recorded during loading counts in a
        // test's undo counts.
        model().clearHistory();
        events.clear();
    }

    SModeSegmentModel& model() { return service.model; }
    juce::String undoTip() { return page->getUndoButton().getTooltip(); }
    juce::String redoTip() { return page->getRedoButton().getTooltip(); }
    juce::String status() { return page->getStatusLabel().getText(); }

    /** Two segments a stem, so shuffled lanes get slots. */
    void addSegments()
    {
        for (int s = 0; s < 4; ++s)
        {
            // Added straight to the model, which records no undo step.
            model().addSegment (s, 0, 5000);
            model().addSegment (s, 5000, 10000);
        }
    }

    // The lane's saved form on one line, so a single string comparison covers all that toVar
    // writes.
    juce::String laneJson (int index) { return juce::JSON::toString (page->getLane (index)->toVar(), true); }

    std::vector<juce::String> laneJsons()
    {
        std::vector<juce::String> all;
        for (int i = 0; i < page->getNumLanes(); ++i)
            all.push_back (laneJson (i));
        return all;
    }

    // Entries read "topic:payload" in order of arrival; the payload is the label of the step.
    std::vector<juce::String> events;

private:
    std::vector<std::pair<std::string, std::uint64_t>> subscriptions_;
};

TEST_F (SModePageUndo, WithoutAServiceTheButtonsAreOffAndDoNothing)
{
    EXPECT_FALSE (page->getUndoButton().isEnabled());
    EXPECT_FALSE (page->getRedoButton().isEnabled());
    EXPECT_EQ (undoTip(), "Nothing to undo");
    EXPECT_EQ (redoTip(), "Nothing to redo");
    // No stems were handed to the page, so both calls must return without a message or an event.
    page->performUndo();
    page->performRedo();
    EXPECT_FALSE (page->getStatusLabel().isVisible());
    EXPECT_TRUE (events.empty());
}

TEST_F (SModePageUndo, AnAutoSegmentStepUndoesAndRedoesWithTooltipsStatusAndEvents)
{
    loadQuiet();
    EXPECT_FALSE (page->getUndoButton().isEnabled());
    page->autoSegment (4.0);
    // Kept to check that redo brings back the same number of segments, not merely some.
    const int cut = model().getNumSegments (0);
    ASSERT_GT (cut, 0);
    EXPECT_TRUE (page->getUndoButton().isEnabled());
    EXPECT_FALSE (page->getRedoButton().isEnabled());
    EXPECT_EQ (undoTip(), "Undo: Auto-segment (Ctrl+Z)");
    EXPECT_EQ (redoTip(), "Nothing to redo");

    page->getUndoButton().triggerClick();
    test::pumpMessages (10);
    EXPECT_EQ (model().getNumSegments (0), 0);
    EXPECT_EQ (status(), "Undid: Auto-segment");
    EXPECT_TRUE (page->getStatusLabel().isVisible());
    EXPECT_EQ (redoTip(), "Redo: Auto-segment (Ctrl+Y)");
    EXPECT_EQ (undoTip(), "Nothing to undo");
    EXPECT_EQ (model().getUndoCount(), 0); // the tempo re-applied records nothing

    // Called directly, so unlike the click above it needs no pumping before the checks.
    page->performRedo();
    EXPECT_EQ (model().getNumSegments (0), cut);
    EXPECT_EQ (status(), "Redid: Auto-segment");
    EXPECT_EQ (events, (std::vector<juce::String> { "smode.undo.applied:Auto-segment", "smode.redo.applied:Auto-segment" }));

    // An empty stack: no message, no event.
    page->performRedo();
    EXPECT_EQ (events.size(), 2u);
    // The status label hides by itself after a while and its text is emptied, hence the wait of up
    // to four seconds.
    ASSERT_TRUE (test::pumpUntil ([this] { return ! page->getStatusLabel().isVisible(); }, 4000));
    EXPECT_TRUE (status().isEmpty());
    waitForColours();
}

TEST_F (SModePageUndo, AnEmptyLabelReadsChange)
{
    loadQuiet();
    model().pushUndo ({});
    page->performUndo();
    // The fallback word is for the status text only; the event below still carries the empty
    // label.
    EXPECT_EQ (status(), "Undid: change");
    EXPECT_EQ (events, (std::vector<juce::String> { "smode.undo.applied:" }));
    waitForColours();
}

// Runs the actions in sequence on one page, so the order of the table matters: later rows use the
// state left by earlier ones. The table records 28 steps in all, 26 of its own and two lane
// shuffles, which stays below the limit of 50 where the count would stop growing.
TEST_F (SModePageUndo, EveryPageActionRecordsItsLabel)
{
    loadQuiet();
    model().addSegment (0, 0, 1000);
    // Some actions finish in the background with their button disabled meanwhile; the step is
    // looked for once the button is enabled again.
    const auto waitUntilEnabled = [] (juce::Button& button) { EXPECT_TRUE (test::pumpUntil ([&] { return button.isEnabled(); }, 10000)); };
    // An action and the label its undo step must carry. "BPM change" and "BPM transpose" both call
    // applyBpm: the grid lock between them makes the difference. Rows using getLane (1) have to
    // stand between "Add lane" and "Remove lane".
    const struct
    {
        const char* label;
        std::function<void()> action;
        bool shufflesEveryLane = false; // then a "Lane shuffle" step of each lane follows its own
    } cases[] = {
        { "BPM change", [this] { page->applyBpm (100.0); } },
        { "Grid lock", [this] { page->toggleGridLock(); } },
        { "BPM transpose", [this] { page->applyBpm (110.0); } },
        { "Grid division", [this] { page->setGridDivision (8); } },
        { "Auto-segment", [this] { page->autoSegment (4.0); } },
        { "Grid quick-assign", [this] { page->gridQuickAssign (0, 1.0); } },
        { "Auto-segment transient", [&] { page->autoSegmentTransient(); waitUntilEnabled (page->getAutoModeButton()); } },
        { "Quick-assign MIDI notes", [&] { page->startQuickAssign (1); waitUntilEnabled (page->getQuickAssignButton()); } },
        { "MIDI learn", [this] { page->applyMidiLearn (0, 0, 50); } },
        { "Remove stem", [this] { page->removeStemChannel (1); } },
        { "Link all stems", [this] { page->toggleLinkAll(); } },
        { "Link stem", [this] { page->toggleStemLink (2); } },
        { "Clear all segments", [this] { page->clearAllSegments(); } },
        { "Add lane", [this] { dynamic_cast<juce::Button*> (page->findControl ("+ SEQ"))->triggerClick(); } },
        { "Loop toggle", [this] { page->getLoopToggle().triggerClick(); } },
        { "Stem solo", [this] { page->getStemView (3)->getSoloButton().triggerClick(); } },
        { "Smart fill", [this] { page->getSmartFillButton().triggerClick(); }, true },
        // The lane the "+ SEQ" row added; segments again after "Clear all segments", so it gets slots.
        { "Lane shuffle", [this] { model().addSegment (0, 0, 1000); page->getLane (1)->shuffle(); } },
        { "Lane mutate", [this] { page->getLane (1)->mutate(); } },
        { "Lane slice", [this] { page->getLane (1)->slice (7); } },
        { "Lane subdivision", [this] { page->getLane (1)->getSubdivisionBox().setSelectedId (3, juce::sendNotificationSync); } },
        { "Lane bars", [this] { page->getLane (1)->getBarsBox().setSelectedId (3, juce::sendNotificationSync); } },
        { "Lane pattern", [this] { page->getLane (1)->getPatternBox().setSelectedId (1, juce::sendNotificationSync); } },
        { "Lane mute", [this] { page->getLane (1)->getMuteButton().triggerClick(); } },
        { "Lane clear", [this] { page->getLane (1)->getClearButton().triggerClick(); } },
        { "Remove lane", [this] { page->getLane (1)->getRemoveButton().triggerClick(); } },
    };
    for (const auto& c : cases)
    {
        const int before = model().getUndoCount();
        // Counted before the action runs. For "Smart fill" with two lanes this gives 1 + 2 = 3
        // steps; for the other rows it is 1, and both loops below do nothing.
        const int steps = 1 + (c.shufflesEveryLane ? page->getNumLanes() : 0);
        c.action();
        test::pumpMessages (5);
        EXPECT_EQ (model().getUndoCount(), before + steps) << c.label;
        // Takes the lane shuffles off the top, so the action's own step becomes the newest and its
        // label can be checked.
        for (int i = 1; i < steps; ++i)
            page->performUndo();
        ASSERT_NE (model().getNewestUndo(), nullptr) << c.label;
        EXPECT_EQ (model().getNewestUndo()->label, c.label);
        EXPECT_EQ (undoTip(), juce::String ("Undo: ") + c.label + " (Ctrl+Z)");
        // Puts the shuffles back, so the next row starts from the full result of this one.
        for (int i = 1; i < steps; ++i)
            page->performRedo();
    }
    waitForColours();
}

TEST_F (SModePageUndo, UndoingAddLaneRemovesItAndRedoBringsItBackWhole)
{
    loadQuiet();
    addSegments();
    ASSERT_EQ (page->getNumLanes(), 1);
    const auto first = laneJson (0);
    page->getAddLaneButton().triggerClick();
    ASSERT_TRUE (test::pumpUntil ([this] { return page->getNumLanes() == 2; }));
    // The lane as it was added, before any edit: the state that both undo and redo of "Add lane"
    // must lead to.
    const auto added = laneJson (1);
    auto* lane = page->getLane (1);
    lane->getBarsBox().setSelectedId (3, juce::sendNotificationSync);        // 8 bars
    lane->getSubdivisionBox().setSelectedId (3, juce::sendNotificationSync); // 4 a bar
    lane->shuffle();
    const auto edited = laneJson (1);
    ASSERT_NE (edited, added);
    // Add lane, bars, subdivision and shuffle, one step each.
    ASSERT_EQ (model().getUndoCount(), 4);

    // Takes back the three edits but not the lane itself.
    for (int i = 0; i < 3; ++i)
        page->performUndo();
    ASSERT_EQ (page->getNumLanes(), 2);
    EXPECT_EQ (laneJson (1), added);
    // The box must follow the restored state as well: 2 is the choice a new lane starts with.
    EXPECT_EQ (page->getLane (1)->getBarsBox().getSelectedId(), 2);
    EXPECT_EQ (undoTip(), "Undo: Add lane (Ctrl+Z)");
    page->performUndo();
    EXPECT_EQ (status(), "Undid: Add lane");
    ASSERT_EQ (page->getNumLanes(), 1);
    EXPECT_EQ (laneJson (0), first);
    EXPECT_EQ (redoTip(), "Redo: Add lane (Ctrl+Y)");

    page->performRedo();
    ASSERT_EQ (page->getNumLanes(), 2);
    // Fetched again, because the lane was removed in between and the earlier pointer may no longer
    // be valid.
    lane = page->getLane (1);
    // Redoing "Add lane" gives the unedited lane; the edits come back with their own steps.
    EXPECT_EQ (laneJson (1), added);
    EXPECT_EQ (lane->getLaneIndex(), 1);
    // A lane brought back has to be shown and laid out too, not just present in the list.
    EXPECT_TRUE (lane->isVisible());
    EXPECT_GT (lane->getHeight(), 0);
    for (int i = 0; i < 3; ++i)
        page->performRedo();
    EXPECT_EQ (laneJson (1), edited);
    EXPECT_EQ (lane->getBarsBox().getSelectedId(), 3);
    EXPECT_EQ (lane->getSubdivisionBox().getSelectedId(), 3);
    // 8 bars of 4 cells each make 32.
    EXPECT_EQ (lane->getState().numCells(), 32);
    EXPECT_EQ (laneJson (0), first);
    EXPECT_EQ (events.back(), "smode.redo.applied:Lane shuffle");
    waitForColours();
}

TEST_F (SModePageUndo, UndoingALaneRemovalPutsItBackInItsPlace)
{
    loadQuiet();
    addSegments();
    page->addLane();
    page->addLane();
    for (int i = 0; i < 3; ++i)
    {
        // Different bars and subdivisions make the three lanes distinct, so a lane put back in the
        // wrong place shows up in the comparison.
        page->getLane (i)->getBarsBox().setSelectedId (i + 1, juce::sendNotificationSync);
        page->getLane (i)->getSubdivisionBox().setSelectedId (i + 1, juce::sendNotificationSync);
        page->getLane (i)->shuffle();
    }
    const auto three = laneJsons();
    ASSERT_EQ (three.size(), 3u);
    ASSERT_NE (three[0], three[1]);
    ASSERT_NE (three[1], three[2]);

    page->removeLane (page->getLane (1));
    // The last lane moves up to index 1. Its JSON stays the same there, so the position is checked
    // separately through getLaneIndex.
    ASSERT_EQ (laneJsons(), (std::vector<juce::String> { three[0], three[2] }));
    page->performUndo();
    EXPECT_EQ (status(), "Undid: Remove lane");
    EXPECT_EQ (laneJsons(), three);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (page->getLane (i)->getLaneIndex(), i);
    // Redo has to remove the middle lane again, not whichever lane is last.
    page->performRedo();
    EXPECT_EQ (laneJsons(), (std::vector<juce::String> { three[0], three[2] }));
    EXPECT_EQ (page->getLane (1)->getLaneIndex(), 1);

    // A lane edit comes back on its own lane only.
    page->getLane (1)->clear();
    page->performUndo();
    EXPECT_EQ (laneJsons(), (std::vector<juce::String> { three[0], three[2] }));
    waitForColours();
}

// Text and colour are checked along with the flag, since undo has to refresh the button without a
// click on it.
TEST_F (SModePageUndo, UndoingTheGridLockPutsTheButtonBackWithTheRestoreColours)
{
    loadQuiet();
    page->toggleGridLock();
    ASSERT_TRUE (page->isGridLocked());
    page->performUndo();
    EXPECT_FALSE (page->isGridLocked());
    EXPECT_EQ (page->getGridLockButton().getButtonText(), "LOCK");
    EXPECT_EQ (page->getGridLockButton().findColour (juce::TextButton::buttonColourId).getARGB(), 0xff2d3d5du);
    page->performRedo();
    EXPECT_TRUE (page->isGridLocked());
    EXPECT_EQ (page->getGridLockButton().getButtonText(), "LOCKED");
    EXPECT_EQ (page->getGridLockButton().findColour (juce::TextButton::buttonColourId).getARGB(), 0xffd47a00u);
    waitForColours();
}

TEST_F (SModePageUndo, PageStateComesBackWithItsControls)
{
    loadQuiet();
    page->setGridDivision (16);
    // LINK ALL starts on, so this click turns it off.
    page->getLinkAllButton().triggerClick();
    page->getLoopToggle().triggerClick();
    // Handles both posted clicks, in the order they were made: link first, then loop.
    test::pumpMessages (10);
    ASSERT_FALSE (page->isLinkAllOn());
    ASSERT_TRUE (page->getLoopToggle().getToggleState());
    ASSERT_TRUE (midi_->transportLooping.load());
    EXPECT_EQ (model().getUndoCount(), 3);

    // Steps come back newest first, so the loop goes before the link and the division. The
    // transport's own loop flag has to follow the toggle.
    page->performUndo(); // loop
    EXPECT_FALSE (page->getLoopToggle().getToggleState());
    EXPECT_FALSE (midi_->transportLooping.load());
    page->performUndo(); // LINK ALL
    EXPECT_TRUE (page->isLinkAllOn());
    EXPECT_TRUE (page->getLinkAllButton().getToggleState());
    EXPECT_EQ (page->getLinkAllButton().findColour (juce::TextButton::buttonColourId).getARGB(), 0xff2d6d3au);
    EXPECT_TRUE (model().isStemLinked (3));
    page->performUndo(); // division
    // 4 is the division the page starts with; the box and the stem views must show it as well as
    // the page.
    EXPECT_EQ (page->getGridDivision(), 4);
    EXPECT_EQ (page->getGridDivisionBox().getSelectedId(), 4);
    EXPECT_EQ (page->getStemView (2)->gridDivision, 4);
    // Two redos bring back the division and the link but leave the loop step undone.
    page->performRedo();
    page->performRedo();
    EXPECT_FALSE (page->isLinkAllOn());
    EXPECT_EQ (page->getLinkAllButton().findColour (juce::TextButton::buttonColourId).getARGB(), 0xff3d3d3du);
    EXPECT_EQ (page->getStemView (2)->gridDivision, 16);
    waitForColours();
}

TEST_F (SModePageUndo, FiftyOneActionsLoseTheFirstAndANewActionEmptiesRedo)
{
    loadQuiet();
    // Alternates 8 and 2 so that each call is a real change. The first one, from 4 to 8, is the
    // step that drops out.
    for (int i = 0; i < 51; ++i)
        page->setGridDivision (i % 2 == 0 ? 8 : 2);
    EXPECT_EQ (model().getUndoCount(), 50);
    for (int i = 0; i < 50; ++i)
        page->performUndo();
    EXPECT_EQ (page->getGridDivision(), 8); // the state after the first action
    EXPECT_FALSE (page->getUndoButton().isEnabled());
    // With the history used up, a further undo must leave the division alone.
    page->performUndo();
    EXPECT_EQ (page->getGridDivision(), 8);

    // A new action after undoing makes the 50 undone steps unreachable.
    page->setGridDivision (1);
    EXPECT_EQ (model().getRedoCount(), 0);
    EXPECT_FALSE (page->getRedoButton().isEnabled());
    EXPECT_EQ (redoTip(), "Nothing to redo");
    waitForColours();
}

// With the grid locked, a new tempo shifts pitch by 12 * log2 (new / locked) rounded to semitones:
// 132 / 120 gives 1.65, so 2, and 144 / 120 gives 3.16, so 3. The shift is measured from the
// locked 120, not from the tempo before.
TEST_F (SModePageUndo, UndoingATranspositionKeepsItsTempoAndPitches)
{
    loadQuiet();
    page->applyBpm (120.0);
    // Added before the lock, so the segment is still there after the steps undone below.
    model().addSegment (0, 0, 1000);
    page->toggleGridLock();
    page->applyBpm (132.0); // +2
    page->applyBpm (144.0); // +3
    ASSERT_EQ (model().getSegment (0, 0)->params.pitchSemitones, 3);

    page->performUndo();
    EXPECT_DOUBLE_EQ (page->getBpm(), 132.0);
    EXPECT_EQ (model().getSegment (0, 0)->params.pitchSemitones, 2);
    EXPECT_EQ (page->getBpmLabelText(), "BPM: 132.00 (T+2st)");
    // The model keeps the locked tempo while the page shows the transposed one.
    EXPECT_DOUBLE_EQ (model().bpm, 120.0);
    page->performUndo();
    EXPECT_DOUBLE_EQ (page->getBpm(), 120.0);
    EXPECT_EQ (model().getSegment (0, 0)->params.pitchSemitones, 0);
    page->performRedo();
    page->performRedo();
    EXPECT_DOUBLE_EQ (page->getBpm(), 144.0);
    EXPECT_EQ (model().getSegment (0, 0)->params.pitchSemitones, 3);

    // Two transpositions and then the lock; the step left over is the change to 120 BPM.
    page->performUndo();
    page->performUndo();
    page->performUndo(); // the lock
    EXPECT_FALSE (page->isGridLocked());
    EXPECT_DOUBLE_EQ (page->getBpm(), 120.0);
    EXPECT_EQ (model().getUndoCount(), 1);
    waitForColours();
}

TEST_F (SModePageUndo, UndoingARemovedStemShowsItsRowAgain)
{
    loadQuiet();
    // Removing a stem hides its row and mutes it but keeps the view, so index 1 remains valid
    // throughout.
    page->removeStemChannel (1);
    ASSERT_FALSE (page->getStemView (1)->isVisible());
    page->performUndo();
    // Undo must clear all three marks of a removal: the set of removed stems, the hidden row and
    // the mute.
    EXPECT_TRUE (page->getRemovedStems().empty());
    EXPECT_TRUE (page->getStemView (1)->isVisible());
    EXPECT_FALSE (model().getStem (1)->muted);
    page->performRedo();
    EXPECT_EQ (page->getRemovedStems(), std::set<int> { 1 });
    EXPECT_FALSE (page->getStemView (1)->isVisible());
    EXPECT_TRUE (model().getStem (1)->muted);
    waitForColours();
}

} // namespace
} // namespace tx5
