/*
 * Drives the add-category dialog through synthetic mouse events and button clicks, then checks its
 * result, its completion callback, the log, the settings and the category file. Painting fills in
 * the hit areas, so a test paints, reads the bounds and then presses; after a change of tab or an
 * opened group it paints again. The base fixture puts a chosen category list into the singleton
 * store and builds a fresh dialog on it. One derived fixture starts on the saved tab with three
 * categories, and another opens the dialog in its real modal window. Button clicks and message
 * boxes are asynchronous, so those tests pump messages or wait for windows.
 */
#include "../analysis/classify/CategoryFixtures.h"
#include "analysis/classify/CustomCategoryManager.h"
#include "core/platform/UserFolders.h"
#include "patterns/AddCategoryDialog.h"
#include "patterns/RecentCategories.h"
#include "support/DesktopWindows.h"
#include "support/LogCapture.h"
#include "support/SyntheticMouse.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

using Result = AddCategoryDialog::Result;

/** Hit areas are rebuilt by painting, as on screen. */
void paintOnce (juce::Component& component)
{
    // The returned image is dropped; what matters is that paint runs and stores the chip and row
    // rectangles. Without this call a freshly built dialog has no bounds to index into.
    component.createComponentSnapshot (component.getLocalBounds());
}

void press (AddCategoryDialog& dialog, juce::Point<int> p)
{
    // Calls the handler directly, so the point is in the dialog's own coordinates and no child
    // component gets a chance to take the click. The effect is there as soon as this returns, with
    // no message pumping.
    dialog.mouseDown (test::makeMouseEvent (dialog, p, p));
}

void hover (AddCategoryDialog& dialog, juce::Point<int> p)
{
    // The empty modifiers mean that no mouse button is held, so this is a plain move and not a
    // drag.
    dialog.mouseMove (test::makeMouseEvent (dialog, p, p, juce::ModifierKeys()));
}

juce::var storedFile()
{
    // Reads from disk and not from the manager's memory, so a test sees what was really written. A
    // missing or malformed file parses to a void var, on which getProperty returns its fallback.
    return juce::JSON::parse (CustomCategoryManager::getConfigFile());
}

void clickBoxButton (juce::AlertWindow& box, const juce::String& text)
{
    // Finds the button by its visible text among the direct children. triggerClick only posts the
    // click, so the caller must let messages run before it looks for the effect.
    for (auto* child : box.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
            return button->triggerClick();
    ADD_FAILURE() << "no button " << text;
}

/** A dialog on a store read from a real "custom_categories.json" in the sandbox per-user folder. */
class AddCategory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Recent picks live in the settings and not in the category store, so useStored alone
        // would let picks from an earlier test show up as chips.
        forgetRecentPicks();
        useStored ({});
    }

    void TearDown() override
    {
        // The file goes first, then the reload: the manager is shared by all tests in the process,
        // and deleting the file alone would leave this test's categories in its memory.
        CustomCategoryManager::getConfigFile().deleteFile();
        CustomCategoryManager::getInstance().loadCategories();
        forgetRecentPicks();
    }

    static void forgetRecentPicks()
    {
        // Removes the one key that holds the recent picks and leaves other settings as they are.
        updateSettings (".settings", [] (juce::PropertiesFile& settings) { settings.removeValue (RecentCategories::settingsKey); });
    }

    // Can be called repeatedly within a test to stand for a new opening of the dialog. The
    // previous dialog is destroyed, so references taken from it, such as its result or chip
    // bounds, must be fetched again afterwards.
    void useStored (std::vector<CustomCategory> categories)
    {
        CustomCategoryManager::getInstance().replaceCategories (std::move (categories));
        // Reading the list back after replacing it sends the categories through the file, so the
        // tests also cover what saving and loading do to them.
        CustomCategoryManager::getInstance().loadCategories();
        // Built after the store is filled, so the dialog meets the new categories from its
        // construction on.
        dialog_ = std::make_unique<AddCategoryDialog>();
        completions_.clear();
        // Records each call instead of just the last flag, so comparing with a one-element vector
        // proves both the value and that the callback ran exactly once. Capturing this is fine
        // because the fixture owns the dialog.
        dialog_->onComplete = [this] (bool confirmed) { completions_.push_back (confirmed); };
    }

    std::unique_ptr<AddCategoryDialog> dialog_;
    std::vector<bool> completions_;
};

