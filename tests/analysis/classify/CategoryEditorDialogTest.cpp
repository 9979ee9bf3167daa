/*
 * Drives the category editor as a user would, by typing, clicking and dragging, then compares its
 * rows, the shared category store and the two files on disk. Most fixtures seed the store or the
 * presets file first, because a dialog takes its rows from them when it is built. Button clicks
 * and selector changes arrive through the message queue, so the tests pump messages before they
 * look. The last fixture opens real windows and needs a display.
 */
#include "analysis/classify/editor/CategoryEditorDialog.h"

#include "analysis/classify/CategoryFixtures.h"
#include "analysis/classify/CustomCategoryManager.h"
#include "core/UserFile.h"
#include "core/root/RootWorkflowTestSupport.h"
#include "support/LogCapture.h"
#include "support/SyntheticMouse.h"
#include "support/TestEnvironment.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <gtest/gtest.h>

#include <cmath>

namespace tx5
{
namespace
{

// Looks at direct children alone and returns the first button with exactly this text, or null. A
// button nested deeper, such as one inside a row, is not found.
juce::Button* findButton (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}

// Returns the first open top-level window of the wanted type, or null. With two of that type open,
// it says nothing about the second.
template <typename Window>
Window* findTopLevel()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = dynamic_cast<Window*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            return window;
    return nullptr;
}

// triggerClick() only posts the click, so messages are pumped to let it run before the caller
// checks its effect. A missing button fails the test, but the ASSERT leaves just this helper and
// the calling test carries on.
void click (juce::Component& parent, const juce::String& text)
{
    auto* button = findButton (parent, text);
    ASSERT_NE (button, nullptr) << text;
    button->triggerClick();
    test::pumpMessages (30);
}

// Gives each test empty files and a freshly loaded store. Both are needed because the store is a
// singleton that outlives a single test.
class CategoryEditorTest : public ::testing::Test
{
protected:
    void SetUp() override { reset(); }
    void TearDown() override
    {
        // Each round closes the first dialog window found and waits until another one, or none, is
        // first. The files are reset after this loop, so a window left open by a failed test is
        // dismissed before they are deleted.
        while (auto* window = findTopLevel<juce::DialogWindow>())
        {
            window->exitModalState (0);
            test::pumpUntil ([window] { return findTopLevel<juce::DialogWindow>() != window; }, 2000);
        }
        reset();
    }

    // The files go first, so that loadCategories() finds no saved categories to bring back.
    static void reset()
    {
        const auto presets = CategoryPresetStore::getPresetsFile();
        presets.deleteFile();
        CustomCategoryManager::getConfigFile().deleteFile();
        // A test may have installed a lambda that refers to its own local variables. It has to be
        // dropped before the load below, which could otherwise call it after those variables are
        // gone.
        store().onCategoriesChanged = nullptr;
        store().loadCategories();
    }

    static CustomCategoryManager& store() { return CustomCategoryManager::getInstance(); }

    // Call this before building a dialog: the tests expect the active preset to be shown as soon
    // as the dialog exists.
    static void writePresets (const juce::String& json)
    {
        ASSERT_TRUE (CategoryPresetStore::getPresetsFile().replaceWithText (json));
    }

    // One built-in band and one custom band, with "Live" as the active preset. The letters are
    // lower case in the file, while the row is expected to show "BG".
    static const char* livePresets()
    {
        return R"({"activePreset":"Live","presets":[{"name":"Live",
            "builtIn":[{"name":"Low","minFreq":20,"maxFreq":150,"color":"ff00ffff"}],
            "custom":[{"name":"Bongo","minFreq":300,"maxFreq":700,"color":"ff112233","letter":"bg"}]}]})";
    }

    // Gives a whole-pixel point on a band edge, 3 px inside the top or bottom of the bars, so that
    // it falls clearly in the built-in or the custom half. Rounding shifts x by half a pixel at
    // most, well within the 8 px reach of the hit test.
    static juce::Point<int> edgePoint (CategoryEditorDialog& dialog, float hz, bool customHalf)
    {
        const auto bars = dialog.getCoverageBars();
        const auto x = CategoryBandScale (bars).frequencyToX (hz);
        const auto y = customHalf ? bars.getBottom() - 3.0f : bars.getY() + 3.0f;
        return juce::Point<float> (x, y).roundToInt();
    }
};

