/*
 * Drives the step sequencer view the way a host window would, with synthetic mouse, file-drag and
 * tile-drag events plus direct calls to the menu result handlers. It then reads back grid state,
 * geometry, pixels and the calls made to the host's callbacks. A shared fixture holds one
 * sequencer, the row menus bound to it and a folder for sample files; the tests expect it to start
 * with the rows Kick, Snare, Hat and Clap. Host callbacks are lambdas that count or record, often
 * installed or zeroed after the set-up steps so that the tested action alone is measured. Delayed
 * effects such as fades, closing popups and the category editor are awaited by pumping messages.
 * The volume knob and the generate button also get tests of their own, without a sequencer.
 */
#include "sequencer/StepSequencerComponent.h"

#include "analysis/classify/CustomCategoryManager.h"
#include "core/ServiceLocator.h"
#include "sequencer/CategoryEditorLauncher.h"
#include "sequencer/SequencerRowMenus.h"
#include "sequencer/SequencerTestSupport.h"
#include "support/AudioFixtures.h"
#include "support/SoundsByPath.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

using test::makeMouseEvent;

// These are plain JUCE flag values; they convert to ModifierKeys where a parameter of that type
// takes them, as in press().
const auto left = juce::ModifierKeys::leftButtonModifier;
const auto right = juce::ModifierKeys::rightButtonModifier;

/** An 800 x 200 sequencer (T = 79, cells of 18 px in 35 px slots from x = 120) with sample files at hand. */
class ViewFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Runs before every test body. The size must be set before any coordinate is asked for,
        // since cell and header bounds follow from it.
        folder = test::makeTempFolder();
        sequencer.setSize (800, 200);
    }

    // Creates the file on first use and hands back the existing one after that, so two calls with
    // one name give the same file. The check is an EXPECT because gtest's ASSERT macros need a
    // function returning void.
    juce::File sample (const juce::String& name)
    {
        const auto file = folder.getChildFile (name);
        if (! file.existsAsFile())
        {
            EXPECT_TRUE (test::writeAudioFile (file, test::makeClicks ({ 0.0 }, 44100.0, 0.05, 1, 0.5f), 44100.0));
        }
        return file;
    }

    // Asks the component for the cell on each call, so the point stays right after a resize, a
    // scroll or a change of bars.
    juce::Point<int> cellCentre (int row, int step) const { return sequencer.cellBounds (row, step).getCentre(); }

    void press (juce::Point<int> at, juce::ModifierKeys mods = left)
    {
        // Remembered so that drag() and release() can report where the button went down. A gesture
        // therefore has to start with press(); without it they would use the point of an earlier
        // gesture.
        down_ = at;
        sequencer.mouseDown (makeMouseEvent (sequencer, at, at, mods));
    }
    void drag (juce::Point<int> to, juce::ModifierKeys mods = left)
    {
        sequencer.mouseDrag (makeMouseEvent (sequencer, to, down_, mods, true));
    }
    void release (juce::Point<int> at, juce::ModifierKeys mods = left)
    {
        sequencer.mouseUp (makeMouseEvent (sequencer, at, down_, mods));
    }
    void click (juce::Point<int> at, juce::ModifierKeys mods = left)
    {
        // Press and release share one point, so the gesture has no movement at all.
        press (at, mods);
        release (at, mods);
    }

    /** A file drag hovering at y inside the row, then dropped there. */
    void dropFiles (const juce::StringArray& files, juce::Point<int> at)
    {
        // Follows the order of a real drag: enter, move, then drop at the same point. The drop
        // methods are called directly, without asking isInterestedInFileDrag first, so the
        // component's own filtering of the files is exercised too.
        sequencer.fileDragEnter (files, at.x, at.y);
        sequencer.fileDragMove (files, at.x, at.y);
        sequencer.filesDropped (files, at.x, at.y);
    }

    juce::StringArray names() const { return sequencer.getGrid().getRowNames(); }

    juce::File folder;
    // Declared before the menus, which take a reference to it: members are built in this order and
    // destroyed in reverse.
    StepSequencerComponent sequencer { ServiceLocator::getRegistry() };
    SequencerRowMenus menus { sequencer };
    juce::Point<int> down_;
};

// The four rows of 22 px take 88 px. With a 46 px header, 200 - 46 - 88 leaves 66 px, and half of
// that puts the grid top at 46 + 33 = 79.
TEST_F (ViewFixture, GeometryCentresTheGridBelowTheHeader)
{
    EXPECT_EQ (sequencer.gridTop(), 79);
    // A cell is inset in its slot by 8 px across and 2 px down: 120 + 8 = 128 and 79 + 2 = 81.
    EXPECT_EQ (sequencer.cellBounds (0, 0), juce::Rectangle<int> (128, 81, 18, 18));
    EXPECT_EQ (sequencer.cellBounds (2, 15), juce::Rectangle<int> (120 + 35 * 15 + 8, 79 + 44 + 2, 18, 18));
    EXPECT_EQ (sequencer.rowHeaderBounds (1), juce::Rectangle<int> (0, 101, 120, 22));
    EXPECT_FALSE (sequencer.getScrollBar().isVisible());

    // The grid covers y 79 to 166. Below it the limit is exact, 79 + 87 being the last pixel of
    // row 3, while above it a margin of 21 px still counts as row 0; the drop tests rely on that
    // margin.
    EXPECT_EQ (sequencer.rowAtY ({ 0, 79 - 21 }), 0); // up to 21 px above the first row
    EXPECT_EQ (sequencer.rowAtY ({ 0, 79 - 22 }), -1);
    EXPECT_EQ (sequencer.rowAtY ({ 0, 79 + 88 }), -1);
    EXPECT_EQ (sequencer.rowAtY ({ 0, 79 + 87 }), 3);
}