TEST_F (AddCategory, ConstructionTabsAndLayout)
{
    auto& d = *dialog_;
    EXPECT_EQ (d.getWidth(), 500);
    EXPECT_EQ (d.getHeight(), 450);
    EXPECT_EQ (d.getActiveTab(), 0);
    // The three tabs share the width left by 2 pixel margins and 4 pixel gaps: 500 - 4 - 8 = 488,
    // which is 162 each with 2 over. The last tab takes the rest, so it is 164 wide and ends at
    // 498.
    EXPECT_EQ (d.getTabButton (0).getBounds(), juce::Rectangle<int> (2, 42, 162, 32));
    EXPECT_EQ (d.getTabButton (1).getBounds(), juce::Rectangle<int> (168, 42, 162, 32));
    EXPECT_EQ (d.getTabButton (2).getBounds(), juce::Rectangle<int> (334, 42, 164, 32));
    EXPECT_EQ (d.getNameEditor().getBounds(), juce::Rectangle<int> (15, 227, 470, 35));
    EXPECT_EQ (d.getSaveToLibraryToggle().getBounds(), juce::Rectangle<int> (15, 277, 200, 30));
    // The bottom buttons keep a 15 pixel margin: 365 + 120 = 485 and 390 + 45 = 435 in a 500 by
    // 450 dialog. The add button ends at 355, 10 pixels to the left of Cancel.
    EXPECT_EQ (d.getCancelButton().getBounds(), juce::Rectangle<int> (365, 390, 120, 45));
    EXPECT_EQ (d.getAddCategoryButton().getBounds(), juce::Rectangle<int> (215, 390, 140, 45));
    // Centred, since (500 - 100) / 2 = 200. It overlaps the add button's area, which works because
    // the two are never visible on the same tab.
    EXPECT_EQ (d.getCloseButton().getBounds(), juce::Rectangle<int> (200, 395, 100, 35));
    EXPECT_TRUE (d.getSaveToLibraryToggle().getToggleState());
    EXPECT_EQ (d.getNameEditor().getTextToShowWhenEmpty(), "Enter sub-category name...");

    struct TabCase
    {
        int tab;
        bool customControls, close;
    };
    // The dialog opens on tab 0, so this order makes each click a real change and ends by
    // returning to the first tab.
    for (const auto& c : { TabCase { 1, true, false }, TabCase { 2, false, true }, TabCase { 0, false, true } })
    {
        d.getTabButton (c.tab).triggerClick();
        // The click is delivered as a message, so the active tab changes only once the queue has
        // run.
        test::pumpMessages (5);
        EXPECT_EQ (d.getActiveTab(), c.tab);
        // Looks at all three buttons, so a tab that kept its highlight after losing the selection
        // would fail too.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (d.getTabButton (i).findColour (juce::TextButton::buttonColourId).getARGB(),
                       i == c.tab ? 0xff3a3a6au : 0xff252540u) << c.tab << " " << i;
        for (auto* control : std::initializer_list<juce::Component*> { &d.getNameEditor(), &d.getSaveToLibraryToggle(),
                                                                       &d.getAddCategoryButton(), &d.getCancelButton() })
            EXPECT_EQ (control->isVisible(), c.customControls) << c.tab;
        EXPECT_EQ (d.getCloseButton().isVisible(), c.close) << c.tab;
    }
}

TEST_F (AddCategory, EveryStandardChipGivesItsSoundAndCompletesOnce)
{
    paintOnce (*dialog_);
    const auto& bounds = dialog_->getStandardChipBounds();
    ASSERT_EQ (bounds.size(), 8u);
    // Four chips fit in a row with 8 pixel gaps: (470 - 24) / 4 gives 111 after rounding down.
    // Chip 7 is the fourth in the second row, so x is 15 + 3 * 119 = 372 and y is 116 + 40 = 156.
    EXPECT_EQ (bounds[0], juce::Rectangle<int> (15, 116, 111, 32));
    EXPECT_EQ (bounds[7], juce::Rectangle<int> (372, 156, 111, 32));

    struct ChipCase
    {
        int index;
        const char* name;
        DrumCategory category;
        juce::uint32 argb;
    };
    // The two hat chips share a category and a colour, so only the name in the result tells them
    // apart.
    const ChipCase cases[] = { { 0, "CRASH", DrumCategory::Cymbal, 0xff66ff00 }, { 1, "TOM", DrumCategory::Tom, 0xffffff00 },
                               { 2, "RIDE", DrumCategory::Ride, 0xffaa66ff },    { 3, "CLAP", DrumCategory::Clap, 0xffff9966 },
                               { 4, "OPEN HAT", DrumCategory::HiHat, 0xff00ff66 }, { 5, "CLOSED HAT", DrumCategory::HiHat, 0xff00ff66 },
                               { 6, "SHAKER", DrumCategory::Perc, 0xffffdd44 }, { 7, "DISCARD", DrumCategory::Discard, 0xff444444 } };
    for (const auto& c : cases)
    {
        // A new dialog per chip, because the test expects exactly one completion and an untouched
        // result before the press. It has not been painted yet, hence the paint that follows.
        useStored ({});
        paintOnce (*dialog_);
        // Must exist before the press, since the message is logged during it.
        test::LogCapture logs;
        press (*dialog_, dialog_->getStandardChipBounds()[(size_t) c.index].getCentre());
        const auto& r = dialog_->getResult();
        EXPECT_TRUE (r.confirmed) << c.name;
        EXPECT_EQ (r.name, c.name);
        EXPECT_EQ (r.category, c.category) << c.name;
        EXPECT_EQ (r.colour.getARGB(), c.argb) << c.name;
        EXPECT_FALSE (r.isSubcategory);
        EXPECT_TRUE (r.subcategoryName.isEmpty());
        EXPECT_TRUE (r.customCategoryId.isNull());
        EXPECT_EQ (completions_, std::vector<bool> { true }) << c.name;
        EXPECT_TRUE (logs.contains (juce::String ("[AddCategoryDialog] Standard chip clicked: ") + c.name));
    }

    useStored ({});
    paintOnce (*dialog_);
    // Chip 0 ends at x 126 and chip 1 starts at 134, so x 130 falls between them, while y 120 is
    // inside the first row.
    press (*dialog_, { 15 + 111 + 4, 120 }); // the gap between two chips
    // Below the standard chips, whose second row ends at y 188.
    press (*dialog_, { 250, 300 });
    EXPECT_TRUE (completions_.empty());
    EXPECT_FALSE (dialog_->getResult().confirmed);
}

TEST_F (AddCategory, HoverFollowsTheChipUnderThePointer)
{
    paintOnce (*dialog_);
    const auto chip = dialog_->getStandardChipBounds()[2];
    hover (*dialog_, chip.getCentre());
    EXPECT_EQ (dialog_->getHoveredStandardChip(), 2);
    hover (*dialog_, chip.getTopLeft());
    EXPECT_EQ (dialog_->getHoveredStandardChip(), 2) << "left and top edges belong to the chip";
    // Rectangles are half open: getRight() is x plus width, the first column outside the chip. The
    // point still lies in the row, so only the horizontal edge is being tested.
    hover (*dialog_, { chip.getRight(), chip.getY() });
    EXPECT_EQ (dialog_->getHoveredStandardChip(), -1);
    // Switching the tab must be followed by a paint, because the base chips get their bounds when
    // the CUSTOM tab is drawn.
    dialog_->setActiveTab (1);
    paintOnce (*dialog_);
    hover (*dialog_, dialog_->getBaseChipBounds()[3].getCentre());
    EXPECT_EQ (dialog_->getHoveredStandardChip(), -1) << "the CUSTOM tab tracks no hover";
}