TEST_F (CategoryEditorTest, OpensOnDefaultWithTheStoredCategories)
{
    store().replaceCategories ({ test::makeCategory ("Bongo", 300, 700, 0xff112233, "BG", 40),
                                 test::makeCategory ("Shaker", 6000, 12000, 0xff445566, "", 90) });
    CategoryEditorDialog dialog (store());

    EXPECT_EQ (dialog.getWidth(), 600);
    EXPECT_EQ (dialog.getHeight(), 550);
    EXPECT_EQ (dialog.getPresets().getCurrentPresetName(), "Default");
    EXPECT_EQ (dialog.getPresetSelector().getText(), "Default");
    // Default cannot be deleted, so its button is disabled; a user preset enables it.
    EXPECT_FALSE (findButton (dialog, "Delete")->isEnabled());

    const auto& builtIn = dialog.getBuiltInRows();
    ASSERT_EQ (builtIn.size(), 4u);
    const char* names[] = { "Kick", "Snare", "Perc", "HiHat" };
    // Five edges describe four adjoining bands: band i runs from edges[i] to edges[i + 1], so
    // Snare covers 250 to 800 Hz.
    const float edges[] = { 20, 250, 800, 3000, 20000 };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (builtIn[i]->getCategoryName(), names[i]);
        EXPECT_EQ (builtIn[i]->getMinHz(), edges[i]);
        EXPECT_EQ (builtIn[i]->getMaxHz(), edges[i + 1]);
        EXPECT_TRUE (builtIn[i]->getNameEditor().isReadOnly());
        EXPECT_FALSE (builtIn[i]->getLetterEditor().isVisible());
        EXPECT_FALSE (builtIn[i]->getDeleteButton().isVisible());
        // Rows are 40 px high and start 42 px apart, which leaves a gap of 2 px.
        EXPECT_EQ (builtIn[i]->getBounds(), juce::Rectangle<int> (0, (int) i * 42, 560, 40));
    }
    EXPECT_EQ (builtIn[0]->getMinEditor().getText(), "20");
    EXPECT_EQ (builtIn[3]->getMaxEditor().getText(), "20000");

    const auto& custom = dialog.getCustomRows();
    ASSERT_EQ (custom.size(), 2u);
    EXPECT_EQ (custom[0]->getCategoryName(), "Bongo");
    EXPECT_EQ (custom[0]->getLetter(), "BG");
    EXPECT_EQ (custom[1]->getLetter(), "?") << "an empty code reads ?";
    // The four built-in rows take 4 * 42 = 168 px and a gap of 20 px follows, so the first custom
    // row starts at 188 and the second at 188 + 42 = 230.
    EXPECT_EQ (custom[0]->getBounds(), juce::Rectangle<int> (0, 188, 560, 40));
    EXPECT_EQ (custom[1]->getBounds().getY(), 230);
    EXPECT_EQ (custom[0]->getDeleteButton().getBounds(), juce::Rectangle<int> (529, 6, 21, 28));
    EXPECT_EQ (custom[0]->getLetterEditor().getBounds(), juce::Rectangle<int> (183, 6, 31, 28));

    // The bars end at 15 + 570 = 585, leaving 15 px on either side of the 600 px dialog. Their
    // middle, where the built-in half ends, is at y 152.5.
    EXPECT_EQ (dialog.getCoverageBars(), juce::Rectangle<float> (15.0f, 122.0f, 570.0f, 61.0f));
    // Cancel ends at 492 + 96 = 588, 12 px from the right side, and OK ends 14 px before Cancel
    // begins. The row of buttons ends at 538, 12 px above the bottom.
    EXPECT_EQ (findButton (dialog, "Cancel")->getBounds(), juce::Rectangle<int> (492, 502, 96, 36));
    EXPECT_EQ (findButton (dialog, "OK")->getBounds(), juce::Rectangle<int> (382, 502, 96, 36));
    EXPECT_EQ (findButton (dialog, "+ Add Category")->getBounds(), juce::Rectangle<int> (12, 502, 116, 36));
}

TEST_F (CategoryEditorTest, NewRowsTakeTheNextColourAndTheFirstFreeLetters)
{
    CategoryEditorDialog dialog (store());
    // The sixth colour equals the first: the palette holds five colours and then starts again.
    const juce::uint32 colours[] = { 0xffff69b4, 0xff9370db, 0xff20b2aa, 0xffff7f50, 0xff87ceeb, 0xffff69b4 };
    for (int i = 0; i < 6; ++i)
        click (dialog, "+ Add Category");

    const auto& rows = dialog.getCustomRows();
    ASSERT_EQ (rows.size(), 6u);
    EXPECT_EQ (rows[0]->getCategoryName(), "New Category");
    EXPECT_EQ (rows[0]->getMinHz(), 1000.0f);
    EXPECT_EQ (rows[0]->getMaxHz(), 2000.0f);
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ (rows[i]->getRowColour().getARGB(), colours[i]) << i;
        // With no stored categories every letter is free at the start, so the six rows get A to F
        // in order.
        EXPECT_EQ (rows[i]->getLetter(), juce::String::charToString ((juce::juce_wchar) ('A' + i)));
    }

    // 22 rows use every letter a new row may take (P never is): the next gets "??".
    while (dialog.getCustomRows().size() < 22)
        dialog.addCategoryRow();
    // The 22nd row gets Z, the 26th letter, so four letters have been passed over on the way.
    EXPECT_EQ (dialog.getCustomRows().back()->getLetter(), "Z");
    dialog.addCategoryRow();
    EXPECT_EQ (dialog.getCustomRows().back()->getLetter(), "??");

    // Deleting a row leaves the others.
    auto* second = dialog.getCustomRows()[1].get();
    // The pointer was taken before the click and must not be used once messages are pumped, since
    // the row has left the list by then. 23 rows become 22, and C moves up to the place of B.
    second->getDeleteButton().triggerClick();
    test::pumpMessages (30);
    EXPECT_EQ (dialog.getCustomRows().size(), 22u);
    EXPECT_EQ (dialog.getCustomRows()[1]->getLetter(), "C");
}