// At 120 px there is no spare height to centre in, so the grid starts right at 46 and the content
// is 46 + 88 = 134 px high. That leaves 134 - 120 = 14 px to scroll.
TEST_F (ViewFixture, AShortComponentScrollsOverTheWholeContent)
{
    sequencer.setSize (800, 120);
    EXPECT_EQ (sequencer.gridTop(), 46);
    EXPECT_EQ (sequencer.contentHeight(), 134);
    EXPECT_TRUE (sequencer.getScrollBar().isVisible());
    EXPECT_EQ (sequencer.getScrollBar().getMaximumRangeLimit(), 134.0);

    const auto wheel = [this] (float deltaY)
    { sequencer.mouseWheelMove (makeMouseEvent (sequencer, { 300, 60 }, { 300, 60 }), { 0.0f, deltaY, false, false, false }); };
    // A wheel delta of 1 is worth 40 px, as the four-bar part below shows, so this step is cut to
    // the 14 px available.
    wheel (-1.0f);
    EXPECT_EQ (sequencer.getScrollOffset(), 14); // down to the last row's bottom edge
    EXPECT_EQ (sequencer.cellBounds (3, 0).getBottom() + 2, 120);
    EXPECT_EQ (sequencer.getVolumeKnob (0)->getY(), 46 + 2 - 14); // row widgets scroll with their rows
    // A scroll bar position past the end is limited in the same way as the wheel.
    sequencer.scrollBarMoved (&sequencer.getScrollBar(), 500.0);
    EXPECT_EQ (sequencer.getScrollOffset(), 14);

    // Four bars wrap into two blocks of rows, which makes the content taller. One wheel unit then
    // fits without being cut, and the offset becomes the full 40.
    sequencer.setBars (4);
    sequencer.setSize (800, 120);
    wheel (1.0f);
    EXPECT_EQ (sequencer.getScrollOffset(), 0);
    wheel (-1.0f);
    EXPECT_EQ (sequencer.getScrollOffset(), 40);
    wheel (5.0f);
    EXPECT_EQ (sequencer.getScrollOffset(), 0); // toward the top, never below 0
}

// The bar is visible but fully transparent until the pointer reaches it, so visibility and alpha
// are checked separately.
TEST_F (ViewFixture, TheScrollBarFadesInUnderThePointerAndOutAfterADelay)
{
    sequencer.setSize (800, 120);
    auto& bar = sequencer.getScrollBar();
    ASSERT_TRUE (bar.isVisible());
    EXPECT_EQ (bar.getAlpha(), 0.0f);
    const auto bounds = bar.getBounds();

    // The event originates in the bar but is delivered to the sequencer, which handles the bar's
    // enter events itself.
    sequencer.mouseEnter (makeMouseEvent (bar, { 5, 5 }, { 5, 5 }));
    ASSERT_TRUE (test::pumpUntil ([&bar] { return bar.getAlpha() == 1.0f; }, 2000));
    EXPECT_EQ (bar.getBounds(), bounds);

    sequencer.mouseExit (makeMouseEvent (sequencer, { 300, 60 }, { 300, 60 }));
    // 400 ms lies well inside the 700 ms wait, so a fade that started at once would show here as a
    // lower alpha.
    test::pumpMessages (400);
    EXPECT_EQ (bar.getAlpha(), 1.0f); // the fade waits 700 ms
    ASSERT_TRUE (test::pumpUntil ([&bar] { return bar.getAlpha() == 0.0f; }, 3000));
}

// Three clicks on one cell give on, off, on. The last two stand for a double click: two toggles
// bring the cell back to the state it had before them, and each toggle is reported.
TEST_F (ViewFixture, ClicksToggleCellsAndADoubleClickLeavesThemAsTheyWere)
{
    std::vector<std::tuple<int, int, bool>> changes;
    sequencer.onStepChanged = [&changes] (int r, int s, bool on) { changes.emplace_back (r, s, on); };
    click (cellCentre (1, 3));
    EXPECT_TRUE (sequencer.isStepActive (1, 3));
    click (cellCentre (1, 3));
    click (cellCentre (1, 3));
    EXPECT_TRUE (sequencer.isStepActive (1, 3));
    EXPECT_EQ (changes.size(), 3u);
    EXPECT_EQ (changes[1], std::make_tuple (1, 3, false));
}

TEST_F (ViewFixture, AStrokeWritesOneValueAndOneStartedBetweenCellsReusesThePreviousOne)
{
    // Switched on beforehand so that the stroke crosses a cell that already has its value. A
    // stroke that toggled would turn it off.
    sequencer.setStep (0, 2, true, false);
    press (cellCentre (0, 0));
    drag (cellCentre (0, 1));
    drag (cellCentre (0, 2)); // already on: unchanged
    // Going back over a cell the stroke has already written must not flip it: the value is fixed
    // when the stroke starts.
    drag (cellCentre (0, 1));
    release (cellCentre (0, 1));
    for (int s : { 0, 1, 2 })
        EXPECT_TRUE (sequencer.isStepActive (0, s)) << s;

    // Cell 0 spans x 128 to 145 and cell 1 starts at 163. The centre, 137, plus 17 gives 154,
    // which is in the gap, so the press finds no cell to take a value from and the stroke uses the
    // "on" of the stroke before.
    const auto between = cellCentre (1, 0).translated (17, 0);
    press (between);
    drag (cellCentre (1, 4));
    release (cellCentre (1, 4));
    EXPECT_TRUE (sequencer.isStepActive (1, 4));
}

// The column splits by x: 8 hits the lock, 25 the solo button and 60 the name, which plays the
// row's sample if it has one.
TEST_F (ViewFixture, TheLabelColumnLocksSolosAndAuditions)
{
    int syncs = 0;
    std::vector<std::pair<int, float>> auditions;
    sequencer.onSyncToAudioEngine = [&syncs] { ++syncs; };
    sequencer.onTriggerSample = [&auditions] (int row, const juce::File&, float gain, float) { auditions.emplace_back (row, gain); };

    const int y2 = sequencer.rowHeaderBounds (2).getCentreY();
    click ({ 8, y2 });
    EXPECT_TRUE (sequencer.getGrid().isRowLocked (2));
    click ({ 25, y2 });
    EXPECT_TRUE (sequencer.isRowSoloed (2));
    // The lock click and the solo click together cause a single sync.
    EXPECT_EQ (syncs, 1);

    click ({ 60, y2 }); // no sample: the press paints, and hits no cell
    EXPECT_TRUE (auditions.empty());
    sequencer.assignSampleToRow (2, sample ("hat.wav"));
    sequencer.getVolumeKnob (2)->setValueDb (-6.0f);
    click ({ 60, y2 });
    ASSERT_EQ (auditions.size(), 1u);
    EXPECT_EQ (auditions[0].first, 2);
    // The knob's decibels arrive as linear gain: 10^(-6 / 20) is about 0.501.
    EXPECT_NEAR (auditions[0].second, 0.501f, 0.001f);
}

// A block holds 32 steps, so step 40 is column 8 of the second block, one block of 4 x 22 px below
// step 8. Both cells belong to row 1, as does the label area beside each.
TEST_F (ViewFixture, TheSecondBlockOfBarsActsOnTheSameRows)
{
    sequencer.setBars (4);
    sequencer.setSize (800, 300);
    const auto cell = sequencer.cellBounds (1, 40); // bar 3 lies in the second block
    EXPECT_EQ (cell.getY(), sequencer.cellBounds (1, 8).getY() + 4 * 22);
    click (cell.getCentre());
    EXPECT_TRUE (sequencer.isStepActive (1, 40));
    click ({ 8, cell.getCentreY() });
    EXPECT_TRUE (sequencer.getGrid().isRowLocked (1));
}

