/*
 * Works the page's toolbar buttons, shortcuts, note keys and ruler, and compares what the page
 * shows with what reaches the model, the MIDI service and the row views. Button tests go through
 * click(), which runs the message loop before anything is checked. Key tests replace the MIDI
 * service's isKeyDown with a function of their own, so they decide which keys count as held. The
 * voice mode and the fade flag live outside the page, so the fixture puts them back around each
 * test.
 */
#include "SModePageTestSupport.h"

#include "audio/SequencerAudioSource.h"
#include "support/SyntheticMouse.h"

#include <functional>
#include <set>

namespace tx5
{
namespace
{

class SModePageControls : public test::SModePageFixture
{
protected:
    void SetUp() override
    {
        SModePageFixture::SetUp();
        // The index outlives a page, so a mode left by an earlier test would otherwise change the
        // text and the flags this one starts from.
        sModeVoiceModeIndex = 0;
    }

    void TearDown() override
    {
        microFadeEnabled = true;
        sModeVoiceModeIndex = 0;
        SModePageFixture::TearDown();
    }

    void click (juce::Button& button)
    {
        // triggerClick() only posts the click, so the button's handler has not run until messages
        // are pumped.
        button.triggerClick();
        test::pumpMessages (10);
    }

    SModeSegmentModel& model() { return service.model; }
};

TEST_F (SModePageControls, FourVoiceModeClicksComeBackToPolyOneShot)
{
    const struct
    {
        const char* text;
        // Each row is the state after one more click. With mono as the high bit and gate as the
        // low one, the rows count 1, 2, 3 and back to 0.
        bool mono, gate;
    } steps[] = { { "POLY GATE", false, true }, { "MONO 1SH", true, false }, { "MONO GATE", true, true }, { "POLY 1SH", false, false } };
    EXPECT_EQ (page->getVoiceModeButton().getButtonText(), "POLY 1SH");
    for (const auto& step : steps)
    {
        click (page->getVoiceModeButton());
        EXPECT_EQ (page->getVoiceModeButton().getButtonText(), step.text);
        EXPECT_EQ (midi_->monoMode.load(), step.mono) << step.text;
        EXPECT_EQ (midi_->sampleGate.load(), step.gate) << step.text;
    }
    EXPECT_EQ (sModeVoiceModeIndex.load(), 0);
}

TEST_F (SModePageControls, AStemLinkPressEndsLinkAllAndLeavesThatStemLinked)
{
    loadStems();
    ASSERT_TRUE (page->isLinkAllOn());
    const int undoBefore = model().getUndoCount();
    // With all four linked, the press does not unlink stem 2 but leaves it as the one linked stem.
    // The next two presses are plain toggles: 0 goes on, 2 goes off.
    page->toggleStemLink (2);
    EXPECT_FALSE (page->isLinkAllOn());
    EXPECT_FALSE (page->getLinkAllButton().getToggleState());
    for (int stem = 0; stem < 4; ++stem)
        EXPECT_EQ (model().isStemLinked (stem), stem == 2) << stem;
    page->toggleStemLink (0);
    page->toggleStemLink (2);
    for (int stem = 0; stem < 4; ++stem)
        EXPECT_EQ (model().isStemLinked (stem), stem == 0) << stem;
    // Each of the three presses is one undo step, the first included, although it also ends LINK
    // ALL.
    EXPECT_EQ (model().getUndoCount(), undoBefore + 3);

    click (page->getLinkAllButton());
    EXPECT_TRUE (page->isLinkAllOn());
    for (int stem = 0; stem < 4; ++stem)
        EXPECT_TRUE (model().isStemLinked (stem));
    EXPECT_EQ (model().getNewestUndo()->label, "Link all stems");
}

TEST_F (SModePageControls, FocusShowsOneStemAndAgainShowsAllButTheRemoved)
{
    loadStems();
    page->removeStemChannel (3);
    const auto visible = [this]
    {
        std::set<int> shown;
        for (int i = 0; i < page->getNumStemViews(); ++i)
            if (page->getStemView (i)->isVisible())
                shown.insert (i);
        return shown;
    };
    page->toggleStemFocus (1);
    EXPECT_EQ (visible(), std::set<int> { 1 });
    page->toggleStemFocus (3); // a removed stem can be focused
    EXPECT_EQ (visible(), std::set<int> { 3 });
    // Focusing the focused stem again clears the focus to -1. Stem 3 then disappears, because its
    // removal still holds although the focus had shown it.
    page->toggleStemFocus (3);
    EXPECT_EQ (page->getFocusedStem(), -1);
    EXPECT_EQ (visible(), (std::set<int> { 0, 1, 2 }));
}

TEST_F (SModePageControls, SnapAndFreeExcludeEachOtherAndFadeAndTipsReachTheirTargets)
{
    loadStems();
    auto* view = page->getStemView (0);
    // Each of the two modes must switch the other off, both in its toggle and in the row's flag.
    click (page->getFreeformToggle());
    EXPECT_FALSE (page->getSnapToggle().getToggleState());
    EXPECT_TRUE (view->freeDraw);
    EXPECT_FALSE (view->snapEnabled);
    click (page->getSnapToggle());
    EXPECT_FALSE (page->getFreeformToggle().getToggleState());
    EXPECT_TRUE (view->snapEnabled);
    click (page->getSnapToggle()); // both may be off
    EXPECT_FALSE (view->snapEnabled);
    EXPECT_FALSE (view->freeDraw);

    click (page->getFadeToggle());
    EXPECT_FALSE (microFadeEnabled.load());
    click (page->getFadeToggle());
    EXPECT_TRUE (microFadeEnabled.load());

    click (page->getTipsToggle());
    EXPECT_FALSE (page->getStemView (3)->hintsEnabled);
}

TEST_F (SModePageControls, ShortcutsClickUndoAndRedoAndOtherCtrlKeysPassOn)
{
    loadStems();
    // Both buttons enabled: one step to undo, one to redo.
    model().pushUndo ("a");
    model().pushUndo ("b");
    model().undo();
    int undos = 0, redos = 0;
    // The counters take the place of the page's own click handlers, so the history does not move
    // and both buttons stay enabled for the whole key sequence.
    page->getUndoButton().onClick = [&] { ++undos; };
    page->getRedoButton().onClick = [&] { ++redos; };
    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    EXPECT_TRUE (page->handleKey (juce::KeyPress ('z', ctrl, 0)));
    // The letter's case does not matter. Ctrl+Y and Ctrl+Shift+Z both mean redo, which is why two
    // redos are counted against one undo.
    EXPECT_TRUE (page->handleKey (juce::KeyPress ('Y', ctrl, 0)));
    EXPECT_TRUE (page->handleKey (juce::KeyPress ('Z', juce::ModifierKeys (ctrl | juce::ModifierKeys::shiftModifier), 0)));
    EXPECT_FALSE (page->handleKey (juce::KeyPress ('x', ctrl, 0)));
    EXPECT_FALSE (page->handleKey (juce::KeyPress ('z', juce::ModifierKeys (ctrl | juce::ModifierKeys::altModifier), 0)));
    test::pumpMessages (20);
    EXPECT_EQ (undos, 1);
    EXPECT_EQ (redos, 2);
    EXPECT_TRUE (page->handleKey (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_TRUE (page->handleKey (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (page->handleKey (juce::KeyPress ('1')));
}

TEST_F (SModePageControls, HeldNoteKeysReleaseAtTheNextKeyStateChangeOnceUp)
{
    loadStems();
    std::set<int> down;
    // Captured by reference, so that erasing a code from the set is seen as that key going up.
    midi_->isKeyDown = [&down] (int code) { return down.count (code) > 0; };

    for (const char key : { 'z', 'q' })
    {
        // The key press carries the lower-case letter but isKeyDown is asked for the upper-case
        // code, so 'z' goes into the set as 'Z'.
        down.insert (juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key));
        EXPECT_TRUE (page->handleKey (juce::KeyPress (key)));
    }
    // z plays 48 and q plays 60, an octave above.
    EXPECT_EQ (page->getHeldKeyNotes(), (std::set<int> { 48, 60 }));
    EXPECT_FALSE (page->handleKeyStateChange()); // both still down

    down.erase ('Z');
    EXPECT_TRUE (page->handleKeyStateChange());
    EXPECT_EQ (page->getHeldKeyNotes(), std::set<int> { 60 });
    EXPECT_FALSE (midi_->pollComputerKeyUps()); // its note-off went out already

    // With the computer keyboard off, the key is not consumed and is left for others to handle.
    midi_->computerKeyboardEnabled = false;
    EXPECT_FALSE (page->handleKey (juce::KeyPress ('x')));
    midi_->computerKeyboardEnabled = true;
}

// A key still held as the page stops: its key-up reaches the page no more, so the stop lets go of it. Pressed
// again, the key plays, and its loop is the page's to end at the next stop.
TEST_F (SModePageControls, EveryStopLetsGoOfTheHeldKeysSoTheyPlayAgain)
{
    loadStems();
    // 4410 samples last 0.2 seconds at 22050 Hz. The segment loops, so it does not fall silent at
    // its end, and an empty voice list after a stop is the work of the stop.
    const int segment = model().addSegment (1, 0, 4410);
    model().assignMidiNote (1, segment, 48);
    click (page->getLoopToggle()); // the segment loops
    midi_->isKeyDown = [] (int code) { return code == 'Z'; }; // Z stays down throughout

    // Both ways of stopping go through the same checks. The second pass also shows that the key
    // plays again although isKeyDown reported it down all along.
    const struct
    {
        const char* name;
        std::function<void()> stop;
    } stops[] = { { "the page hidden", [this] { page->setVisible (false); } },
                  { "the page's stop", [this] { page->stopPlayback(); } } };
    for (const auto& s : stops)
    {
        SCOPED_TRACE (s.name);
        // The first pass leaves the page hidden, so it is shown again before the next key press.
        page->setVisible (true);
        EXPECT_TRUE (page->handleKey (juce::KeyPress ('z')));
        EXPECT_FALSE (voices().empty()) << "the key plays";
        EXPECT_TRUE (page->isPlaying());
        s.stop();
        EXPECT_TRUE (page->getHeldKeyNotes().empty());
        EXPECT_TRUE (voices().empty());
        EXPECT_FALSE (page->isPlaying());
    }
    midi_->isKeyDown = [] (int) { return false; };
}

TEST_F (SModePageControls, TheRulerSeeksOnPressAndOnADragThatLeavesIt)
{
    loadStems();
    const auto ruler = page->getRulerBounds();
    ASSERT_GT (ruler.getWidth(), 100);
    const juce::Point<int> inside (ruler.getX() + ruler.getWidth() / 2, ruler.getCentreY());
    page->mouseDown (test::makeMouseEvent (*page, inside, inside));
    const auto middle = page->getPlayheadSeconds();
    EXPECT_GT (middle, 0.0);

    // The point is 80 pixels under the ruler but near its right end. Since the press was inside,
    // the drag goes on seeking by its x, to a later time than the middle.
    const juce::Point<int> below (ruler.getRight() - 5, ruler.getBottom() + 80);
    page->mouseDrag (test::makeMouseEvent (*page, below, inside, juce::ModifierKeys::leftButtonModifier, true));
    EXPECT_GT (page->getPlayheadSeconds(), middle);

    const auto before = page->getPlayheadSeconds();
    // A press outside the ruler starts this gesture, so the seek has to come from the drag.
    page->mouseDown (test::makeMouseEvent (*page, below, below));
    page->mouseDrag (test::makeMouseEvent (*page, inside, below, juce::ModifierKeys::leftButtonModifier, true));
    EXPECT_LT (page->getPlayheadSeconds(), before); // entering the ruler seeks too
}

} // namespace
} // namespace tx5