TEST_F (AddCategory, BaseChipsAndPreviewText)
{
    dialog_->setActiveTab (1);
    paintOnce (*dialog_);
    const auto& chips = dialog_->getBaseChipBounds();
    ASSERT_EQ (chips.size(), 9u);
    // Six chips per row at a step of 70 pixels, so chip 5 starts at 15 + 5 * 70 = 365. Chip 6
    // begins the second row at 141 + 28 = 169, with no vertical gap.
    EXPECT_EQ (chips[0], juce::Rectangle<int> (15, 141, 68, 28));
    EXPECT_EQ (chips[5], juce::Rectangle<int> (365, 141, 68, 28));
    EXPECT_EQ (chips[6], juce::Rectangle<int> (15, 169, 68, 28));

    // The first base is selected from the start, and question marks stand in while the name is
    // blank.
    EXPECT_EQ (dialog_->getPreviewText(), "KICK - ???");
    press (*dialog_, chips[1].getCentre());
    EXPECT_EQ (dialog_->getSelectedBaseIndex(), 1);
    // The preview trims the text and puts it in upper case, so "  ghost " shows as GHOST. A name
    // of spaces alone counts as blank below.
    dialog_->getNameEditor().setText ("  ghost ");
    EXPECT_EQ (dialog_->getPreviewText(), "SNARE - GHOST");
    // Chip 0 ends at x 83 and chip 1 starts at 85. A miss keeps the earlier selection instead of
    // clearing it.
    press (*dialog_, { 84, 150 }); // between two chips
    EXPECT_EQ (dialog_->getSelectedBaseIndex(), 1);
    press (*dialog_, chips[8].getCentre());
    EXPECT_EQ (dialog_->getPreviewText(), "DISCARD - GHOST");
    dialog_->getNameEditor().setText ("   ");
    EXPECT_EQ (dialog_->getPreviewText(), "DISCARD - ???");
    // One past the last of the nine bases. The setter accepts it, and the preview falls back to
    // UNKNOWN.
    dialog_->setSelectedBaseIndex (9);
    EXPECT_EQ (dialog_->getPreviewText(), "UNKNOWN - ???");
    EXPECT_TRUE (completions_.empty());
}

TEST_F (AddCategory, CreatingASubcategoryStoresItOnlyWithSaveToLibrary)
{
    for (const bool save : { true, false })
    {
        useStored ({});
        dialog_->setActiveTab (1);
        dialog_->setSelectedBaseIndex (1);
        dialog_->getNameEditor().setText ("ghost");
        // Sets the state without notifying listeners, so the dialog has to read the toggle at the
        // moment of creation.
        dialog_->getSaveToLibraryToggle().setToggleState (save, juce::dontSendNotification);
        test::LogCapture logs;
        dialog_->getAddCategoryButton().triggerClick();
        test::pumpMessages (5);

        const auto& r = dialog_->getResult();
        EXPECT_TRUE (r.confirmed);
        EXPECT_EQ (r.category, DrumCategory::Snare);
        EXPECT_EQ (r.name, "SNARE - GHOST");
        // For a new sub-category this is the typed part alone, while the name carries the base as
        // a prefix. Picks from the saved list differ: there both fields hold the full name.
        EXPECT_EQ (r.subcategoryName, "GHOST");
        EXPECT_TRUE (r.isSubcategory);
        // The sub-category colour is derived from the base colour, made lighter so the two can be
        // told apart.
        EXPECT_EQ (r.colour, juce::Colour (0xff00ffff).brighter (0.2f));
        EXPECT_EQ (completions_, std::vector<bool> { true });
        EXPECT_TRUE (logs.contains ("[AddCategoryDialog] Created custom sub-category: SNARE - GHOST"));

        const auto file = storedFile();
        const auto categories = file.getProperty ("categories", {});
        const auto* list = categories.getArray();
        // Holds in both passes: an empty store still writes a "categories" array, so an unsaved
        // creation is seen as an empty list and not as a missing one.
        ASSERT_NE (list, nullptr);
        if (! save)
        {
            EXPECT_TRUE (r.customCategoryId.isNull());
            EXPECT_TRUE (list->isEmpty());
            // Without saving, the result is still confirmed and complete except for a null id, and
            // there is no stored entry to compare.
            continue;
        }
        ASSERT_EQ (list->size(), 1);
        const auto stored = CustomCategory::fromJson ((*list)[0]);
        EXPECT_EQ (stored.id, r.customCategoryId);
        EXPECT_EQ (stored.name, "SNARE - GHOST");
        EXPECT_FLOAT_EQ (stored.minFrequency, 250.0f);
        EXPECT_FLOAT_EQ (stored.maxFrequency, 800.0f);
        EXPECT_EQ (stored.letter, "SN");
        EXPECT_EQ (stored.priority, 50);
        EXPECT_EQ (stored.baseCategory, DrumCategory::Snare);
        EXPECT_EQ (stored.color, r.colour);
    }
}

TEST_F (AddCategory, AStoredColourClashChangesOnlyTheStoredCopy)
{
    // The default base is KICK, and this is the very colour the dialog derives for its
    // sub-categories. Storing it beforehand forces the clash.
    const auto taken = juce::Colour (0xffff0066).brighter (0.2f);
    useStored ({ test::makeCategory ("Other", 20, 250, taken.getARGB(), "OT") });
    dialog_->getNameEditor().setText ("deep");
    // Called directly, so the outcome is there at once without pumping. Saving is on by default,
    // which is why the result has an id to look up.
    dialog_->createSubcategory();
    EXPECT_EQ (dialog_->getResult().colour, taken);
    const auto stored = CustomCategoryManager::getInstance().getCategoryById (dialog_->getResult().customCategoryId);
    ASSERT_TRUE (stored.has_value());
    EXPECT_EQ (stored->name, "KICK - DEEP");
    EXPECT_NE (stored->color, taken);
}