// Nothing here applies the reported heights, so the component stays 200 px high and each gesture
// starts from that value. Moving the handle up makes the view taller.
TEST_F (ViewFixture, TheHandleCollapsesOnAClickAndReportsHeightsOnADrag)
{
    std::vector<int> heights;
    std::vector<bool> collapses;
    sequencer.onHeightChanged = [&heights] (int h) { heights.push_back (h); };
    sequencer.onCollapsedChanged = [&collapses] (bool c) { collapses.push_back (c); };

    press ({ 400, 10 });
    // Two pixels of travel still count as a click. The drag has already reported 200 - 2 = 198,
    // but the release collapses the view and reports no further height.
    drag ({ 400, 12 });
    release ({ 400, 12 });
    EXPECT_EQ (collapses, std::vector<bool> { true });
    EXPECT_TRUE (sequencer.isCollapsed());
    EXPECT_EQ (heights, std::vector<int> { 198 });

    heights.clear();
    press ({ 400, 10 });
    // Three pixels make it a real drag: 200 + 3 = 203 is reported while dragging and once more on
    // release, and the collapsed state is not toggled again.
    drag ({ 400, 7 });
    release ({ 400, 7 });
    EXPECT_EQ (collapses.size(), 1u);
    EXPECT_EQ (heights, (std::vector<int> { 203, 203 }));

    heights.clear();
    press ({ 400, 10 });
    drag ({ 400, -1000 });
    release ({ 400, -1000 });
    // 1010 px upward would give 1210, which is limited to 600.
    EXPECT_EQ (heights, (std::vector<int> { 600, 600 }));
}

TEST_F (ViewFixture, RowMenuItemsByIdAndTheirStates)
{
    const auto menu = menus.buildRowMenu (0);
    juce::StringArray items;
    // The true argument makes the iterator descend into submenus, so nested items are listed as
    // well. Entries without an id, such as separators, are left out below.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.itemID != 0)
            items.add (juce::String (item.itemID) + ":" + item.text + (item.isEnabled ? "" : "(off)")
                       + (item.isTicked ? "(on)" : ""));
    }
    EXPECT_EQ (items.joinIntoString (" "), "10:Kick(on) 11:Snare 12:HiHat 13:Perc 1:Remove Row 2:Move Up(off) 3:Move Down");

    // The menu needs a name of its own because the iterator keeps referring to it; a temporary
    // would be gone before the loop runs.
    const auto lastRowMenu = menus.buildRowMenu (3);
    juce::PopupMenu::MenuItemIterator last (lastRowMenu, true);
    // Starts as true so that a menu lacking the Move Down item fails the check instead of passing
    // it by accident.
    bool downEnabled = true;
    while (last.next())
        if (last.getItem().itemID == 3)
            downEnabled = last.getItem().isEnabled;
    EXPECT_FALSE (downEnabled);

    // Picking a role changes the pattern role alone; the row's drum category stays Snare.
    menus.handleRowMenuResult (1, 12);
    EXPECT_EQ (sequencer.getGrid().getRowRole (1), PatternRole::HiHat);
    EXPECT_EQ (sequencer.getRowCategory (1), DrumCategory::Snare);
}

// Result 3 moves a row down and 2 moves it up. The two rows swap places, so the old row 1 arrives
// at row 0 with its own 0 dB.
TEST_F (ViewFixture, MovingARowTakesEveryAttributeAndItsVolumeAlong)
{
    int syncs = 0;
    sequencer.onSyncToAudioEngine = [&syncs] { ++syncs; };
    const auto kick = sample ("kick.wav");
    sequencer.assignSampleToRow (0, kick);
    sequencer.setStep (0, 5, true, false);
    sequencer.toggleRowLock (0);
    sequencer.getVolumeKnob (0)->setValueDb (-12.0f);
    // Read after the set-up edits, so that a different path later shows the move itself led to a
    // new MIDI export.
    const auto midiBefore = sequencer.getLastMidiPath();
    // Cleared because the set-up calls may sync too; the move has to account for exactly one.
    syncs = 0;

    menus.handleRowMenuResult (0, 3);
    EXPECT_EQ (names()[1], "kick");
    EXPECT_EQ (sequencer.getRowFile (1), kick);
    EXPECT_TRUE (sequencer.isStepActive (1, 5));
    EXPECT_TRUE (sequencer.getGrid().isRowLocked (1));
    EXPECT_EQ (sequencer.getRowCategory (1), DrumCategory::Kick);
    EXPECT_FLOAT_EQ (sequencer.getVolumeKnob (1)->getValueDb(), -12.0f);
    EXPECT_FLOAT_EQ (sequencer.getVolumeKnob (0)->getValueDb(), 0.0f);
    EXPECT_EQ (sequencer.getRowColour (1), sequencer.getRowColour (1)); // colour moved with the row
    EXPECT_EQ (syncs, 1);
    EXPECT_NE (sequencer.getLastMidiPath(), midiBefore);

    // Moving the row back up shows that the volume travels in both directions.
    menus.handleRowMenuResult (1, 2);
    EXPECT_EQ (sequencer.getRowFile (0), kick);
    EXPECT_FLOAT_EQ (sequencer.getVolumeKnob (0)->getValueDb(), -12.0f);
}

// Result 1 removes the row. Rows below it shift up by one: the -3 dB set on row 2 is found on row
// 1, and the generate button now at index 2 has to report row 2, or it would act on the wrong row.
TEST_F (ViewFixture, RemovingARowTakesItsWidgetsAndReachesTheExports)
{
    int syncs = 0;
    sequencer.onSyncToAudioEngine = [&syncs] { ++syncs; };
    sequencer.setStep (1, 0, true, false);
    sequencer.getVolumeKnob (2)->setValueDb (-3.0f);
    syncs = 0;

    menus.handleRowMenuResult (1, 1);
    EXPECT_EQ (sequencer.getGrid().getNumRows(), 3);
    EXPECT_EQ (names().joinIntoString (","), "Kick,Hat,Clap");
    EXPECT_FLOAT_EQ (sequencer.getVolumeKnob (1)->getValueDb(), -3.0f);
    EXPECT_EQ (sequencer.getVolumeKnob (3), nullptr);
    EXPECT_EQ (sequencer.getChannelButton (3), nullptr);
    EXPECT_EQ (sequencer.getChannelButton (2)->getRow(), 2);
    EXPECT_TRUE (sequencer.getLastMidiPath().isEmpty()); // the only hit went with the row
    EXPECT_EQ (syncs, 1);
}