// Covers the three things that happen to a typed code: it is filtered, shown in capitals, and
// judged by the background colour. The judgement is a warning and does not stop the code from
// being applied.
TEST_F (CategoryEditorTest, TypedLettersAreUpperCasedJudgedAndAppliedAsTyped)
{
    store().replaceCategories ({ test::makeCategory ("Bongo", 300, 700, 0xff112233, "A") });
    CategoryEditorDialog dialog (store());
    dialog.addCategoryRow();
    auto& editor = dialog.getCustomRows()[1]->getLetterEditor();
    const auto background = [&editor] { return editor.findColour (juce::TextEditor::backgroundColourId).getARGB(); };

    struct Case
    {
        const char* typed;
        const char* shown;
        juce::uint32 background;
    };
    // K and S are reserved and A belongs to the stored Bongo, so these three turn the background
    // to 0xff8b0000. "b7c" loses its digit, "xyz" is cut to two letters, and both keep the normal
    // background.
    const Case cases[] = {
        { "k", "K", 0xff8b0000 }, { "a", "A", 0xff8b0000 }, { "b7c", "BC", 0xff3a3a3a },
        { "xyz", "XY", 0xff3a3a3a }, { "s", "S", 0xff8b0000 },
    };
    for (const auto& c : cases)
    {
        // Selecting everything makes the insertion replace the previous case's text. Inserting at
        // the caret passes through the editor's input filter, as typing does.
        editor.selectAll();
        editor.insertTextAtCaret (c.typed);
        test::pumpMessages (20);
        EXPECT_EQ (editor.getText(), c.shown) << c.typed;
        EXPECT_EQ (background(), c.background) << c.typed;
    }

    editor.setText ("k", true); // text put in without the filter is upper-cased too
    test::pumpMessages (20);
    EXPECT_EQ (editor.getText(), "K");
    EXPECT_EQ (background(), 0xff8b0000u);

    dialog.applyChanges();
    const auto list = store().getCategories();
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (list[1].letter, "K") << "a reserved code is still applied";
}

// A row must stay tied to its stored category even when its name changes. The test renames one
// category, deletes another and adds a third, then applies all of it with a single OK.
TEST_F (CategoryEditorTest, OkKeepsTheIdentityOfStoredCategories)
{
    const auto seeded = test::makeCategory ("Bongo", 300, 700, 0xff112233, "BG", 50, DrumCategory::Kick, false);
    store().replaceCategories ({ seeded, test::makeCategory ("Gone", 100, 200, 0xff000011, "G") });
    int notifications = 0;
    // Installed after the seeding above, so that the store's change for the seed is not counted.
    store().onCategoriesChanged = [&] { ++notifications; };

    CategoryEditorDialog dialog (store());
    ASSERT_EQ (dialog.getCustomRows().size(), 2u);
    auto& bongo = *dialog.getCustomRows()[0];
    bongo.getNameEditor().setText ("Bongo Hi", true);
    bongo.getMinEditor().setText ("abc", true); // not a number: 0
    dialog.deleteRow (dialog.getCustomRows()[1].get());
    dialog.addCategoryRow();
    // Two rows with the same colour make the store choose another one for the later row.
    dialog.getCustomRows()[1]->setRowColour (bongo.getRowColour()); // clashes with the first row

    test::LogCapture logs;
    click (dialog, "OK");
    EXPECT_EQ (notifications, 1) << "one write, one change";

    const auto list = store().getCategories();
    ASSERT_EQ (list.size(), 2u);
    // The name has changed, yet id, priority, base category and the disabled flag come from the
    // stored entry. The editor rows have no fields for the last three, so a category rebuilt from
    // the row alone would lose them.
    EXPECT_EQ (list[0].id, seeded.id);
    EXPECT_EQ (list[0].name, "Bongo Hi");
    EXPECT_EQ (list[0].minFrequency, 0.0f);
    EXPECT_EQ (list[0].priority, 50);
    EXPECT_EQ (list[0].baseCategory, DrumCategory::Kick);
    EXPECT_FALSE (list[0].enabled);

    EXPECT_EQ (list[1].name, "New Category");
    // A category that was not stored before gets priority 100 and Perc as its base, and starts
    // with the letter its row was given.
    EXPECT_EQ (list[1].priority, 100);
    EXPECT_EQ (list[1].baseCategory, DrumCategory::Perc);
    EXPECT_EQ (list[1].color.getARGB(), 0xffff69b4u) << "the first free palette colour of the store";
    EXPECT_EQ (list[1].letter, "A");

    EXPECT_TRUE (logs.contains ("[CategoryEditorDialog] Applied 2 custom categories to manager"));
    const auto saved = juce::JSON::parse (CategoryPresetStore::getPresetsFile());
    EXPECT_EQ (saved["activePreset"].toString(), "Default");
}