TEST_F (AddCategory, AnInvalidBaseOnlyLogs)
{
    // A name that is not blank rules out the missing-name question, so the index is what stops the
    // creation.
    dialog_->getNameEditor().setText ("x");
    dialog_->setSelectedBaseIndex (-1);
    test::LogCapture logs;
    dialog_->createSubcategory();
    EXPECT_TRUE (logs.contains ("[AddCategoryDialog] ERROR: Invalid base category index: -1"));
    EXPECT_TRUE (completions_.empty());
    EXPECT_TRUE (CustomCategoryManager::getInstance().getCategories().empty());
}

TEST_F (AddCategory, ABlankNameAsksForOneAndKeepsTheDialogOpen)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    for (const auto* text : { "", "   " })
    {
        dialog_->getNameEditor().setText (text);
        dialog_->createSubcategory();
        auto* box = test::waitForDesktopWindow<juce::AlertWindow> ("Name Required");
        ASSERT_NE (box, nullptr) << "'" << text << "'";
        // Dismisses the box, and the wait below makes sure it is gone. Otherwise the second pass
        // could find the box of the first.
        box->exitModalState (0);
        EXPECT_TRUE (test::windowGoes ("Name Required"));
    }
    EXPECT_TRUE (completions_.empty());
    EXPECT_FALSE (dialog_->getResult().confirmed);
    EXPECT_TRUE (CustomCategoryManager::getInstance().getCategories().empty());
}

TEST_F (AddCategory, CancelAndCloseGiveAnUnconfirmedDefaultResult)
{
    for (const int which : { 0, 1 })
    {
        useStored ({});
        // Cancel is visible on the CUSTOM tab and Close on the other two, so each button is tried
        // on a tab that shows it.
        dialog_->setActiveTab (which == 0 ? 1 : 2);
        (which == 0 ? dialog_->getCancelButton() : dialog_->getCloseButton()).triggerClick();
        test::pumpMessages (5);
        const auto& r = dialog_->getResult();
        EXPECT_FALSE (r.confirmed);
        // Perc is the category of an untouched result, so callers must look at confirmed before
        // they use it. The colour is likewise the default, fully transparent one.
        EXPECT_EQ (r.category, DrumCategory::Perc);
        EXPECT_TRUE (r.name.isEmpty() && r.subcategoryName.isEmpty());
        EXPECT_EQ (r.colour.getARGB(), 0u);
        EXPECT_EQ (completions_, std::vector<bool> { false });
    }
}

/** Opens the group that lists the saved category and clicks its "[+]", as a user does on the SAVED tab. */
void pickSaved (AddCategoryDialog& dialog, const juce::String& name)
{
    // Expects the target group to be collapsed, as in a new dialog. The disclosure press is a
    // toggle and would close an open group.
    dialog.setActiveTab (AddCategoryDialog::savedTab);
    paintOnce (dialog);
    const auto& groups = dialog.getSavedGroups();
    // A category may be listed in several groups; the first group that has it is used.
    for (int g = 0; g < (int) groups.size(); ++g)
        for (int i = 0; i < (int) groups[(size_t) g].items.size(); ++i)
        {
            if (groups[(size_t) g].items[(size_t) i].name != name)
                continue;
            // A negative itemIndex marks the row of the group itself.
            for (const auto& row : dialog.getSavedRows())
                if (row.itemIndex < 0 && row.groupIndex == g)
                    press (dialog, row.disclosureArea.getCentre());
            // Item rows appear only after this repaint, so the search for the add area has to
            // start again on the new rows.
            paintOnce (dialog);
            for (const auto& row : dialog.getSavedRows())
                if (row.groupIndex == g && row.itemIndex == i)
                    return press (dialog, row.addArea.getCentre());
        }
    ADD_FAILURE() << "no saved row for " << name;
}

/** The colour at the centre of a chip's dot. */
juce::Colour dotColour (AddCategoryDialog& dialog, juce::Rectangle<int> chip)
{
    // Scale 1 keeps one image pixel per dialog unit, so the chip's coordinates can index the image
    // directly.
    const auto image = dialog.createComponentSnapshot (dialog.getLocalBounds(), false, 1.0f);
    return image.getPixelAt (chip.getX() + 14, chip.getCentreY());
}