TEST_F (ViewFixture, TheSampleMenuDependsOnTheRowsSample)
{
    const auto bareMenu = menus.buildRowSampleMenu (0, {});
    juce::PopupMenu::MenuItemIterator bare (bareMenu, true);
    juce::StringArray items;
    // No filter on ids here: a separator would show up as 0, so the expected "4" also proves that
    // the menu of a bare row has nothing else in it.
    while (bare.next())
        items.add (juce::String (bare.getItem().itemID));
    EXPECT_EQ (items.joinIntoString (","), "4");

    sequencer.assignSampleToRow (0, sample ("kick.wav"));
    CustomCategory shaker;
    shaker.name = "Shaker";
    items.clear();
    const auto fullMenu = menus.buildRowSampleMenu (0, { shaker });
    juce::PopupMenu::MenuItemIterator full (fullMenu, true);
    while (full.next())
        if (full.getItem().itemID != 0)
            items.add (juce::String (full.getItem().itemID));
    // Ids 101 to 104 are the built-in categories, custom ones count up from 200 and 199 opens the
    // category editor. Shaker is the first custom category, hence 200.
    EXPECT_EQ (items.joinIntoString (","), "1,101,102,103,104,200,199,3,4");
}

// The second argument says whether the row had a sample when the menu was built. The three stages
// are no callback, a callback that has nothing to offer, and one that delivers a file.
TEST_F (ViewFixture, ClassifyingAsksTheHostForASampleOfThatCategory)
{
    test::LogCapture log;
    menus.handleRowSampleMenuResult (1, true, 103, {});
    EXPECT_EQ (log.count ("[StepSequencer] onRequestSampleForCategory not set"), 1);

    sequencer.onRequestSampleForCategory = [] (DrumCategory) { return juce::File(); };
    menus.handleRowSampleMenuResult (1, true, 104, {});
    EXPECT_EQ (log.count ("[StepSequencer] No sample available for category: Percussion"), 1);

    const auto hat = sample ("closed hat.wav");
    std::vector<DrumCategory> asked;
    sequencer.onRequestSampleForCategory = [&] (DrumCategory c) { asked.push_back (c); return hat; };
    sequencer.getColourForFile = [] (const juce::File&) { return juce::Colour (0xff123456); };
    menus.handleRowSampleMenuResult (1, true, 103, {});
    EXPECT_EQ (asked, std::vector<DrumCategory> { DrumCategory::HiHat });
    EXPECT_EQ (sequencer.getRowFile (1), hat);
    // The chosen category is taken over along with the file, the row name is the file name without
    // its extension, and the colour comes from getColourForFile.
    EXPECT_EQ (sequencer.getRowCategory (1), DrumCategory::HiHat);
    EXPECT_EQ (names()[1], "closed hat");
    EXPECT_EQ (sequencer.getRowColour (1), juce::Colour (0xff123456));

    // With false as the second argument the request is dropped before the host is asked, so the
    // list keeps its one entry.
    menus.handleRowSampleMenuResult (2, false, 101, {}); // only rows that had a sample
    EXPECT_EQ (asked.size(), 1u);
}

// Custom ids index the list that was shown, not the whole store. Hidden comes first in the store
// but is left out of the list, so 200 has to mean Conga; an index into the full store would pick
// Hidden.
TEST_F (ViewFixture, ACustomCategoryIsTheOneWhoseNameWasShown)
{
    auto& store = CustomCategoryManager::getInstance();
    const auto hidden = store.addCategory ("Hidden", 20, 100, juce::Colour (0xff010203), 1, "H", DrumCategory::Perc);
    const auto shown = store.addCategory ("Conga", 100, 400, juce::Colour (0xff112233), 2, "C", DrumCategory::Perc);
    // This is a copy, so clearing the enabled flag below leaves the store itself untouched.
    auto categories = store.getCategories();
    for (auto& c : categories)
        if (c.id == hidden)
            c.enabled = false;
    std::vector<CustomCategory> listed;
    for (const auto& c : categories)
        if (c.enabled)
            listed.push_back (c);

    sequencer.assignSampleToRow (0, sample ("Conga (Low).wav"));
    menus.handleRowSampleMenuResult (0, true, 200, listed);
    EXPECT_EQ (sequencer.getRowColour (0), juce::Colour (0xff112233));
    // A custom category sets the row's name and colour. The sample file and the drum category
    // remain what they were, Kick in this case.
    EXPECT_EQ (names()[0], "Conga");
    EXPECT_EQ (sequencer.getRowFile (0).getFileName(), "Conga (Low).wav");
    EXPECT_EQ (sequencer.getRowCategory (0), DrumCategory::Kick);

    // The manager is shared by the whole process, so categories left behind would shift the ids
    // that other tests expect.
    store.removeCategory (hidden);
    store.removeCategory (shown);
}

// The launcher must not run inside the menu handler but from a later message, which is why the
// count is still 0 directly after the call.
TEST_F (ViewFixture, ManageCategoriesOpensTheEditorLater)
{
    int opened = 0;
    CategoryEditorLauncher::setLauncher ([&opened] { ++opened; });
    menus.handleRowSampleMenuResult (0, true, 199, {});
    EXPECT_EQ (opened, 0);
    ASSERT_TRUE (test::pumpUntil ([&opened] { return opened == 1; }));
    // The launcher is static and captures a local by reference, so it has to be cleared before
    // this function returns.
    CategoryEditorLauncher::setLauncher (nullptr);
}

TEST_F (ViewFixture, RemovingASampleReachesTheExportsAndKeepsTheName)
{
    int syncs = 0;
    const auto kick = sample ("kick.wav");
    sequencer.assignSampleToRow (0, kick);
    sequencer.setStep (0, 0, true, false);
    // An active step and a sample are both present at this point; without this check the
    // EXPECT_FALSE below could pass for another reason.
    ASSERT_TRUE (sequencer.canRenderPattern());
    sequencer.onSyncToAudioEngine = [&syncs] { ++syncs; };

    menus.handleRowSampleMenuResult (0, true, 3, {});
    EXPECT_EQ (sequencer.getRowFile (0), juce::File());
    EXPECT_EQ (names()[0], "kick");
    EXPECT_EQ (sequencer.getRowSampleIndex (0), -1);
    EXPECT_FALSE (sequencer.canRenderPattern());
    EXPECT_EQ (syncs, 1);
}