// Fails on the old code: a full disk left only a log line.
TEST_F (CategoryEditorTest, AnOkThatCannotBeWrittenTellsTheUserOnce)
{
    store().replaceCategories ({ test::makeCategory ("Bongo", 300, 700, 0xff112233, "BG") });
    CategoryEditorDialog dialog (store());
    dialog.getCustomRows()[0]->getNameEditor().setText ("Bongo Hi", true);
    // The recorder stands in as the default look-and-feel, through which alert boxes are made, and
    // so sees the text of each message.
    test::AlertRecorder alerts;
    juce::LookAndFeel::setDefaultLookAndFeel (&alerts);
    // Declared after the recorder and therefore destroyed before it: the default is put back while
    // the recorder still exists, also when an ASSERT leaves the test early.
    struct Reset
    {
        ~Reset() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
    } reset;

    // Writes are refused just for this click. A failed ASSERT inside click() returns here, so the
    // hook is cleared in that case too and cannot spoil later tests.
    UserFileTestHooks::allowWrite = [] (const juce::File&) { return false; };
    click (dialog, "OK");
    UserFileTestHooks::allowWrite = nullptr;
    // Searches the modal components for the box by its title and returns null when it is not
    // there, so the same lambda serves to wait for its arrival and for its end. The return type is
    // spelled out because the two return statements have different types.
    const auto alert = [] () -> juce::AlertWindow*
    {
        auto* modal = juce::ModalComponentManager::getInstance();
        for (int i = 0; i < modal->getNumModalComponents(); ++i)
            if (auto* window = dynamic_cast<juce::AlertWindow*> (modal->getModalComponent (i)); window != nullptr
                && window->getName() == "Save Failed")
                return window;
        return nullptr;
    };
    ASSERT_TRUE (test::pumpUntil ([&] { return alert() != nullptr; }, 2000));
    // Comparing the whole list also checks the count: a second message, say one for each of the
    // two files, would fail here.
    EXPECT_EQ (alerts.messages, juce::StringArray ("The categories could not be written to your per-user folder "
                                                   "(custom_categories.json, category_presets.json). They stay in use "
                                                   "until the program closes."))
        << "one message for the one OK";
    alert()->exitModalState (0);
    ASSERT_TRUE (test::pumpUntil ([&] { return alert() == nullptr; }, 2000));
    test::pumpMessages (100); // the dismissed box is deleted by a posted call
    EXPECT_EQ (store().getCategories()[0].name, "Bongo Hi") << "in use until the program closes";
}

// Opens the same preset twice, first leaving with Cancel and then with OK. Both times the upper
// edge is changed to 999, so the difference in outcome comes from the button alone.
TEST_F (CategoryEditorTest, OkOnAUserPresetReplacesTheStoreAndUpdatesThePreset)
{
    const auto stored = test::makeCategory ("Bongo", 100, 200, 0xff112233, "BG", 30, DrumCategory::Tom);
    store().replaceCategories ({ test::makeCategory ("Other", 50, 60, 0xff000022, "O"), stored });
    writePresets (livePresets());
    // Both files are read before the first dialog is built, so that opening the dialog is also
    // covered by the comparison after Cancel.
    const auto fileBefore = CategoryPresetStore::getPresetsFile().loadFileAsString();
    const auto storeBefore = CustomCategoryManager::getConfigFile().loadFileAsString();

    {
        CategoryEditorDialog dialog (store());
        EXPECT_EQ (dialog.getPresets().getCurrentPresetName(), "Live");
        EXPECT_TRUE (findButton (dialog, "Delete")->isEnabled());
        ASSERT_EQ (dialog.getBuiltInRows().size(), 1u);
        EXPECT_EQ (dialog.getBuiltInRows()[0]->getCategoryName(), "Low");
        ASSERT_EQ (dialog.getCustomRows().size(), 1u);
        EXPECT_EQ (dialog.getCustomRows()[0]->getLetter(), "BG");
        dialog.getCustomRows()[0]->getMaxEditor().setText ("999", true);
        click (dialog, "Cancel");
    }
    EXPECT_EQ (CategoryPresetStore::getPresetsFile().loadFileAsString(), fileBefore) << "Cancel saves nothing";
    EXPECT_EQ (CustomCategoryManager::getConfigFile().loadFileAsString(), storeBefore);

    CategoryEditorDialog dialog (store());
    dialog.getCustomRows()[0]->getMaxEditor().setText ("999", true);
    click (dialog, "OK");

    const auto list = store().getCategories();
    ASSERT_EQ (list.size(), 1u);
    // The preset in the file has no id for Bongo, so the stored entry is found by name. It keeps
    // its id, priority 30 and Tom, but takes 300 to 999 Hz from the row. "Other" is not in the
    // preset and is gone from the store.
    EXPECT_EQ (list[0].id, stored.id) << "the same-named stored category";
    EXPECT_EQ (list[0].priority, 30);
    EXPECT_EQ (list[0].baseCategory, DrumCategory::Tom);
    EXPECT_EQ (list[0].minFrequency, 300.0f);
    EXPECT_EQ (list[0].maxFrequency, 999.0f);

    // A second store object reads the file anew, which proves that the change reached the disk and
    // not just the dialog's own copy.
    CategoryPresetStore reread;
    reread.loadPresets();
    EXPECT_EQ (reread.getCurrentPresetName(), "Live");
    EXPECT_EQ (reread.findPreset ("Live")->custom[0].maxFreq, 999.0f);
}

// The fallback bands are not those of Default: the third is named "Tom" here and "Perc" there. The
// gathered preset contains the four bands on show, although the file had none.
TEST_F (CategoryEditorTest, APresetWithoutBuiltInBandsShowsTheStoresFixedBands)
{
    writePresets (R"({"activePreset":"Bare","presets":[{"name":"Bare","custom":[{"name":"Bongo"}]}]})");
    CategoryEditorDialog dialog (store());
    ASSERT_EQ (dialog.getBuiltInRows().size(), 4u);
    EXPECT_EQ (dialog.getBuiltInRows()[2]->getCategoryName(), "Tom");
    EXPECT_EQ (dialog.getBuiltInRows()[2]->getRowColour().getARGB(), 0xff95e1a3u);
    ASSERT_EQ (dialog.getCustomRows().size(), 1u);
    EXPECT_EQ (dialog.getCustomRows()[0]->getLetter(), "?");
    EXPECT_EQ (dialog.gatherCurrentPreset().builtIn.size(), 4u);
}