TEST_F (AddCategory, RecentChipsShowTheLastPicksAcrossOpenings)
{
    // Three distinct colours, so the dot colour alone shows which category a chip stands for.
    const std::vector<CustomCategory> stored { test::makeCategory ("KICK - SUB", 40, 90, 0xff102030, "KB"),
                                               test::makeCategory ("SNARE - RIM", 300, 900, 0xff405060, "SN"),
                                               test::makeCategory ("HIHAT - TICK", 4000, 12000, 0xff708090, "HH") };
    useStored (stored);
    paintOnce (*dialog_);
    EXPECT_TRUE (dialog_->getRecentChipBounds().empty()) << "nothing picked yet";

    // Two picks, each in its own opening of the dialog, then a third opening.
    pickSaved (*dialog_, "KICK - SUB");
    ASSERT_EQ (completions_, std::vector<bool> { true });
    useStored (stored);
    pickSaved (*dialog_, "HIHAT - TICK");
    ASSERT_EQ (completions_, std::vector<bool> { true });
    useStored (stored);
    // Newest first, read by a dialog built after both picks, so the order must have come from the
    // saved settings.
    EXPECT_EQ (dialog_->getRecentCategoryNames(), juce::StringArray ({ "HIHAT - TICK", "KICK - SUB" }));
    paintOnce (*dialog_);
    const auto chips = dialog_->getRecentChipBounds();
    ASSERT_EQ (chips.size(), 2u);
    const auto standard = dialog_->getStandardChipBounds();
    // Recent chips use the same column grid as the standard ones.
    EXPECT_EQ (chips[0].getX(), standard[0].getX());
    EXPECT_EQ (chips[1].getX(), standard[1].getX());
    EXPECT_EQ (chips[0].getWidth(), standard[0].getWidth());
    EXPECT_EQ (chips[0].getHeight(), 32);
    EXPECT_EQ (chips[0].getY(), 246) << "below the RECENTLY USED title";
    EXPECT_EQ (dotColour (*dialog_, chips[0]), juce::Colour (0xff708090));
    EXPECT_EQ (dotColour (*dialog_, chips[1]), juce::Colour (0xff102030));
    hover (*dialog_, chips[1].getCentre());
    EXPECT_EQ (dialog_->getHoveredRecentChip(), 1);
    EXPECT_EQ (dialog_->getHoveredStandardChip(), -1);

    // A recent chip gives its stored category and moves first.
    test::LogCapture logs;
    press (*dialog_, chips[1].getCentre());
    const auto& r = dialog_->getResult();
    EXPECT_TRUE (r.confirmed);
    EXPECT_EQ (r.category, DrumCategory::Kick);
    EXPECT_EQ (r.name, "KICK - SUB");
    EXPECT_EQ (r.subcategoryName, "KICK - SUB");
    EXPECT_TRUE (r.isSubcategory);
    EXPECT_EQ (r.colour, juce::Colour (0xff102030));
    // Looked up by name in the store, so the check does not depend on the id in the local vector.
    EXPECT_EQ (r.customCategoryId, CustomCategoryManager::getInstance().getCategoryByName ("KICK - SUB")->id);
    EXPECT_EQ (completions_, std::vector<bool> { true });
    EXPECT_TRUE (logs.contains ("[AddCategoryDialog] Recent chip clicked: KICK - SUB"));
    useStored (stored);
    // Picking a category that is already listed moves it to the front. The list stays at two and
    // gains no duplicate.
    EXPECT_EQ (dialog_->getRecentCategoryNames(), juce::StringArray ({ "KICK - SUB", "HIHAT - TICK" }));

    // A category deleted since: a grey dot, and its chip does nothing.
    useStored ({ stored[1], stored[2] });
    paintOnce (*dialog_);
    EXPECT_EQ (dotColour (*dialog_, dialog_->getRecentChipBounds()[0]), juce::Colour (0xffaaaaaa));
    press (*dialog_, dialog_->getRecentChipBounds()[0].getCentre());
    EXPECT_TRUE (completions_.empty());
}

TEST_F (AddCategory, RecentChipsKeepSixAndTakeTheCategoryFromTheRange)
{
    struct Case
    {
        const char* name;
        float minHz, maxHz;
        DrumCategory expected;
    };
    // The stored base is Clap for each of these, and no case expects Clap, so the result cannot
    // have been copied from the base. SNAP and AIR both lie high, yet only AIR, reaching 16000 Hz,
    // is expected as HiHat.
    const Case cases[] = { { "LOW", 20, 300, DrumCategory::Kick },   { "BODY", 200, 1000, DrumCategory::Snare },
                           { "AIR", 3000, 16000, DrumCategory::HiHat }, { "PERC WIDE", 200, 5000, DrumCategory::Perc },
                           { "SNAP", 2500, 8000, DrumCategory::Perc },  { "BOOM", 20, 120, DrumCategory::Kick },
                           { "SIZZLE", 5000, 18000, DrumCategory::HiHat } };
    std::vector<CustomCategory> stored;
    for (const auto& c : cases)
        stored.push_back (test::makeCategory (c.name, c.minHz, c.maxHz, 0xff336699, "XX", 100, DrumCategory::Clap));
    // Created and saved on the CUSTOM tab counts as a pick too.
    dialog_->setActiveTab (AddCategoryDialog::customTab);
    dialog_->getNameEditor().setText ("first");
    // The first of eight picks, and therefore the first to be pushed out.
    dialog_->getAddCategoryButton().triggerClick();
    test::pumpMessages (5);
    for (const auto& c : cases)
    {
        auto all = stored;
        // useStored replaces the whole store, so the created category is carried over by hand.
        // Putting it back in each pass is also what makes the dereferenced lookup succeed in the
        // next.
        all.push_back (*CustomCategoryManager::getInstance().getCategoryByName ("KICK - FIRST"));
        useStored (all);
        pickSaved (*dialog_, c.name);
    }
    useStored (stored);
    // Eight picks were made: KICK - FIRST and then the seven cases. With room for six, KICK -
    // FIRST and LOW drop out.
    EXPECT_EQ (dialog_->getRecentCategoryNames(), juce::StringArray ({ "SIZZLE", "BOOM", "SNAP", "PERC WIDE", "AIR", "BODY" }))
        << "six, newest first: the oldest two went";
    paintOnce (*dialog_);
    ASSERT_EQ (dialog_->getRecentChipBounds().size(), 6u);
    // Four chips per row, so the fifth opens a second row, 32 pixels of chip and 8 of gap further
    // down.
    EXPECT_EQ (dialog_->getRecentChipBounds()[4].getY(), dialog_->getRecentChipBounds()[0].getY() + 40);

    for (const auto& c : cases)
    {
        useStored (stored);
        paintOnce (*dialog_);
        // Searched anew in each pass because the press below moves the chosen chip to the front
        // for the next dialog. LOW is no longer listed, gives -1 and is skipped.
        const int index = dialog_->getRecentCategoryNames().indexOf (c.name);
        if (index < 0)
            continue;
        press (*dialog_, dialog_->getRecentChipBounds()[(size_t) index].getCentre());
        EXPECT_EQ (dialog_->getResult().category, c.expected) << c.name;
    }
}