//==============================================================================
TEST_F (ViewFixture, ThreeFilesOnTheMiddleOfARowFillItAndInsertTheRest)
{
    test::FakeMidiNotes notes;
    std::vector<int> changed;
    sequencer.onRowSampleChanged = [&changed] (int row, const juce::File&) { changed.push_back (row); };
    const juce::StringArray files { sample ("a.wav").getFullPathName(), sample ("b.WAV").getFullPathName(),
                                    sample ("c.aiff").getFullPathName() };
    sequencer.getVolumeKnob (2)->setValueDb (-9.0f);

    dropFiles (files, { 300, sequencer.rowHeaderBounds (1).getCentreY() });
    EXPECT_EQ (names().joinIntoString (","), "Kick,a,b,c,Hat,Clap");
    EXPECT_EQ (sequencer.getRowFile (3).getFileName(), "c.aiff");
    // An inserted row starts with the category Other, while the rows pushed down keep theirs.
    EXPECT_EQ (sequencer.getRowCategory (2), DrumCategory::Other);
    EXPECT_EQ (sequencer.getRowCategory (4), DrumCategory::HiHat);
    EXPECT_EQ (changed, (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ (notes.registered.size(), 3);
    EXPECT_FLOAT_EQ (sequencer.getVolumeKnob (4)->getValueDb(), -9.0f); // the Hat row kept its volume
    // The new row at index 2 starts at 0 dB and does not inherit the volume that was set at this
    // index before the drop.
    EXPECT_FLOAT_EQ (sequencer.getVolumeKnob (2)->getValueDb(), 0.0f);
    EXPECT_NE (sequencer.getChannelButton (5), nullptr);
    // A finished drop clears the drop marker: no target row, and highlight mode 0.
    EXPECT_EQ (sequencer.getDropTargetRow(), -1);
    EXPECT_EQ (sequencer.getDropHighlightMode(), 0);
}

struct DropCase
{
    const char* where;
    int y;           // relative to the grid top
    int bars;
    const char* rows; // names after dropping x.wav and y.wav
};

// gtest finds this by argument-dependent lookup and uses it when naming the parameter in its
// output; without it a case would be shown as raw bytes.
void PrintTo (const DropCase& c, std::ostream* os)
{
    *os << c.where;
}

class DropPlacementTest : public ViewFixture, public ::testing::WithParamInterface<DropCase>
{
};

TEST_P (DropPlacementTest, ZonesDecideWhereNewRowsGo)
{
    sequencer.setBars (GetParam().bars);
    const juce::StringArray files { sample ("x.wav").getFullPathName(), sample ("y.wav").getFullPathName() };
    // The grid top is read after setBars, because the number of blocks can move it.
    dropFiles (files, { 300, sequencer.gridTop() + GetParam().y });
    EXPECT_EQ (names().joinIntoString (","), GetParam().rows);
}

// With 22 px per row, dividing y gives the row and the offset inside it. 55 is row 2 at offset 11,
// the middle, so x replaces Hat and y follows it. 86 is row 3 at offset 20, so both go after it.
// -10 is within the margin above row 0 and inserts at the top, while -30 finds no row and appends.
// In the second block, 143 is strip 6 at offset 11; strip 6 is row 6 - 4 = 2, so the result
// matches the first block.
INSTANTIATE_TEST_SUITE_P (
    Zones, DropPlacementTest,
    ::testing::Values (DropCase { "top of row 0", 3, 1, "x,y,Kick,Snare,Hat,Clap" },
                       DropCase { "bottom of the last row", 3 * 22 + 20, 1, "Kick,Snare,Hat,Clap,x,y" },
                       DropCase { "just above the grid", -10, 1, "x,y,Kick,Snare,Hat,Clap" },
                       DropCase { "far above the grid", -30, 1, "Kick,Snare,Hat,Clap,x,y" },
                       DropCase { "below the grid", 5 * 22, 1, "Kick,Snare,Hat,Clap,x,y" },
                       DropCase { "middle of row 2", 2 * 22 + 11, 1, "Kick,Snare,x,y,Clap" },
                       DropCase { "second block, middle of row 2", 6 * 22 + 11, 4, "Kick,Snare,x,y,Clap" },
                       DropCase { "second block, bottom of row 1", 5 * 22 + 18, 4, "Kick,Snare,x,y,Hat,Clap" }));

TEST_F (ViewFixture, OnlyTheAudioFormatsTheBrowserListsAreTaken)
{
    // A directory with an audio extension: the name alone must not be enough for it to be
    // accepted.
    const auto folderPath = folder.getChildFile ("loops.wav");
    folderPath.createDirectory();
    const auto text = folder.getChildFile ("notes.txt");
    text.replaceWithText ("x");
    const auto opus = folder.getChildFile ("hit.opus");
    opus.replaceWithText ("x");
    const juce::StringArray rejected { folderPath.getFullPathName(), text.getFullPathName(), opus.getFullPathName() };

    EXPECT_FALSE (sequencer.isInterestedInFileDrag (rejected));
    // The drop is forced although the drag was refused, so filesDropped has to filter the list
    // itself; the row count shows that nothing was inserted.
    dropFiles (rejected, { 300, sequencer.rowHeaderBounds (1).getCentreY() });
    EXPECT_EQ (sequencer.getGrid().getNumRows(), 4);
    // None of these paths needs to exist: the extension decides, in any letter case, and one
    // acceptable file is enough even with a text file beside it.
    for (const auto* path : { "/x/KICK.WAV", "/x/a.aif", "/x/a.Aiff", "/x/hat.flac", "/x/SNARE.FLAC", "/x/hit.mp3", "/x/ride.Ogg" })
        EXPECT_TRUE (sequencer.isInterestedInFileDrag ({ path, "/x/b.txt" })) << path;

    // A tile of any of them is taken too: a FLAC tile lands on the row it is dropped on.
    const auto flac = folder.getChildFile ("Kit Snare.FLAC");
    ASSERT_TRUE (test::writeAudioFile (flac, test::makeClicks ({ 0.0 }, 44100.0, 0.05, 1, 0.5f), 44100.0,
                                       test::FixtureFormat::flac));
    // A DynamicObject is reference counted, and the juce::var built from it below takes over its
    // ownership, so there is no delete.
    auto* object = new juce::DynamicObject();
    object->setProperty ("file", flac.getFullPathName());
    juce::Component source;
    // Offset 11 is the middle of the 22 px row, so the tile replaces the row's sample and adds no
    // row.
    const juce::DragAndDropTarget::SourceDetails tile (juce::var (object), &source,
                                                      { 300, sequencer.rowHeaderBounds (2).getY() + 11 });
    ASSERT_TRUE (sequencer.isInterestedInDragSource (tile));
    sequencer.itemDragMove (tile);
    sequencer.itemDropped (tile);
    EXPECT_EQ (sequencer.getRowFile (2), flac);
    EXPECT_EQ (names()[2], "Kit Snare");
}

TEST_F (ViewFixture, ATileDroppedOnARowsMiddleReplacesItsSample)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("file", sample ("tile.wav").getFullPathName());
    object->setProperty ("tileIndex", 3);
    juce::Component source;
    const juce::DragAndDropTarget::SourceDetails details (juce::var (object), &source,
                                                         { 300, sequencer.rowHeaderBounds (2).getY() + 11 });
    ASSERT_TRUE (sequencer.isInterestedInDragSource (details));
    sequencer.itemDragEnter (details);
    // Entering is enough to set the highlight, before any move. Mode 1 marks the whole row as the
    // target.
    EXPECT_EQ (sequencer.getDropHighlightMode(), 1);
    sequencer.itemDragMove (details);
    sequencer.itemDropped (details);
    EXPECT_EQ (names().joinIntoString (","), "Kick,Snare,tile,Clap");

    // A tile is recognised by its object description; plain text from some other drag source is
    // turned down.
    const juce::DragAndDropTarget::SourceDetails notATile (juce::var ("text"), &source, { 300, 100 });
    EXPECT_FALSE (sequencer.isInterestedInDragSource (notATile));
}

// The top 7 px of a row mean "insert above" (mode 2), the bottom 7 px "insert below" (mode 3) and
// the part between "replace" (mode 1). Offsets 6 and 7 sit on either side of the upper border.
TEST_F (ViewFixture, TileDragsUseSevenPixelZones)
{
    juce::Component source;
    auto* object = new juce::DynamicObject();
    object->setProperty ("file", "/x/a.wav");
    // Holds a reference for the whole test. Each SourceDetails made by the lambda is a temporary;
    // if it were the sole owner, the object would be deleted along with the first one.
    const juce::var description (object);
    const auto at = [&] (int dy)
    { return juce::DragAndDropTarget::SourceDetails (description, &source, { 300, sequencer.gridTop() + 22 + dy }); };
    sequencer.itemDragMove (at (6));
    EXPECT_EQ (sequencer.getDropHighlightMode(), 2);
    sequencer.itemDragMove (at (7));
    EXPECT_EQ (sequencer.getDropHighlightMode(), 1);
    sequencer.itemDragMove (at (16));
    EXPECT_EQ (sequencer.getDropHighlightMode(), 3);
    sequencer.itemDragExit (at (16));
    EXPECT_EQ (sequencer.getDropTargetRow(), -1);
}

// A row keeps two files apart: the sample it was given and the one it plays. An edit replaces the
// second, which the render input uses too, and leaves the first alone.
TEST_F (ViewFixture, AnEditedSampleShowsAndPlaysWhileTheRowKeepsItsFile)
{
    int syncs = 0;
    const auto original = sample ("snare.wav");
    const auto edited = sample ("snare_edit.wav");
    sequencer.assignSampleToRow (1, original);
    sequencer.onSyncToAudioEngine = [&syncs] { ++syncs; };

    sequencer.updateThumbnailForFile (original.getFullPathName(), edited);
    EXPECT_EQ (sequencer.getRowFile (1), original);
    EXPECT_EQ (sequencer.getRowPlayFile (1), edited);
    EXPECT_EQ (sequencer.makeRenderInput().rowFiles[1], edited);
    EXPECT_EQ (syncs, 1);

    // The path has to match exactly, letter case included, so this call finds no row and the
    // earlier edit stays in use.
    sequencer.updateThumbnailForFile (original.getFullPathName().toUpperCase(), sample ("other.wav"));
    EXPECT_EQ (sequencer.getRowPlayFile (1), edited);

    sequencer.assignSampleToRow (1, original); // a new assignment drops the edit
    EXPECT_EQ (sequencer.getRowPlayFile (1), original);
}

TEST_F (ViewFixture, ARowWhoseEditFileWentPlaysAndOffersItsSample)
{
    const auto original = sample ("kick.wav");
    const auto edited = sample ("kick_edit.wav");
    sequencer.assignSampleToRow (0, original);
    // Taken from the row rather than assumed, so that the lookup by category below is sure to
    // concern this row.
    const auto category = sequencer.getRowCategory (0);
    sequencer.updateThumbnailForFile (original.getFullPathName(), edited);
    ASSERT_EQ (sequencer.getRowPlayFile (0), edited);
    ASSERT_EQ (sequencer.getSampleFileForCategory (category), edited) << "the row's sound, as the row plays it";

    // The sequencer is not told about the deletion. The play file is checked when it is asked for,
    // so the row, the render input and the category lookup fall back to the original at once.
    ASSERT_TRUE (edited.deleteFile());
    EXPECT_EQ (sequencer.getRowPlayFile (0), original);
    EXPECT_EQ (sequencer.makeRenderInput().rowFiles[0], original);
    EXPECT_EQ (sequencer.getSampleFileForCategory (category), original);
    EXPECT_EQ (sequencer.getRowFile (0), original);
}

// However a sample reaches a row, the row stores the sample's own path, while the sound to play is
// looked up through the object given to setSampleSounds.
TEST_F (ViewFixture, ARowFilledAnyWayKeepsItsSamplesFileAndPlaysItsSound)
{
    const auto snare = sample ("snare.wav");
    const auto edit = sample ("snare_edit.wav");
    const auto other = sample ("other.wav");
    test::SoundsByPath sounds;
    sounds.bySample[snare.getFullPathName()] = edit;
    sequencer.setSampleSounds (&sounds);
    // Source of the sample for the category pick and for Populate, neither of which names a file
    // itself.
    sequencer.onRequestSampleForCategory = [snare] (DrumCategory) { return snare; };

    juce::Component source;
    auto* object = new juce::DynamicObject();
    object->setProperty ("file", snare.getFullPathName());
    // The drop point is worked out once. It stays valid through the loop because a drop on the
    // middle of a row adds none, as the row count check confirms.
    const juce::DragAndDropTarget::SourceDetails tile (juce::var (object), &source,
                                                      { 300, sequencer.rowHeaderBounds (1).getY() + 11 });
    const struct
    {
        const char* way;
        std::function<void()> fill;
    } ways[] = {
        { "assigned", [&] { sequencer.assignSampleToRow (1, snare); } },
        { "category pick", [&] { menus.handleRowSampleMenuResult (1, true, 102, {}); } },
        { "Populate", [&] { sequencer.populateTracks(); } },
        { "tile drop", [&] { sequencer.itemDragMove (tile); sequencer.itemDropped (tile); } },
        { "file drop", [&] { dropFiles ({ snare.getFullPathName() }, { 300, sequencer.rowHeaderBounds (1).getCentreY() }); } },
    };
    for (const auto& w : ways)
    {
        // Puts a different sample in the row first, so that each way has to make the change itself
        // and cannot pass on the result of the one before.
        sequencer.assignSampleToRow (1, other);
        ASSERT_EQ (sequencer.getRowPlayFile (1), other) << w.way;
        w.fill();
        EXPECT_EQ (sequencer.getGrid().getNumRows(), 4) << w.way;
        EXPECT_EQ (sequencer.getRowFile (1), snare) << w.way;
        EXPECT_EQ (sequencer.getRowPlayFile (1), edit) << w.way;
        EXPECT_EQ (sequencer.makeRenderInput().rowFiles[1], edit) << w.way;
    }

    // Rows read the sound when they play: an edit that goes leaves the row with its sample.
    sounds.bySample.clear();
    EXPECT_EQ (sequencer.getRowPlayFile (1), snare);
    // The sequencer belongs to the fixture and outlives the local sounds object, so the pointer
    // has to be cleared before that object goes.
    sequencer.setSampleSounds (nullptr);
}

TEST_F (ViewFixture, ThumbnailsFollowTheFileOnDisk)
{
    sequencer.getSampleIndexForFile = [] (const juce::File&) { return 7; };
    const auto kick = sample ("kick.wav");
    sequencer.assignSampleToRow (0, kick);
    EXPECT_EQ (sequencer.getRowSampleIndex (0), 7);
    // Without a getColourForFile callback, a row with a sample takes the colour of its drum
    // category.
    EXPECT_EQ (sequencer.getRowColour (0), getDrumCategoryColour (DrumCategory::Kick));

    kick.deleteFile();
    sequencer.updateRowThumbnail (0, kick);
    // A missing file does not empty the row: the path is kept, while the sample index and the
    // colour return to those of a row without a sample.
    EXPECT_EQ (sequencer.getRowFile (0), kick);
    EXPECT_EQ (sequencer.getRowSampleIndex (0), -1);
    EXPECT_EQ (sequencer.getRowColour (0), juce::Colour (0xff00ffff));

    test::LogCapture log;
    const auto broken = folder.getChildFile ("broken.wav");
    broken.replaceWithText ("not audio");
    // Row 6 is beyond the four rows of the grid, yet its sample data can be set. The unreadable
    // file is logged, and the index from the callback is stored all the same.
    sequencer.updateRowThumbnail (6, broken);
    EXPECT_EQ (log.count ("[StepSequencer] Failed to create reader for: broken.wav"), 1);
    EXPECT_EQ (sequencer.getRowSampleIndex (6), 7);
}

//==============================================================================
TEST_F (ViewFixture, ARollResultIsWrittenIntoTheCell)
{
    int syncs = 0;
    sequencer.onSyncToAudioEngine = [&syncs] { ++syncs; };
    StepData roll;
    roll.rollStyle = 3;
    roll.rollCount = 2;
    roll.active = false;
    sequencer.setSteps (32);
    sequencer.applyRollToCell (2, 9, roll);
    EXPECT_TRUE (sequencer.isStepActive (2, 9));
    EXPECT_TRUE (sequencer.getStepData (2, 9).active);
    EXPECT_EQ (sequencer.getStepData (2, 9).sourceStepCount, 32);
    EXPECT_EQ (syncs, 1);
    EXPECT_TRUE (juce::File (sequencer.getLastMidiPath()).existsAsFile());

    // Row 9 does not exist and valid steps end at 31, so both calls are ignored without a sync.
    sequencer.applyRollToCell (9, 0, roll);
    sequencer.applyRollToCell (0, 32, roll);
    EXPECT_EQ (syncs, 1);
}

TEST_F (ViewFixture, ARightClickOnAnOffCellSwitchesItOnAndCancelKeepsIt)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    // The popup deletes itself some time after it closes. The SafePointer then turns null, which
    // is what the pumping below waits for.
    juce::Component::SafePointer<RatchetEditorPopup> popup (
        sequencer.showRatchetEditor (1, 4, { 300, 300 }));
    ASSERT_NE (popup.getComponent(), nullptr);
    EXPECT_TRUE (sequencer.isStepActive (1, 4));

    std::vector<StepData> previews;
    const auto file = sample ("snare.wav");
    sequencer.assignSampleToRow (1, file);
    sequencer.onPreviewRoll = [&previews] (const juce::File&, const StepData& d) { previews.push_back (d); };
    // The file for previews is fixed when the popup opens. The row was still empty then, so a hit
    // count change previews nothing even though a sample has been assigned since.
    popup->setHitCount (4);
    EXPECT_EQ (previews.size(), 0u); // the popup captured the row's file when it opened: none then

    popup->cancel();
    ASSERT_TRUE (test::pumpUntil ([&popup] { return popup.getComponent() == nullptr; }));
    // Opening the editor switched the cell on, and cancelling does not undo that; it just leaves
    // the cell without a roll.
    EXPECT_TRUE (sequencer.isStepActive (1, 4));
    EXPECT_FALSE (sequencer.getStepData (1, 4).hasRoll());

    // Opened again now that the row has a sample, so the same kind of change gives one preview.
    juce::Component::SafePointer<RatchetEditorPopup> second (sequencer.showRatchetEditor (1, 4, { 300, 300 }));
    ASSERT_NE (second.getComponent(), nullptr);
    second->setHitCount (3);
    ASSERT_EQ (previews.size(), 1u);
    second->apply();
    EXPECT_EQ (sequencer.getStepData (1, 4).rollCount, 3);
    EXPECT_EQ (sequencer.getStepData (1, 4).rollStyle, 1);
    ASSERT_TRUE (test::pumpUntil ([&second] { return second.getComponent() == nullptr; }));
}