TEST_F (CategoryEditorTest, DeletingTheShownPresetShowsDefault)
{
    store().replaceCategories ({ test::makeCategory ("Stored", 100, 200, 0xff112233, "ST") });
    writePresets (livePresets());
    CategoryEditorDialog dialog (store());
    // Calls the step behind the confirmation directly, so that no question box and no display are
    // needed.
    dialog.deletePresetConfirmed ("Live");

    EXPECT_EQ (dialog.getPresets().getCurrentPresetName(), "Default");
    EXPECT_FALSE (findButton (dialog, "Delete")->isEnabled());
    ASSERT_EQ (dialog.getCustomRows().size(), 1u);
    EXPECT_EQ (dialog.getCustomRows()[0]->getCategoryName(), "Stored");
    EXPECT_EQ (dialog.getPresetSelector().getNumItems(), 1);
    EXPECT_FALSE (CategoryPresetStore::getPresetsFile().loadFileAsString().contains ("Live"));
    // The selector may still have a change waiting in the queue. Pumping lets it run, and the
    // second check makes sure that it does not bring another preset back.
    test::pumpMessages (30);
    EXPECT_EQ (dialog.getPresets().getCurrentPresetName(), "Default");
}

// The custom rows of Default mirror the store, so extra rows saved under that name last only until
// the selector reloads the preset.
TEST_F (CategoryEditorTest, RowsSavedUnderDefaultGiveWayToTheStoreAgain)
{
    store().replaceCategories ({ test::makeCategory ("Stored", 100, 200, 0xff112233, "ST") });
    CategoryEditorDialog dialog (store());
    dialog.addCategoryRow();
    dialog.getBuiltInRows()[0]->getMaxEditor().setText ("180", true);

    dialog.saveCurrentAsPreset ("Default");
    dialog.refreshPresetList();
    dialog.savePresets();
    // This check has to come before any pumping: the reload is still queued, and both rows, the
    // stored one and the added one, are there.
    EXPECT_EQ (dialog.getCustomRows().size(), 2u);
    ASSERT_TRUE (test::pumpUntil ([&dialog] { return dialog.getCustomRows().size() == 1; }))
        << "the selector's reload shows the store's categories";
    EXPECT_EQ (dialog.getCustomRows()[0]->getCategoryName(), "Stored");
    EXPECT_EQ (dialog.getBuiltInRows()[0]->getMaxHz(), 180.0f) << "the saved built-in bands last while open";

    // Built while the first dialog is still open, yet it shows 250 and not 180: the edited
    // built-in band belongs to the first dialog's presets alone.
    CategoryEditorDialog reopened (store());
    EXPECT_EQ (reopened.getBuiltInRows()[0]->getMaxHz(), 250.0f) << "the next opening rebuilds Default";
}

// Calls the mouse handlers directly with made-up events, so no real pointer or window is involved.
// The steps build on each other, since each drag starts from the edges that the previous one left.
TEST_F (CategoryEditorTest, DraggingBandEdgesOnTheStrip)
{
    store().replaceCategories ({ test::makeCategory ("Bongo", 1000, 2000, 0xff112233, "BG") });
    CategoryEditorDialog dialog (store());
    auto& row = *dialog.getCustomRows()[0];
    test::LogCapture logs;

    // One whole gesture: press at the start, a single move to the end, release. The positions are
    // relative to the dialog and may lie outside it.
    const auto drag = [&dialog] (juce::Point<int> from, juce::Point<int> to)
    {
        dialog.mouseDown (test::makeMouseEvent (dialog, from, from));
        dialog.mouseDrag (test::makeMouseEvent (dialog, to, from, juce::ModifierKeys::leftButtonModifier, true));
        dialog.mouseUp (test::makeMouseEvent (dialog, to, from));
    };

    // The lower edge dragged far right stops 10 Hz below the upper one, then far left at 20 Hz.
    const auto lower = edgePoint (dialog, 1000.0f, true);
    // x 2000 lies far beyond the bars and counts as 20 kHz; the limit then gives 2000 - 10 = 1990
    // Hz.
    drag (lower, { 2000, lower.y });
    EXPECT_EQ (row.getMinHz(), 1990.0f);
    EXPECT_TRUE (logs.contains ("[CategoryEditorDialog] Started dragging category 0 min border"));
    EXPECT_TRUE (logs.contains ("[CategoryEditorDialog] Finished dragging"));
    // The point is worked out again because the edge has moved. At 190 px per decade, 1990 and
    // 2000 Hz are about 0.4 px apart and both round to x 395, so this press expects the lower edge
    // to win over the upper one.
    drag (edgePoint (dialog, 1990.0f, true), { -200, lower.y });
    EXPECT_NEAR (row.getMinHz(), 20.0f, 0.01f);
    EXPECT_GE (row.getMinHz(), 20.0f);

    // The lower edge now sits near 20 Hz at the far left, so the same spot can only take hold of
    // the upper edge of this row.
    const auto upper = edgePoint (dialog, 2000.0f, true);
    drag (upper, { 5000, upper.y });
    EXPECT_NEAR (row.getMaxHz(), 20000.0f, 0.1f);
    EXPECT_LE (row.getMaxHz(), 20000.0f);

    // The upper half holds the built-in bands: Snare's upper edge is 800 Hz.
    auto& snare = *dialog.getBuiltInRows()[1];
    const auto snareEdge = edgePoint (dialog, 800.0f, false);
    drag (snareEdge, { snareEdge.x + 40, snareEdge.y });
    // Built-in rows are logged as 1000 plus their index, which makes Snare, the second one, 1001;
    // custom rows use the plain index.
    EXPECT_TRUE (logs.contains ("[CategoryEditorDialog] Started dragging category 1001 max border"));
    EXPECT_GT (snare.getMaxHz(), 800.0f);
    EXPECT_EQ (dialog.getBuiltInRows()[2]->getMinHz(), 800.0f) << "only the dragged edge moves";

    // Away from every edge nothing is dragged; hovering an edge shows the resize cursor.
    const auto minBefore = row.getMinHz();
    // y 60 is above the bars, which begin at 122, so the press hits no edge and the move that
    // follows must change nothing.
    drag ({ 300, 60 }, { 500, 60 });
    EXPECT_EQ (row.getMinHz(), minBefore);
    dialog.mouseMove (test::makeMouseEvent (dialog, snareEdge, snareEdge, {}));
    EXPECT_EQ (dialog.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor));
    dialog.mouseExit (test::makeMouseEvent (dialog, { 0, 0 }, { 0, 0 }, {}));
    EXPECT_EQ (dialog.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
}