TEST (AddCategoryGroups, StoredCategoriesGoToGroupsByNameOrRange)
{
    struct GroupCase
    {
        CustomCategory category;
        std::vector<juce::String> groups;
    };
    // A name that starts with a group's name places the category there in either letter case.
    // Otherwise the frequency range decides, and it may match several groups or none: Low Body
    // goes to two, while Wide, from 20 to 20000 Hz, goes nowhere. Bright Off has the range of
    // Bright, but its last argument, false, keeps it out of all groups.
    const GroupCase cases[] = {
        { test::makeCategory ("Kick Sub", 40, 90, 0xff010101, "KS"), { "KICK" } },
        { test::makeCategory ("Bright", 2500, 9000, 0xff020202, "BR"), { "HIHAT", "CYMBAL", "RIDE" } },
        { test::makeCategory ("Bright Off", 2500, 9000, 0xff030303, "BO", 100, DrumCategory::Perc, false), {} },
        { test::makeCategory ("snare - ghost", 20, 20000, 0xff040404, "SG"), { "SNARE" } },
        { test::makeCategory ("DISCARD - NOISE", 20, 20000, 0xff050505, "XX"), { "DISCARD" } },
        { test::makeCategory ("Conga", 500, 3000, 0xff060606, "CO"), { "PERC" } },
        { test::makeCategory ("Body", 300, 1000, 0xff070707, "BD"), { "SNARE" } },
        { test::makeCategory ("Snap", 900, 4500, 0xff090909, "SP"), { "CLAP" } },
        { test::makeCategory ("Low Body", 90, 300, 0xff0a0a0a, "LB"), { "KICK", "TOM" } },
        { test::makeCategory ("Wide", 20, 20000, 0xff080808, "WI"), {} },
    };
    for (const auto& c : cases)
    {
        juce::StringArray names;
        // One category per call, so each group that comes back must hold exactly that one. Groups
        // without items are not returned.
        for (const auto& group : AddCategoryDialog::groupSavedCategories ({ c.category }))
        {
            names.add (group.name);
            EXPECT_FALSE (group.expanded);
            EXPECT_EQ (group.colour, getDrumCategoryColour (group.category));
            ASSERT_EQ (group.items.size(), 1u);
            EXPECT_EQ (group.items[0].id, c.category.id);
        }
        // Compares the whole list, so a surplus group or a different order fails as well.
        EXPECT_EQ (names, juce::StringArray (c.groups.data(), (int) c.groups.size())) << c.category.name;
    }

    // Groups in the table's order, items in the store's order.
    const auto groups = AddCategoryDialog::groupSavedCategories (
        { test::makeCategory ("Tom Low", 90, 300, 0xff111111, "TL"), test::makeCategory ("Kick Sub", 40, 90, 0xff121212, "KS"),
          test::makeCategory ("Kick Click", 2000, 5000, 0xff131313, "KC") });
    // A matching name adds to the range matches and does not replace them. Tom Low fits KICK and
    // TOM, and Kick Sub fits KICK alone, so HIHAT, CYMBAL and CLAP come from Kick Click with its
    // 2000 to 5000 Hz.
    ASSERT_EQ (groups.size(), 5u);
    EXPECT_EQ (groups[0].name, "KICK");
    ASSERT_EQ (groups[0].items.size(), 3u) << "Tom Low reaches down into the kick range";
    EXPECT_EQ (groups[0].items[0].name, "Tom Low");
    EXPECT_EQ (groups[0].items[2].name, "Kick Click");
    EXPECT_EQ (groups[1].name, "HIHAT");
    EXPECT_EQ (groups[2].name, "TOM");
    EXPECT_EQ (groups[3].name, "CYMBAL");
    EXPECT_EQ (groups[4].name, "CLAP");
}

// Starts on the saved tab, already painted, with both groups collapsed. The snare is stored first,
// yet KICK is group 0 with DEEP and PUNCH as its items, and SNARE is group 1. This SetUp replaces
// the base one, while the base TearDown still runs.
class SavedTab : public AddCategory
{
protected:
    void SetUp() override
    {
        useStored ({ test::makeCategory ("SNARE - GHOST", 250, 800, 0xff33ffff, "SN", 50, DrumCategory::Snare),
                     test::makeCategory ("KICK - DEEP", 20, 250, 0xffff3385, "KB", 50, DrumCategory::Kick),
                     test::makeCategory ("KICK - PUNCH", 20, 250, 0xffff3386, "KB", 50, DrumCategory::Kick) });
        dialog_->setActiveTab (2);
        paintOnce (*dialog_);
    }

    // Takes a group index, not a row index, and toggles: a second call collapses the group. The
    // closing paint gives the new rows their positions.
    void expandGroup (int index)
    {
        for (const auto& row : dialog_->getSavedRows())
            if (row.itemIndex < 0 && row.groupIndex == index)
                press (*dialog_, row.disclosureArea.getCentre());
        paintOnce (*dialog_);
    }

    // The group must be expanded and painted first. The reference points into the dialog's own row
    // list, so use it before the next paint or change of the groups.
    const AddCategoryDialog::SavedRow& itemRow (int group, int item)
    {
        for (const auto& row : dialog_->getSavedRows())
            if (row.groupIndex == group && row.itemIndex == item)
                return row;
        // Static, so the returned reference stays valid after a failed search. Its areas are those
        // of a default row.
        static const AddCategoryDialog::SavedRow none;
        ADD_FAILURE() << "no row " << group << "/" << item;
        return none;
    }
};