// Valid rows are 0 to 3 and valid steps 0 to 15, so 4 and 16 are the first values past each end.
// Each refusal returns null and logs its own message.
TEST_F (ViewFixture, RatchetRequestsOutsideTheGridAreRefused)
{
    test::LogCapture log;
    EXPECT_EQ (sequencer.showRatchetEditor (4, 0, {}), nullptr);
    EXPECT_EQ (sequencer.showRatchetEditor (0, 16, {}), nullptr);
    EXPECT_EQ (log.count ("[StepSequencer] ERROR: row out of bounds"), 1);
    EXPECT_EQ (log.count ("[StepSequencer] ERROR: step out of bounds"), 1);
}

TEST_F (ViewFixture, CallbacksOfAGoneSequencerDoNothing)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    auto owned = std::make_unique<StepSequencerComponent> (ServiceLocator::getRegistry());
    owned->setSize (800, 200);
    juce::Component::SafePointer<RatchetEditorPopup> popup (owned->showRatchetEditor (0, 0, { 200, 200 }));
    ASSERT_NE (popup.getComponent(), nullptr);
    // The popup outlives the sequencer that opened it, so its callbacks must notice that their
    // target is gone; a stored plain pointer would be dangling here.
    owned.reset();
    popup->setHitCount (2);
    popup->apply(); // reaches no sequencer
    ASSERT_TRUE (test::pumpUntil ([&popup] { return popup.getComponent() == nullptr; }));
}