// Paints the dialog into an image and samples single pixels. Their positions come from the same
// scale that the strip uses, so the test follows a changed frequency mapping, while the y values
// rely on the bars running from 122 to 183.
TEST_F (CategoryEditorTest, PaintsTheDialogAndItsCoverageStrip)
{
    store().replaceCategories ({ test::makeCategory ("Bongo", 300, 700, 0xffff0000, "BG"),
                                 test::makeCategory ("Shaker", 5000, 15000, 0xff0000ff, "SH") });
    CategoryEditorDialog dialog (store());
    const auto image = dialog.createComponentSnapshot (dialog.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getPixelAt (300, 95).getARGB(), 0xff1a1a1au) << "background";
    EXPECT_EQ (image.getPixelAt (12, 140).getARGB(), 0xff0d0d0du) << "the strip";

    // A custom band fills the lower half at alpha 0.6, a built-in band the upper half at 0.4.
    const CategoryBandScale scale (dialog.getCoverageBars());
    const auto bongoX = (int) scale.frequencyToX (450.0f);
    // y 155 is just below the middle at 152.5. Pure red at 0.6 over the strip's 0x0d gives about
    // 0.6 * 255 + 0.4 * 13 = 158, above the limit of 140, while blue stays low.
    const auto custom = image.getPixelAt (bongoX, 155);
    EXPECT_GT (custom.getRed(), 140);
    EXPECT_LT (custom.getBlue(), 40);
    // 40 Hz lies inside Kick's 20 to 250 Hz, and y 126 is in the upper half, where no custom band
    // is drawn.
    const auto kick = image.getPixelAt ((int) scale.frequencyToX (40.0f), 126);
    EXPECT_LT (kick.getRed(), 40);
    EXPECT_GT (kick.getGreen(), 80);
}

// Band edges a damaged file holds: the strip is painted with every x finite and within the bars, a log line
// says so, and the file keeps its numbers. (-1 alone was drawn at 20 Hz before; its row shows the log line.)
struct StoredEdgeCase
{
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    const char* presets;    // "category_presets.json", or null
    const char* categories; // "custom_categories.json", or null
};

// The base fixture takes no parameter, so the parameter interface is added beside it; SetUp and
// TearDown still clean up around each row of the table.
class CategoryEditorStoredEdges : public CategoryEditorTest, public ::testing::WithParamInterface<StoredEdgeCase>
{
};

TEST_P (CategoryEditorStoredEdges, ArePaintedWithinTheStripAndKept)
{
    const auto& row = GetParam();
    if (row.presets != nullptr)
        writePresets (row.presets);
    if (row.categories != nullptr)
    {
        ASSERT_TRUE (CustomCategoryManager::getConfigFile().replaceWithText (row.categories));
        // SetUp has already loaded the store without a file, so the text written here counts only
        // after another load.
        store().loadCategories();
    }
    const auto presetsBefore = CategoryPresetStore::getPresetsFile().loadFileAsString();

    test::LogCapture logs;
    {
        CategoryEditorDialog dialog (store());
        const auto bars = dialog.getCoverageBars();
        const CategoryBandScale scale (bars);
        // Checks the positions by calculation first; the pixels below then check what the paint
        // code does with the same edges.
        for (const auto* rows : { &dialog.getBuiltInRows(), &dialog.getCustomRows() })
            for (const auto& r : *rows)
                for (const auto hz : { r->getMinHz(), r->getMaxHz() })
                {
                    const auto x = scale.frequencyToX (hz);
                    EXPECT_TRUE (std::isfinite (x)) << hz;
                    EXPECT_GE (x, bars.getX()) << hz;
                    EXPECT_LE (x, bars.getRight()) << hz;
                }

        const auto image = dialog.createComponentSnapshot (dialog.getLocalBounds(), true, 1.0f);
        EXPECT_EQ (image.getPixelAt (300, 95).getARGB(), 0xff1a1a1au) << "background";
        // The bars end at 585, so x 588 is still on the strip but past every band. A band drawn
        // too wide would change the colour there.
        const auto right = (int) bars.getRight() + 3;
        EXPECT_EQ (image.getPixelAt (right, (int) bars.getCentreY()).getARGB(), 0xff0d0d0du)
            << "nothing painted right of the bars";
        click (dialog, "Cancel");
    }
    // Checked after the dialog is gone, so that opening, painting and cancelling have all had
    // their chance to log or to write.
    EXPECT_TRUE (logs.contains ("beyond 20 Hz to 20 kHz: drawn within it, kept as it is"));
    EXPECT_EQ (CategoryPresetStore::getPresetsFile().loadFileAsString(), presetsBefore);
}