TEST_F (SavedTab, GroupsExpandAndTheirRowsLineUp)
{
    auto& groups = dialog_->getSavedGroups();
    ASSERT_EQ (groups.size(), 2u);
    EXPECT_EQ (groups[0].name, "KICK");
    EXPECT_EQ (groups[1].name, "SNARE");
    ASSERT_EQ (dialog_->getSavedRows().size(), 2u) << "collapsed: group rows only";
    EXPECT_EQ (dialog_->getSavedRows()[0].disclosureArea, juce::Rectangle<int> (15, 126, 25, 28));
    // Group rows are 28 high with 3 pixels between them: 126 + 28 + 3 = 157.
    EXPECT_EQ (dialog_->getSavedRows()[1].disclosureArea, juce::Rectangle<int> (15, 157, 25, 28));

    press (*dialog_, { 100, 140 }); // the group's name: nothing
    EXPECT_FALSE (groups[0].expanded);
    expandGroup (0);
    EXPECT_TRUE (groups[0].expanded);
    const auto& rows = dialog_->getSavedRows();
    ASSERT_EQ (rows.size(), 4u);
    // Items follow their group row without a gap: 126 + 28 = 154.
    EXPECT_EQ (rows[1].nameArea, juce::Rectangle<int> (45, 154, 200, 28));
    EXPECT_EQ (rows[1].addArea, juce::Rectangle<int> (415, 154, 30, 28));
    EXPECT_EQ (rows[1].deleteArea, juce::Rectangle<int> (450, 154, 30, 28));
    // The SNARE group moved down by its neighbour's two items: 154 + 2 * 28 + 3 = 213.
    EXPECT_EQ (rows[3].disclosureArea.getY(), 213);

    hover (*dialog_, rows[2].nameArea.getCentre());
    EXPECT_EQ (dialog_->getHoveredSavedRow(), 2);
    // The name, add and delete areas of a row are tracked apart, and entering one clears the
    // others.
    hover (*dialog_, rows[2].addArea.getCentre());
    EXPECT_EQ (dialog_->getHoveredSavedRow(), -1);
    EXPECT_EQ (dialog_->getHoveredAddRow(), 2);
    hover (*dialog_, rows[1].deleteArea.getCentre());
    EXPECT_EQ (dialog_->getHoveredDeleteRow(), 1);
    EXPECT_EQ (dialog_->getHoveredAddRow(), -1);

    press (*dialog_, rows[1].nameArea.getCentre());
    EXPECT_TRUE (completions_.empty()) << "a click on a name does nothing";

    // Leaving the tab and coming back must not regroup, since regrouping collapses the groups.
    dialog_->setActiveTab (1);
    dialog_->setActiveTab (2);
    EXPECT_TRUE (groups[0].expanded) << "switching tabs keeps the groups";
    expandGroup (0);
    EXPECT_FALSE (groups[0].expanded);
}

TEST_F (SavedTab, PlusAddsTheSavedSubcategory)
{
    expandGroup (1);
    test::LogCapture logs;
    press (*dialog_, itemRow (1, 0).addArea.getCentre());
    const auto& r = dialog_->getResult();
    EXPECT_TRUE (r.confirmed);
    EXPECT_EQ (r.category, DrumCategory::Snare);
    EXPECT_EQ (r.name, "SNARE - GHOST");
    EXPECT_EQ (r.subcategoryName, "SNARE - GHOST");
    EXPECT_TRUE (r.isSubcategory);
    EXPECT_EQ (r.colour.getARGB(), 0xff33ffffu);
    EXPECT_EQ (r.customCategoryId, CustomCategoryManager::getInstance().getCategoryByName ("SNARE - GHOST")->id);
    EXPECT_EQ (completions_, std::vector<bool> { true });
    EXPECT_TRUE (logs.contains ("[AddCategoryDialog] Added saved subcategory: SNARE - GHOST"));
}

TEST_F (SavedTab, DeleteAsksFirstThenRemovesFromTheStoreAndRegroups)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    // Both groups are opened so the end of the test can show that a deletion collapses them all,
    // including the one it did not touch.
    expandGroup (0);
    expandGroup (1);
    // Cancel comes first: it must leave the store and the open group alone, and the second pass
    // relies on that to find the same row again.
    for (const bool confirm : { false, true })
    {
        press (*dialog_, itemRow (0, 1).deleteArea.getCentre());
        auto* box = test::waitForDesktopWindow<juce::AlertWindow> ("Delete Category");
        ASSERT_NE (box, nullptr);
        ASSERT_EQ (box->getNumButtons(), 2);
        test::LogCapture logs;
        clickBoxButton (*box, confirm ? "Delete" : "Cancel");
        EXPECT_TRUE (test::windowGoes ("Delete Category"));
        // The box may be gone before its answer has been handled, so messages run a little longer
        // before the store is read.
        test::pumpMessages (10);
        const auto stored = CustomCategoryManager::getInstance().getCategories();
        if (! confirm)
        {
            EXPECT_EQ (stored.size(), 3u);
            EXPECT_TRUE (dialog_->getSavedGroups()[0].expanded);
            continue;
        }
        EXPECT_EQ (stored.size(), 2u);
        EXPECT_FALSE (CustomCategoryManager::getInstance().getCategoryByName ("KICK - PUNCH").has_value());
        // The deletion must reach the file too, not just the manager's memory.
        EXPECT_EQ (storedFile().getProperty ("categories", {}).size(), 2);
        EXPECT_TRUE (logs.contains ("[AddCategoryDialog] Deleted category: KICK - PUNCH"));
        ASSERT_EQ (dialog_->getSavedGroups().size(), 2u);
        EXPECT_EQ (dialog_->getSavedGroups()[0].items.size(), 1u);
        EXPECT_FALSE (dialog_->getSavedGroups()[0].expanded) << "regrouping collapses";
        EXPECT_FALSE (dialog_->getSavedGroups()[1].expanded);
    }
    EXPECT_TRUE (completions_.empty());
}

TEST (AddCategoryQuestions, TheDeleteQuestionNamesTheCategory)
{
    // Only the description of the box is built and no window is opened, so this check needs no
    // display. Button 0 is the one that deletes.
    const auto box = AddCategoryDialog::deleteConfirmation ("KICK - PUNCH");
    EXPECT_EQ (box.getTitle(), "Delete Category");
    EXPECT_EQ (box.getMessage(), "Delete \"KICK - PUNCH\" from your saved categories?\n\nThis cannot be undone.");
    EXPECT_EQ (box.getIconType(), juce::MessageBoxIconType::WarningIcon);
    ASSERT_EQ (box.getNumButtons(), 2);
    EXPECT_EQ (box.getButtonText (0), "Delete");
    EXPECT_EQ (box.getButtonText (1), "Cancel");
}