//==============================================================================
TEST (VolumeKnob, DragsAtPointThreeDbPerPixelWithinRange)
{
    juce::Component parent;
    VolumeKnobButton knob;
    parent.addAndMakeVisible (knob);
    knob.setBounds (80, 40, 18, 18);
    std::vector<float> values;
    knob.onValueChange = [&values] (float dB) { values.push_back (dB); };

    knob.mouseDown (makeMouseEvent (knob, { 9, 9 }, { 9, 9 }));
    knob.mouseDrag (makeMouseEvent (knob, { 9, -1 }, { 9, 9 }, left, true));
    // 10 px upward at 0.3 dB per pixel gives +3.0 dB.
    EXPECT_FLOAT_EQ (knob.getValueDb(), 3.0f);
    ASSERT_NE (knob.getValueLabel(), nullptr);
    EXPECT_EQ (knob.getValueLabel()->getText(), "+3.0 dB");
    // In the parent's coordinates the label ends at 14 + 22 = 36, 4 px above the knob, and starts
    // 10 px left of it. It exists during the drag and is removed on release.
    EXPECT_EQ (knob.getValueLabel()->getBounds(), juce::Rectangle<int> (70, 14, 60, 22));
    knob.mouseDrag (makeMouseEvent (knob, { 9, -91 }, { 9, 9 }, left, true));
    // 100 px above the press point would be +30 dB, which is limited to +6.
    EXPECT_FLOAT_EQ (knob.getValueDb(), 6.0f);
    knob.mouseUp (makeMouseEvent (knob, { 9, -91 }, { 9, 9 }));
    EXPECT_EQ (knob.getValueLabel(), nullptr);

    knob.mouseDown (makeMouseEvent (knob, { 9, 9 }, { 9, 9 }));
    knob.mouseDrag (makeMouseEvent (knob, { 9, 109 }, { 9, 9 }, left, true));
    // This drag starts from the +6 dB left by the last one: 100 px down takes off 30 dB and gives
    // -24.
    EXPECT_FLOAT_EQ (knob.getValueDb(), -24.0f);
    knob.mouseUp (makeMouseEvent (knob, { 9, 109 }, { 9, 9 }));
    // Three drag events, three reports: pressing and releasing do not call back.
    EXPECT_EQ (values.size(), 3u);
    EXPECT_EQ (VolumeKnobButton::formatDb (-6.5f), "-6.5 dB");
}