// Each row fills one of the two files and leaves the other out. 1e308 fits a double but not a
// float, and -1 has no logarithm, so neither has a place of its own on the scale. The lambda at
// the end turns the row's name into the test's name.
INSTANTIATE_TEST_SUITE_P (
    Table, CategoryEditorStoredEdges,
    ::testing::Values (
        StoredEdgeCase { "PresetEdgesOf1e308", R"({"activePreset":"Live","presets":[{"name":"Live",
            "builtIn":[{"name":"Low","minFreq":1e308,"maxFreq":1e308,"color":"ff00ffff"}],
            "custom":[{"name":"Bongo","minFreq":300,"maxFreq":1e308,"color":"ff112233","letter":"bg"}]}]})", nullptr },
        StoredEdgeCase { "PresetEdgesOfMinusOne", R"({"activePreset":"Live","presets":[{"name":"Live",
            "builtIn":[{"name":"Low","minFreq":-1,"maxFreq":-1,"color":"ff00ffff"}],
            "custom":[{"name":"Bongo","minFreq":-1,"maxFreq":700,"color":"ff112233","letter":"bg"}]}]})", nullptr },
        StoredEdgeCase { "CustomCategoryEdgesOf1e308AndMinusOne", nullptr,
                         R"({"categories":[{"id":"{8c6b4b1e-4d7c-4a3f-9d7e-1a2b3c4d5e6f}","name":"Wide",
            "minFrequency":-1,"maxFrequency":1e308,"color":"ffff0000","letter":"W","priority":1,"enabled":true,
            "baseCategory":5}]})" }),
    [] (const auto& info) { return std::string (info.param.name); });

// Windows: the real modal window, the preset dialogs and a screenshot.
class CategoryEditorWindowTest : public CategoryEditorTest
{
protected:
    // The display check comes first, so that a machine without one is skipped before anything is
    // prepared. The base call is still needed for the clean files and store.
    void SetUp() override
    {
        TX5_SKIP_WITHOUT_DISPLAY();
        CategoryEditorTest::SetUp();
    }

    // Opens the modal window and returns the editor inside it, or null if no window came up within
    // two seconds. The editor is the window's content, so the pointer is good only while that
    // window is open.
    static CategoryEditorDialog* openWindow()
    {
        EXPECT_TRUE (CategoryEditorDialog::showDialog (store()));
        test::pumpUntil ([] { return findTopLevel<juce::DialogWindow>() != nullptr; }, 2000);
        auto* window = findTopLevel<juce::DialogWindow>();
        return window != nullptr ? dynamic_cast<CategoryEditorDialog*> (window->getContentComponent()) : nullptr;
    }

    // Waits up to two seconds for a box and returns null if none appears, which the callers check
    // before using it.
    static juce::AlertWindow* waitForAlert()
    {
        test::pumpUntil ([] { return findTopLevel<juce::AlertWindow>() != nullptr; }, 2000);
        return findTopLevel<juce::AlertWindow>();
    }
};

// Opens the window twice and closes it by two routes: OK, which saves, and Escape, which does not.
TEST_F (CategoryEditorWindowTest, OpensAsAModalWindowThatOkAndEscapeClose)
{
    store().replaceCategories ({ test::makeCategory ("Bongo", 300, 700, 0xffff6b9d, "BG"),
                                 test::makeCategory ("Shaker", 5000, 15000, 0xff4fc3f7, "SH") });
    auto* dialog = openWindow();
    ASSERT_NE (dialog, nullptr);
    auto* window = findTopLevel<juce::DialogWindow>();
    EXPECT_EQ (window->getName(), "Category Editor");
    EXPECT_TRUE (window->isCurrentlyModal());
    EXPECT_FALSE (window->isResizable());
    EXPECT_EQ (window->getBackgroundColour().getARGB(), 0xff1a1a1au);
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_EQ (window->getBounds().getCentre().x, screen.getCentreX()) << "centred on the screen";

    const auto shots = test::makeTempFolder ("shots");
    EXPECT_TRUE (test::saveSnapshot (*dialog, shots.getChildFile ("category_editor.png")));
    EXPECT_TRUE (test::saveSnapshot (*window, shots.getChildFile ("category_editor_window.png")));

    dialog->getCustomRows()[0]->getNameEditor().setText ("Bongo Lo", true);
    test::LogCapture logs;
    click (*dialog, "OK");
    // The window closes through the message queue. After this wait the dialog pointer must not be
    // used again, so the next checks go to the log and the store.
    ASSERT_TRUE (test::pumpUntil ([] { return findTopLevel<juce::DialogWindow>() == nullptr; }, 2000));
    EXPECT_TRUE (logs.contains ("[CategoryEditorDialog] === CLOSING DIALOG ==="));
    EXPECT_EQ (store().getCategories()[0].name, "Bongo Lo");

    ASSERT_NE (openWindow(), nullptr);
    // The first OK has logged its own saving; without clearing, the last check would find those
    // lines.
    logs.clear();
    // keyPressed() is public in juce::Component, and being virtual the call still reaches the
    // window's own handling of the key.
    auto* reopened = static_cast<juce::Component*> (findTopLevel<juce::DialogWindow>());
    reopened->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (test::pumpUntil ([] { return findTopLevel<juce::DialogWindow>() == nullptr; }, 2000));
    EXPECT_FALSE (logs.contains ("SAVING PRESETS")) << "closing saves nothing";
}