TEST_F (SavedTab, AnAnswerAfterTheDialogWentIsIgnored)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    expandGroup (0);
    press (*dialog_, itemRow (0, 0).deleteArea.getCentre());
    auto* box = test::waitForDesktopWindow<juce::AlertWindow> ("Delete Category");
    ASSERT_NE (box, nullptr);
    // The box outlives the dialog that asked. Its answer then arrives with no dialog left, and
    // must neither touch the destroyed object nor delete the category.
    dialog_.reset();
    clickBoxButton (*box, "Delete");
    EXPECT_TRUE (test::windowGoes ("Delete Category"));
    EXPECT_EQ (CustomCategoryManager::getInstance().getCategories().size(), 3u);
}

// Saves one image per state and checks that the saving works; the pixels are not compared with
// anything.
TEST_F (SavedTab, ScreenshotsOfEveryTab)
{
    expandGroup (0);
    const auto shots = test::makeTempFolder ("shots");
    EXPECT_TRUE (test::saveSnapshot (*dialog_, shots.getChildFile ("add_category_saved.png")));
    dialog_->setActiveTab (1);
    dialog_->setSelectedBaseIndex (1);
    dialog_->getNameEditor().setText ("ghost");
    EXPECT_TRUE (test::saveSnapshot (*dialog_, shots.getChildFile ("add_category_custom.png")));
    dialog_->setActiveTab (0);
    // The chip bounds belong to the tab now shown, so it is painted before the hover looks them
    // up.
    paintOnce (*dialog_);
    hover (*dialog_, dialog_->getStandardChipBounds()[1].getCentre());
    EXPECT_TRUE (test::saveSnapshot (*dialog_, shots.getChildFile ("add_category_quick.png")));
    useStored ({});
    // useStored built a new dialog, which opens on tab 0 again.
    dialog_->setActiveTab (2);
    EXPECT_TRUE (test::saveSnapshot (*dialog_, shots.getChildFile ("add_category_saved_empty.png")));
    EXPECT_TRUE (dialog_->getSavedGroups().empty());
}

// Tests the dialog inside its modal window. The base SetUp also makes a dialog without a window in
// dialog_, but these tests use the one that open() returns.
class AddCategoryWindow : public AddCategory
{
protected:
    void SetUp() override
    {
        TX5_SKIP_WITHOUT_DISPLAY();
        AddCategory::SetUp();
    }

    // Shows the window and returns the dialog inside it, or null if either is not found, so
    // callers assert on it first. They stop using the pointer once the window has gone.
    AddCategoryDialog* open()
    {
        AddCategoryDialog::showDialog (nullptr, [this] (const Result& r) {
            results_.push_back (r);
            // Looks for the window from within the callback, which records that the caller is told
            // before the window goes.
            windowWhileCalled_ = test::findDesktopWindow<juce::DialogWindow> ("Add Category") != nullptr;
        });
        auto* window = test::findDesktopWindow<juce::DialogWindow> ("Add Category");
        if (window == nullptr)
            return nullptr;
        EXPECT_TRUE (window->isCurrentlyModal()) << "modal at once, without waiting";
        EXPECT_FALSE (window->isUsingNativeTitleBar());
        EXPECT_FALSE (window->isResizable());
        EXPECT_EQ (window->getBackgroundColour().getARGB(), 0xff1a1a2eu);
        auto* dialog = dynamic_cast<AddCategoryDialog*> (window->getContentComponent());
        EXPECT_NE (dialog, nullptr);
        if (dialog != nullptr)
        {
            EXPECT_EQ (dialog->getWidth(), 500);
            EXPECT_EQ (dialog->getHeight(), 450);
        }
        return dialog;
    }

    static bool windowGone()
    {
        // Closing is not immediate, so this waits for the window to vanish. Clicks posted
        // beforehand are delivered during the wait.
        return test::windowGoes ("Add Category");
    }

    std::vector<Result> results_;
    bool windowWhileCalled_ = false;
};

TEST_F (AddCategoryWindow, AChoiceCallsTheCallerOnceThenTheWindowGoes)
{
    auto* dialog = open();
    ASSERT_NE (dialog, nullptr);
    paintOnce (*dialog);
    const auto chip = dialog->getStandardChipBounds()[7].getCentre();
    press (*dialog, chip);
    // A second press before the window has closed must not report again. The count is therefore
    // checked both now and after the window has gone.
    press (*dialog, chip);
    ASSERT_EQ (results_.size(), 1u);
    EXPECT_TRUE (windowWhileCalled_);
    EXPECT_EQ (results_[0].name, "DISCARD");
    EXPECT_TRUE (windowGone());
    EXPECT_EQ (results_.size(), 1u);
}

TEST_F (AddCategoryWindow, CancelCallsWithAnUnconfirmedResult)
{
    auto* dialog = open();
    ASSERT_NE (dialog, nullptr);
    dialog->setActiveTab (1);
    dialog->getCancelButton().triggerClick();
    EXPECT_TRUE (windowGone());
    ASSERT_EQ (results_.size(), 1u);
    EXPECT_FALSE (results_[0].confirmed);
}

// Both ways of dismissing the window skip the callback, unlike the Cancel button, which reports an
// unconfirmed result. A caller therefore cannot count on being called for each opening.
TEST_F (AddCategoryWindow, EscapeAndTheTitleBarCloseCallNothingAndReleaseTheWindow)
{
    for (const bool escape : { true, false })
    {
        // The second pass opens the window afresh, which works only if the first pass really let
        // go of it.
        ASSERT_NE (open(), nullptr);
        auto* window = test::findDesktopWindow<juce::DialogWindow> ("Add Category");
        // keyPressed is virtual, so calling it through Component still reaches the window's own
        // handling of the Escape key, without a real key event or keyboard focus.
        if (escape)
            static_cast<juce::Component*> (window)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        else
            window->getCloseButton()->triggerClick();
        EXPECT_TRUE (windowGone()) << escape;
    }
    EXPECT_TRUE (results_.empty());
}

} // namespace
} // namespace tx5