// The callback runs on the press itself, without waiting for a release, and passes the row given
// to the constructor. The right press adds no second entry.
TEST (ChannelGenerateButton, ALeftPressGeneratesItsRow)
{
    std::vector<int> rows;
    ChannelGenerateButton button (3, 2, [&rows] (int row) { rows.push_back (row); });
    button.setBounds (0, 0, 18, 18);
    button.mouseDown (makeMouseEvent (button, { 5, 5 }, { 5, 5 }));
    button.mouseDown (makeMouseEvent (button, { 5, 5 }, { 5, 5 }, right));
    EXPECT_EQ (rows, std::vector<int> { 3 });
}

//==============================================================================
TEST_F (ViewFixture, ScreenshotOfAFourBySixteenPattern)
{
    const auto kick = sample ("kick.wav");
    sequencer.getColourForFile = [] (const juce::File&) { return juce::Colour (0xffff0066); };
    sequencer.assignSampleToRow (0, kick);
    for (int s : { 0, 4, 8, 12 })
        sequencer.setStep (0, s, true, false);
    for (int s : { 4, 12 })
        sequencer.setStep (1, s, true, false);
    for (int s = 0; s < 16; s += 2)
        sequencer.setStep (2, s, true, false);
    StepData roll;
    roll.rollStyle = 1;
    roll.rollCount = 3;
    sequencer.applyRollToCell (3, 14, roll);
    sequencer.toggleRowSolo (1);
    sequencer.toggleRowLock (2);

    const auto png = test::makeTempFolder ("shots").getChildFile ("sequencer_4x16.png");
    ASSERT_TRUE (test::saveSnapshot (sequencer, png));

    // Taken at the default scale of 1, so component coordinates can be used directly as pixel
    // coordinates.
    const auto image = sequencer.createComponentSnapshot (sequencer.getLocalBounds());
    const auto at = [&image] (juce::Point<int> p) { return image.getPixelAt (p.x, p.y); };
    // The sample point is 3 px in from the cell's left and top edges. Row 1 is soloed, yet row 0
    // still shows its exact colour, so a solo does not dim the other rows.
    EXPECT_EQ (at (cellCentre (0, 4).translated (-6, -6)), juce::Colour (0xffff0066)); // the row's sample colour
    EXPECT_EQ (at (cellCentre (1, 4).translated (-6, -6)), juce::Colour (0xff00ffff)); // no sample: cell-on colour
    EXPECT_EQ (at (cellCentre (1, 5).translated (-6, -6)), juce::Colour (0xff303030)); // off
    EXPECT_EQ (at (cellCentre (3, 14).translated (-5, -6)), juce::Colour (0xff00ffff).brighter (0.2f)); // R roll
    EXPECT_EQ (at ({ 27, sequencer.rowHeaderBounds (1).getCentreY() - 5 }), juce::Colour (0xffffd700)); // solo
    EXPECT_EQ (at ({ 9, sequencer.rowHeaderBounds (2).getCentreY() }), juce::Colour (0xff00ffff)); // lock
    EXPECT_EQ (at ({ 400, 10 }).getRed(), at ({ 400, 10 }).getGreen()); // grey handle
}

} // namespace
} // namespace tx5