TEST_F (CategoryEditorWindowTest, TheColourCallOutRecoloursTheRowAtOnce)
{
    store().replaceCategories ({ test::makeCategory ("Bongo", 300, 700, 0xff112233, "BG") });
    juce::Component host;
    host.setSize (700, 600);
    host.addToDesktop (0);
    host.setVisible (true);
    CategoryEditorDialog dialog (store());
    // The dialog sits in a plain visible host instead of its modal window. It is declared after
    // the host, so it is destroyed first and leaves its parent while that still exists.
    host.addAndMakeVisible (dialog);

    auto& row = *dialog.getCustomRows()[0];
    row.getColourButton().triggerClick();
    juce::ColourSelector* selector = nullptr;
    // The selector is two levels down: call-out box, its content, then the content's children. The
    // assignment inside the condition keeps the match, so selector is set once the wait succeeds.
    ASSERT_TRUE (test::pumpUntil ([&selector] {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* box = dynamic_cast<juce::CallOutBox*> (juce::Desktop::getInstance().getComponent (i)))
                for (auto* content : box->getChildren())
                    for (auto* child : content->getChildren())
                        if ((selector = dynamic_cast<juce::ColourSelector*> (child)) != nullptr)
                            return true;
        return false;
    }, 2000));
    EXPECT_EQ (selector->getCurrentColour().getARGB(), 0xff112233u);
    EXPECT_EQ (selector->getWidth(), 300);
    EXPECT_EQ (selector->getHeight(), 400);

    selector->setCurrentColour (juce::Colour (0xff00aa00));
    // The selector announces its new colour by a message, hence the wait. No OK is pressed: the
    // row, its button and the gathered preset take the colour while the call-out is still open.
    ASSERT_TRUE (test::pumpUntil ([&row] { return row.getRowColour().getARGB() == 0xff00aa00u; }, 2000));
    EXPECT_EQ (row.getColourButton().findColour (juce::TextButton::buttonColourId).getARGB(), 0xff00aa00u);
    EXPECT_EQ (dialog.gatherCurrentPreset().custom[0].color.getARGB(), 0xff00aa00u);

    // The box is closed and given time to go before the row, the dialog and the host it was opened
    // from are destroyed.
    if (auto* box = selector->findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
    test::pumpMessages (50);
}

// The first name is nothing but blanks and must save nothing; the second is saved without its
// outer blanks. The box suggests "Default" both times, which shows that the first round left the
// current preset alone.
TEST_F (CategoryEditorWindowTest, SavePresetAsksForATrimmedName)
{
    CategoryEditorDialog dialog (store());
    dialog.addCategoryRow();
    for (const auto* typed : { "   ", "  Mine  " })
    {
        click (dialog, "Save");
        auto* alert = waitForAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Save Preset");
        ASSERT_NE (alert->getTextEditor ("presetName"), nullptr);
        EXPECT_EQ (alert->getTextEditorContents ("presetName"), "Default");
        alert->getTextEditor ("presetName")->setText (typed);
        click (*alert, "Save");
        ASSERT_TRUE (test::pumpUntil ([] { return findTopLevel<juce::AlertWindow>() == nullptr; }, 2000));
    }

    EXPECT_EQ (dialog.getPresets().getCurrentPresetName(), "Mine");
    EXPECT_TRUE (findButton (dialog, "Delete")->isEnabled());
    EXPECT_EQ (dialog.getPresetSelector().getNumItems(), 2) << "the empty name was not saved";
    CategoryPresetStore reread;
    reread.loadPresets();
    ASSERT_NE (reread.findPreset ("Mine"), nullptr);
    EXPECT_EQ (reread.findPreset ("Mine")->custom.size(), 1u);
}

// The confirmation box lives on its own and can outlast the dialog that asked. The same answer is
// given twice, once after the dialog is destroyed and once while it is open.
TEST_F (CategoryEditorWindowTest, ADeleteConfirmedAfterTheDialogClosedDoesNothing)
{
    writePresets (livePresets());
    auto dialog = std::make_unique<CategoryEditorDialog> (store());
    click (*dialog, "Delete");
    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Delete Preset");
    // The order matters: the dialog goes while the box is still up, so the answer below arrives
    // with no dialog left to act on. The preset must still be in the file afterwards.
    dialog.reset();
    click (*alert, "Delete");
    ASSERT_TRUE (test::pumpUntil ([] { return findTopLevel<juce::AlertWindow>() == nullptr; }, 2000));
    EXPECT_TRUE (CategoryPresetStore::getPresetsFile().loadFileAsString().contains ("Live"));

    // Confirmed while it is open, the preset goes.
    dialog = std::make_unique<CategoryEditorDialog> (store());
    click (*dialog, "Delete");
    alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    click (*alert, "Delete");
    // The deletion runs when the box's answer is delivered, so the test waits for the visible
    // result, the switch to Default, before it reads the file.
    ASSERT_TRUE (test::pumpUntil ([&dialog] { return dialog->getPresets().getCurrentPresetName() == "Default"; }, 2000));
    EXPECT_FALSE (CategoryPresetStore::getPresetsFile().loadFileAsString().contains ("Live"));
}

} // namespace
} // namespace tx5
