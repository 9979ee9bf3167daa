/*
 * Lets the user pick or create a drum category and hands the caller one Result through onResult.
 * The three tabs share the dialog: the buttons and the text field are child components, while
 * chips and saved rows are painted by hand. The paint methods record the rectangles they draw, and
 * mouseMove and mouseDown test the pointer against those, so a tab must have been painted before
 * it can be clicked. A pick fills result_ first and then calls onComplete, which starts closing
 * the window and passes the result on. Saved entries live in CustomCategoryManager; savedGroups_
 * is a grouped copy that must be reloaded after a change.
 */
#include "patterns/AddCategoryDialog.h"

#include "analysis/classify/CustomCategoryManager.h"
#include "core/Fonts.h"
#include "patterns/RecentCategories.h"

namespace tx5
{

namespace
{
void log (const juce::String& text)
{
    juce::Logger::writeToLog ("[AddCategoryDialog] " + text);
}

const juce::Colour background (0xff1a1a2e);
const juce::Colour headerColour (0xff252540);
const juce::Colour activeTabColour (0xff3a3a6a);
const juce::Colour accent (0xff00ffff);
const juce::Colour textColour (0xffe0e0e0);
const juce::Colour dimText (0xff808090);
const juce::Colour chipColour (0xff2a2a4a);
const juce::Colour hoveredChipColour (0xff3a3a5a);
const juce::Colour sectionTitle (0xff606080);

constexpr int headerHeight = 40;
constexpr int contentTop = 76; // header and tab row
constexpr int dialogWidth = 500;
constexpr int dialogHeight = 450;

using fonts::bold;
using fonts::plain;

// The last argument of drawText makes a text too wide for its band end in an ellipsis, so long
// category names stay inside their chip or row.
void drawBandText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> band, juce::Colour colour,
                   const juce::Font& font, juce::Justification justification = juce::Justification::centredLeft)
{
    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, band, justification, true);
}

/** A saved group: its range and the rule a category's range must meet beside overlapping it. */
struct GroupRule
{
    const char* name;
    DrumCategory category;
    // Used for the overlap test, with strict comparisons: a category that ends exactly where this
    // range starts does not overlap it.
    float minHz, maxHz;
    // A plain function pointer, which works because the lambdas in the table capture nothing.
    bool (*rule) (float mn, float mx);
};

// The order here is the order of the groups in the SAVED tab. The limits in a rule may be wider
// than the overlap range: SNARE spans 250 to 1000 but accepts a lower limit from 200. DISCARD's
// rule is false for any range, so a category gets there by its name alone.
const GroupRule groupRules[] = {
    { "KICK", DrumCategory::Kick, 0.0f, 300.0f, [] (float, float mx) { return mx <= 300.0f; } },
    { "SNARE", DrumCategory::Snare, 250.0f, 1000.0f, [] (float mn, float mx) { return mn >= 200.0f && mx <= 1000.0f; } },
    { "HIHAT", DrumCategory::HiHat, 3000.0f, 20000.0f, [] (float mn, float) { return mn >= 2000.0f; } },
    { "TOM", DrumCategory::Tom, 100.0f, 500.0f, [] (float mn, float mx) { return mn >= 80.0f && mx <= 600.0f; } },
    { "CYMBAL", DrumCategory::Cymbal, 2000.0f, 20000.0f, [] (float mn, float) { return mn >= 1500.0f; } },
    { "PERC", DrumCategory::Perc, 500.0f, 3000.0f, [] (float mn, float mx) { return mn >= 400.0f && mx <= 4000.0f; } },
    { "RIDE", DrumCategory::Ride, 3000.0f, 12000.0f, [] (float mn, float mx) { return mn >= 2500.0f && mx <= 15000.0f; } },
    { "CLAP", DrumCategory::Clap, 1000.0f, 4000.0f, [] (float mn, float mx) { return mn >= 800.0f && mx <= 5000.0f; } },
    { "DISCARD", DrumCategory::Discard, 0.0f, 20000.0f, [] (float, float) { return false; } },
};
} // namespace

// The list is built on the first call and lives until the program ends, so references into it stay
// valid. The two hat chips share DrumCategory::HiHat and its colour, and just their names tell
// them apart in the result. The third text is the painted label, which differs from the name for
// DISCARD.
const std::vector<AddCategoryDialog::StandardChip>& AddCategoryDialog::standardChips()
{
    static const std::vector<StandardChip> chips {
        { DrumCategory::Cymbal, "CRASH", "CRASH", juce::Colour (0xff66ff00) },
        { DrumCategory::Tom, "TOM", "TOM", juce::Colour (0xffffff00) },
        { DrumCategory::Ride, "RIDE", "RIDE", juce::Colour (0xffaa66ff) },
        { DrumCategory::Clap, "CLAP", "CLAP", juce::Colour (0xffff9966) },
        { DrumCategory::HiHat, "OPEN HAT", "OPEN HAT", juce::Colour (0xff00ff66) },
        { DrumCategory::HiHat, "CLOSED HAT", "CLOSED HAT", juce::Colour (0xff00ff66) },
        { DrumCategory::Perc, "SHAKER", "SHAKER", juce::Colour (0xffffdd44) },
        { DrumCategory::Discard, "DISCARD", "DISCARD (X)", juce::Colour (0xff444444) },
    };
    return chips;
}

// The index into this list is what selectedBaseIndex_ holds and what baseChipBounds_ follows. The
// name becomes the prefix of a created category, and groupSavedCategories looks for that prefix,
// so a base name must stay equal to the matching name in groupRules. The two frequencies become
// the range of the stored category.
const std::vector<AddCategoryDialog::BaseCategory>& AddCategoryDialog::baseCategories()
{
    static const std::vector<BaseCategory> bases {
        { "KICK", DrumCategory::Kick, 20.0f, 250.0f, "KB" },
        { "SNARE", DrumCategory::Snare, 250.0f, 800.0f, "SN" },
        { "HIHAT", DrumCategory::HiHat, 3000.0f, 16000.0f, "HH" },
        { "TOM", DrumCategory::Tom, 100.0f, 500.0f, "TM" },
        { "CYMBAL", DrumCategory::Cymbal, 2000.0f, 16000.0f, "CY" },
        { "PERC", DrumCategory::Perc, 500.0f, 3000.0f, "PC" },
        { "RIDE", DrumCategory::Ride, 3000.0f, 12000.0f, "RD" },
        { "CLAP", DrumCategory::Clap, 1000.0f, 4000.0f, "CL" },
        { "DISCARD", DrumCategory::Discard, 20.0f, 20000.0f, "XX" },
    };
    return bases;
}

// Sorts the stored categories into the groups of groupRules and drops the groups left empty. A
// category may land in several groups, since each rule is tested on its own: "CLAP - DRY" with
// 1000 to 4000 Hz joins CLAP by name and also PERC, whose rule takes 400 to 4000. One that meets
// no rule and no name prefix is not listed.
std::vector<AddCategoryDialog::SavedGroup> AddCategoryDialog::groupSavedCategories (
    const std::vector<CustomCategory>& stored)
{
    std::vector<SavedGroup> groups;
    for (const auto& rule : groupRules)
    {
        SavedGroup group { rule.category, rule.name, getDrumCategoryColour (rule.category), false, {} };
        for (const auto& category : stored)
        {
            // Disabled categories stay in the store but do not show up in the tab.
            if (! category.enabled)
                continue;
            const auto mn = category.minFrequency;
            const auto mx = category.maxFrequency;
            const bool byName = category.name.startsWithIgnoreCase (rule.name);
            // Both halves are needed. For 250 to 800 Hz the overlap test passes for KICK, SNARE,
            // TOM and PERC, but KICK wants at most 300, TOM at most 600 and PERC a lower limit of
            // at least 400, so SNARE alone remains.
            const bool byRange = mn < rule.maxHz && mx > rule.minHz && rule.rule (mn, mx);
            if (byName || byRange)
                group.items.push_back (category);
        }
        if (! group.items.empty())
            groups.push_back (std::move (group));
    }
    return groups;
}

// Opens the dialog without blocking, and the answer arrives later through onResult. That call is
// made from onComplete, so a window closed by Escape or its title bar, which does not pass through
// onComplete, gives the caller no result.
void AddCategoryDialog::showDialog (juce::Component* centreAround, std::function<void (const Result&)> onResult)
{
    auto* dialog = new AddCategoryDialog();

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Add Category";
    options.dialogBackgroundColour = background;
    // The window owns the dialog from here on. The raw pointer stays usable in the callback below
    // because that callback is itself stored in the dialog.
    options.content.setOwned (dialog);
    options.componentToCentreAround = centreAround;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;
    auto* window = options.create();

    // The window is held through a SafePointer because it can be gone when the callback runs. The
    // flag done lives in the lambda, which is why the lambda is mutable.
    dialog->onComplete = [safeWindow = juce::Component::SafePointer<juce::DialogWindow> (window), dialog,
                          onResult = std::move (onResult), done = false] (bool) mutable
    {
        if (done)
            return;
        // Set before anything else, so that a second click while the window waits for its deletion
        // cannot deliver a second result.
        done = true;
        // Copied before the modal state ends, so the caller's callback works on a value that does
        // not depend on the dialog.
        const auto result = dialog->getResult();
        // Ending the modal state deletes the window on a later message, after the callback has returned.
        if (safeWindow != nullptr)
            safeWindow->exitModalState (0);
        if (onResult)
            onResult (result);
    };

    // Deleted when the modal state ends: also when the title bar or Escape only hides the window.
    window->enterModalState (true, nullptr, true);
}

// Builds the controls first and sizes the dialog near the end. setSize calls resized at once, and
// resized dereferences the tab buttons, so they must exist by then.
AddCategoryDialog::AddCategoryDialog()
{
    // The position in this list is the tab number that goes to setActiveTab, so the order has to
    // match quickAddTab, customTab and savedTab.
    static const char* const tabNames[] = { "QUICK ADD", "CUSTOM", "SAVED" };
    for (int i = 0; i < 3; ++i)
    {
        auto button = std::make_unique<juce::TextButton> (tabNames[i]);
        button->setColour (juce::TextButton::buttonColourId, headerColour);
        button->setColour (juce::TextButton::textColourOffId, textColour);
        button->setColour (juce::TextButton::textColourOnId, textColour);
        button->onClick = [this, i] { setActiveTab (i); };
        addAndMakeVisible (*button);
        tabButtons_[(size_t) i] = std::move (button);
    }

    nameEditor_.setFont (plain (14.0f));
    nameEditor_.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff252535));
    nameEditor_.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff3a3a4a));
    nameEditor_.setColour (juce::TextEditor::focusedOutlineColourId, accent);
    nameEditor_.setColour (juce::TextEditor::textColourId, textColour);
    nameEditor_.setTextToShowWhenEmpty ("Enter sub-category name...", dimText);
    // The preview box is painted, not a component, so each change of the text needs a repaint to
    // show up in it.
    nameEditor_.onTextChange = [this] { repaint(); };
    // Added hidden, like the controls that follow; setActiveTab decides which of them the current
    // tab shows.
    addChildComponent (nameEditor_);

    saveToLibraryToggle_.setToggleState (true, juce::dontSendNotification);
    saveToLibraryToggle_.setColour (juce::ToggleButton::textColourId, textColour);
    saveToLibraryToggle_.setColour (juce::ToggleButton::tickColourId, accent);
    addChildComponent (saveToLibraryToggle_);

    addCategoryButton_.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff285848));
    addCategoryButton_.onClick = [this] { createSubcategory(); };
    addChildComponent (addCategoryButton_);

    // Cancel belongs to the CUSTOM tab and Close to the other two, but both end the dialog the
    // same way, with an unconfirmed result.
    for (auto* button : { &cancelButton_, &closeButton_ })
    {
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff484848));
        button->onClick = [this] { cancel(); };
    }
    addChildComponent (cancelButton_);
    addChildComponent (closeButton_);

    loadSavedSubcategories();
    recentCategoryNames_ = RecentCategories::load();
    setSize (dialogWidth, dialogHeight);
    // Called last because it shows the right controls and repaints from the lists loaded above.
    setActiveTab (quickAddTab);
}

AddCategoryDialog::~AddCategoryDialog() = default;

// Reports an unconfirmed result. The caller's onResult still runs in this case, so it has to check
// confirmed before it uses the other fields.
void AddCategoryDialog::cancel()
{
    result_.confirmed = false;
    if (onComplete)
        onComplete (false);
}

// Switches the tab by colouring the buttons and showing the controls that belong to it. The
// painted content follows from activeTab_ in paint, and the mouse handlers branch on the same
// value.
void AddCategoryDialog::setActiveTab (int tab)
{
    activeTab_ = tab;
    for (int i = 0; i < 3; ++i)
        tabButtons_[(size_t) i]->setColour (juce::TextButton::buttonColourId, i == tab ? activeTabColour : headerColour);

    const bool custom = tab == customTab;
    for (auto* control : std::initializer_list<juce::Component*> { &nameEditor_, &saveToLibraryToggle_,
                                                                   &addCategoryButton_, &cancelButton_ })
        control->setVisible (custom);
    closeButton_.setVisible (tab == quickAddTab || tab == savedTab);
    resized();
    repaint();
}

juce::String AddCategoryDialog::getPreviewText() const
{
    const auto& bases = baseCategories();
    const auto base = juce::isPositiveAndBelow (selectedBaseIndex_, (int) bases.size())
                          ? bases[(size_t) selectedBaseIndex_].name
                          : juce::String ("UNKNOWN");
    const auto typed = nameEditor_.getText().trim().toUpperCase();
    return base + " - " + (typed.isEmpty() ? juce::String ("???") : typed);
}

// Turns the CUSTOM tab's input into the result. With a blank name or an invalid base it returns
// before touching result_ and without calling onComplete, so the dialog stays open for another
// try.
void AddCategoryDialog::createSubcategory()
{
    const auto text = nameEditor_.getText().trim();
    if (text.isEmpty())
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Name Required",
                                                "Please enter a name for the sub-category.");
        return;
    }
    const auto& bases = baseCategories();
    if (! juce::isPositiveAndBelow (selectedBaseIndex_, (int) bases.size()))
    {
        log ("ERROR: Invalid base category index: " + juce::String (selectedBaseIndex_));
        return;
    }

    const auto& base = bases[(size_t) selectedBaseIndex_];
    const auto upper = text.toUpperCase();
    result_.confirmed = true;
    result_.category = base.category;
    // Starting with the base name is what later sorts the stored category into its base's group,
    // whatever its range.
    result_.name = base.name + " - " + upper;
    result_.subcategoryName = upper;
    result_.isSubcategory = true;
    result_.colour = getDrumCategoryColour (base.category).brighter (0.2f);

    // The store may give the stored copy another colour when this one is taken; the result keeps its own.
    if (saveToLibraryToggle_.getToggleState())
    {
        // The id is set in this branch alone: an unsaved sub-category is still returned to the
        // caller, but without an id from the store. It is not remembered as recent either, because
        // a recent chip has to find its name in the store.
        result_.customCategoryId = CustomCategoryManager::getInstance().addCategory (
            result_.name, base.minHz, base.maxHz, result_.colour, 50, base.letter, base.category);
        rememberPick (result_.name);
    }

    log ("Created custom sub-category: " + result_.name);
    if (onComplete)
        onComplete (true);
}

// Replaces all groups with a fresh copy of the store. Groups start collapsed, so one that was open
// closes again, and group or item indices taken earlier no longer have to fit.
void AddCategoryDialog::loadSavedSubcategories()
{
    savedGroups_ = groupSavedCategories (CustomCategoryManager::getInstance().getCategories());
}

// Asks before deleting; the answer comes later, when the mouse handler has long returned. Indices
// out of range are ignored.
void AddCategoryDialog::confirmDeleteSavedCategory (int groupIndex, int itemIndex)
{
    if (! juce::isPositiveAndBelow (groupIndex, (int) savedGroups_.size()))
        return;
    const auto& items = savedGroups_[(size_t) groupIndex].items;
    if (! juce::isPositiveAndBelow (itemIndex, (int) items.size()))
        return;

    // A copy, not a reference: savedGroups_ may be rebuilt while the question is open, and an
    // index or reference into it would then point at another item or at nothing.
    const auto item = items[(size_t) itemIndex];
    juce::AlertWindow::showAsync (deleteConfirmation (item.name).withAssociatedComponent (this),
                                  [safe = juce::Component::SafePointer<AddCategoryDialog> (this), item] (int answer)
                                  {
                                      // Just the answer 1 deletes, so any other way of closing the
                                      // question keeps the category. The dialog may have been
                                      // closed in the meantime, hence the SafePointer.
                                      if (answer == 1 && safe != nullptr)
                                          safe->deleteSavedCategory (item);
                                  });
}

// The button order matters: confirmDeleteSavedCategory takes the answer 1 as Delete, so reordering
// or adding buttons means checking that number as well.
juce::MessageBoxOptions AddCategoryDialog::deleteConfirmation (const juce::String& categoryName)
{
    return juce::MessageBoxOptions()
        .withIconType (juce::MessageBoxIconType::WarningIcon)
        .withTitle ("Delete Category")
        .withMessage ("Delete \"" + categoryName + "\" from your saved categories?\n\nThis cannot be undone.")
        .withButton ("Delete")
        .withButton ("Cancel");
}

// Removes by id, since names need not be unique here, then reloads the groups so that the next
// paint builds rows that match the store.
void AddCategoryDialog::deleteSavedCategory (const CustomCategory& item)
{
    CustomCategoryManager::getInstance().removeCategory (item.id);
    log ("Deleted category: " + item.name);
    loadSavedSubcategories();
    repaint();
}

// Standard chips are fixed entries and not stored categories, so this pick leaves the recent list
// alone and sets no store id. The index must come from standardChipBounds_, which has one
// rectangle per chip in the same order.
void AddCategoryDialog::chooseStandardChip (int index)
{
    const auto& chip = standardChips()[(size_t) index];
    result_.confirmed = true;
    result_.category = chip.category;
    result_.name = chip.name;
    result_.subcategoryName = {};
    result_.isSubcategory = false;
    result_.colour = chip.colour;
    log ("Standard chip clicked: " + chip.name);
    if (onComplete)
        onComplete (true);
}

// Takes the drum category from the group the row was shown in, not from the item. An item listed
// under both PERC and CLAP therefore gives the category of the row that was clicked.
void AddCategoryDialog::chooseSavedItem (int groupIndex, int itemIndex)
{
    const auto& group = savedGroups_[(size_t) groupIndex];
    const auto& item = group.items[(size_t) itemIndex];
    result_.confirmed = true;
    result_.category = group.category;
    result_.name = item.name;
    result_.subcategoryName = item.name;
    result_.isSubcategory = true;
    result_.colour = item.color;
    result_.customCategoryId = item.id;
    log ("Added saved subcategory: " + item.name);
    rememberPick (item.name);
    if (onComplete)
        onComplete (true);
}

// Finds the category by its remembered name. If the store no longer has it, the click does nothing
// and the dialog stays open.
void AddCategoryDialog::chooseRecentChip (int index)
{
    const auto stored = CustomCategoryManager::getInstance().getCategoryByName (recentCategoryNames_[index]);
    if (! stored.has_value())
        return;
    const auto mx = stored->maxFrequency;
    result_.confirmed = true;
    // Here the drum category comes from the range alone, and the first match wins. 20 to 250 Hz
    // gives Kick, which must be tested first because 250 also passes the test for Snare. 250 to
    // 800 gives Snare and 3000 to 16000 gives HiHat, while 1000 to 4000 fails all three tests and
    // falls to Perc.
    result_.category = mx <= 300.0f                      ? DrumCategory::Kick
                       : mx <= 1000.0f                   ? DrumCategory::Snare
                       : stored->minFrequency >= 3000.0f ? DrumCategory::HiHat
                                                         : DrumCategory::Perc;
    result_.name = stored->name;
    result_.subcategoryName = stored->name;
    result_.isSubcategory = true;
    result_.colour = stored->color;
    result_.customCategoryId = stored->id;
    log ("Recent chip clicked: " + stored->name);
    rememberPick (stored->name);
    if (onComplete)
        onComplete (true);
}

void AddCategoryDialog::rememberPick (const juce::String& name)
{
    // Only stored categories: a recent chip finds its category by name.
    recentCategoryNames_ = RecentCategories::record (name);
}

// Works out what is under the pointer from the rectangles of the last paint and repaints only when
// that changes, since this runs on each pointer movement. The CUSTOM tab has no hover effect.
void AddCategoryDialog::mouseMove (const juce::MouseEvent& event)
{
    const auto p = event.getPosition();
    if (activeTab_ == quickAddTab)
    {
        const auto chipAt = [p] (const std::vector<juce::Rectangle<int>>& bounds)
        {
            for (int i = 0; i < (int) bounds.size(); ++i)
                if (bounds[(size_t) i].contains (p))
                    return i;
            return -1;
        };
        const int standard = chipAt (standardChipBounds_), recent = chipAt (recentChipBounds_);
        if (standard != hoveredStandardChip_ || recent != hoveredRecentChip_)
        {
            hoveredStandardChip_ = standard;
            hoveredRecentChip_ = recent;
            repaint();
        }
    }
    else if (activeTab_ == savedTab)
    {
        // Starting from -1 clears the highlight when the pointer has left the rows. The values
        // index savedRows_, which counts headings and items together, and paintSaved compares them
        // with the same count.
        int saved = -1, add = -1, remove = -1;
        for (int i = 0; i < (int) savedRows_.size(); ++i)
        {
            const auto& row = savedRows_[(size_t) i];
            if (row.nameArea.contains (p) || row.disclosureArea.contains (p))
                saved = i;
            if (row.addArea.contains (p))
                add = i;
            if (row.deleteArea.contains (p))
                remove = i;
        }
        if (saved != hoveredSavedRow_ || add != hoveredAddRow_ || remove != hoveredDeleteRow_)
        {
            hoveredSavedRow_ = saved;
            hoveredAddRow_ = add;
            hoveredDeleteRow_ = remove;
            repaint();
        }
    }
}

// Acts on the first rectangle hit and returns, so one press does one thing. The rectangles stay as
// last painted until the next paint; opening a group, for example, adds its rows to savedRows_
// only then.
void AddCategoryDialog::mouseDown (const juce::MouseEvent& event)
{
    const auto p = event.getPosition();
    if (activeTab_ == quickAddTab)
    {
        for (int i = 0; i < (int) standardChipBounds_.size(); ++i)
            if (standardChipBounds_[(size_t) i].contains (p))
                return chooseStandardChip (i);
        for (int i = 0; i < (int) recentChipBounds_.size(); ++i)
            if (recentChipBounds_[(size_t) i].contains (p))
                return chooseRecentChip (i);
    }
    else if (activeTab_ == customTab)
    {
        for (int i = 0; i < (int) baseChipBounds_.size(); ++i)
            if (baseChipBounds_[(size_t) i].contains (p))
            {
                selectedBaseIndex_ = i;
                repaint();
                return;
            }
    }
    else
    {
        for (const auto& row : savedRows_)
        {
            // A negative itemIndex marks a group heading, where just the triangle reacts. In an
            // item row the [+] and [x] areas react, while a press on the name does nothing.
            if (row.itemIndex < 0)
            {
                if (row.disclosureArea.contains (p))
                {
                    auto& group = savedGroups_[(size_t) row.groupIndex];
                    group.expanded = ! group.expanded;
                    repaint();
                    return;
                }
            }
            else if (row.addArea.contains (p))
            {
                return chooseSavedItem (row.groupIndex, row.itemIndex);
            }
            else if (row.deleteArea.contains (p))
            {
                return confirmDeleteSavedCategory (row.groupIndex, row.itemIndex);
            }
        }
    }
}

// The area the tabs paint in, above the button row. At 500 by 450 it starts at (15, 91) and
// measures 470 by 294. Its top left corner must stay the same as that of the content area in
// resized, because the editor and toggle are placed from there to fit the painted labels.
juce::Rectangle<int> AddCategoryDialog::paintArea() const
{
    return getLocalBounds().withTrimmedTop (contentTop).reduced (15).withTrimmedBottom (50);
}

void AddCategoryDialog::paint (juce::Graphics& g)
{
    g.fillAll (background);
    g.setColour (accent);
    g.drawRect (getLocalBounds(), 2);

    g.setColour (headerColour);
    g.fillRect (getLocalBounds().removeFromTop (headerHeight));
    drawBandText (g, "ADD CATEGORY", getLocalBounds().removeFromTop (headerHeight), textColour, bold (16.0f),
                  juce::Justification::centred);

    if (activeTab_ == quickAddTab)
        paintQuickAdd (g, paintArea());
    else if (activeTab_ == customTab)
        paintCustom (g, paintArea());
    else
        paintSaved (g, paintArea());
}

// Paints the chips and rebuilds their rectangles in list order, so that a position in the bounds
// is also the index of the chip.
void AddCategoryDialog::paintQuickAdd (juce::Graphics& g, juce::Rectangle<int> area)
{
    drawBandText (g, "STANDARD", area.removeFromTop (25), sectionTitle, bold (12.0f));

    // Chips four to a row, 8 apart, rows 40 apart.
    const auto chipAt = [] (juce::Rectangle<int> band, int i)
    {
        // The 24 is the three gaps of 8 between four chips. With a band 470 wide a chip gets (470
        // - 24) / 4 = 111, and chip 5 sits in column 1 of the second row, 119 to the right and 40
        // down.
        const int chipWidth = (band.getWidth() - 24) / 4;
        return juce::Rectangle<int> (band.getX() + (i % 4) * (chipWidth + 8), band.getY() + (i / 4) * 40, chipWidth, 32);
    };

    const auto chipBand = area.removeFromTop (90);
    standardChipBounds_.clear();
    const auto& chips = standardChips();
    for (int i = 0; i < (int) chips.size(); ++i)
    {
        const auto chip = chipAt (chipBand, i);
        paintChip (g, chip, i == hoveredStandardChip_, chips[(size_t) i].colour, chips[(size_t) i].label);
        standardChipBounds_.push_back (chip);
    }

    area.removeFromTop (15);
    drawBandText (g, "RECENTLY USED", area.removeFromTop (25), sectionTitle, bold (12.0f));
    recentChipBounds_.clear();
    if (recentCategoryNames_.isEmpty())
    {
        drawBandText (g, "(No recent categories)", area.removeFromTop (30), dimText, plain (12.0f));
    }
    else
    {
        const auto recentBand = area.removeFromTop (80);
        auto& store = CustomCategoryManager::getInstance();
        for (int i = 0; i < juce::jmin (RecentCategories::maxNames, recentCategoryNames_.size()); ++i)
        {
            const auto chip = chipAt (recentBand, i);
            const auto stored = store.getCategoryByName (recentCategoryNames_[i]);
            // A remembered name that the store no longer knows is still drawn, with a grey dot, so
            // the chip's index keeps matching recentCategoryNames_.
            paintChip (g, chip, i == hoveredRecentChip_, stored.has_value() ? stored->color : juce::Colour (0xffaaaaaa),
                       recentCategoryNames_[i]);
            recentChipBounds_.push_back (chip);
        }
    }
    area.removeFromTop (20);
    drawBandText (g, "Click any category to add it instantly", area.removeFromTop (20), dimText, plain (11.0f),
                  juce::Justification::centred);
}

void AddCategoryDialog::paintChip (juce::Graphics& g, juce::Rectangle<int> chip, bool hovered, juce::Colour dot,
                                   const juce::String& label)
{
    g.setColour (hovered ? hoveredChipColour : chipColour);
    g.fillRoundedRectangle (chip.toFloat(), 6.0f);
    g.setColour (dot);
    g.fillEllipse ((float) chip.getX() + 8.0f, (float) chip.getCentreY() - 6.0f, 12.0f, 12.0f);
    drawBandText (g, label, chip.withTrimmedLeft (26).withTrimmedRight (5), textColour, bold (11.0f));
}

// The heights taken from the area must add up to the fixed offsets in resized: 30 + 20 + 28 + 28 +
// 10 + 20 = 136 is where the name editor sits, and 50 more gives 186 for the toggle. Change one
// and the other has to follow.
void AddCategoryDialog::paintCustom (juce::Graphics& g, juce::Rectangle<int> area)
{
    drawBandText (g, "CREATE SUB-CATEGORY", area.removeFromTop (30), textColour, bold (14.0f));
    drawBandText (g, "Base:", area.removeFromTop (20), dimText, plain (12.0f));

    const std::array<juce::Rectangle<int>, 2> chipRows { area.removeFromTop (28), area.removeFromTop (28) };
    baseChipBounds_.clear();
    const auto& bases = baseCategories();
    for (int i = 0; i < (int) bases.size(); ++i)
    {
        // Six chips fit in the first row, 6 * 70 = 420 of 470, and the rest go to the second.
        // Index 7 becomes column 1 there, 70 from the left edge.
        const auto& row = chipRows[i < 6 ? 0 : 1];
        const int column = i < 6 ? i : i - 6;
        const juce::Rectangle<int> chip (row.getX() + column * 70, row.getY(), 68, row.getHeight());
        const juce::Rectangle<float> ring ((float) chip.getX() + 3.0f, (float) chip.getCentreY() - 6.0f, 12.0f, 12.0f);
        g.setColour (dimText);
        g.drawEllipse (ring, 1.5f);

        const bool selected = i == selectedBaseIndex_;
        const auto colour = getDrumCategoryColour (bases[(size_t) i].category);
        if (selected)
        {
            g.setColour (colour);
            g.fillEllipse (ring.withSizeKeepingCentre (6.0f, 6.0f));
        }
        drawBandText (g, bases[(size_t) i].name, chip.withTrimmedLeft (16), selected ? colour : textColour,
                      selected ? bold (10.0f) : plain (10.0f));
        baseChipBounds_.push_back (chip);
    }

    area.removeFromTop (10);
    drawBandText (g, "Name:", area.removeFromTop (20), dimText, plain (12.0f));
    area.removeFromTop (50); // the name editor
    area.removeFromTop (35); // the save toggle
    drawBandText (g, "Preview:", area.removeFromTop (20), dimText, plain (12.0f));

    auto box = area.removeFromTop (30);
    box = box.withWidth (juce::jmin (200, box.getWidth()));
    const auto baseColour = juce::isPositiveAndBelow (selectedBaseIndex_, (int) bases.size())
                                ? getDrumCategoryColour (bases[(size_t) selectedBaseIndex_].category)
                                : dimText;
    // Brightened by the same amount as in createSubcategory, so the box shows the colour the
    // result will have.
    g.setColour (baseColour.brighter (0.2f));
    g.fillRoundedRectangle (box.toFloat(), 6.0f);
    drawBandText (g, getPreviewText(), box.withTrimmedLeft (juce::jmax (0, box.getWidth() - 195)),
                  juce::Colours::black, bold (13.0f), juce::Justification::centred);
}

// Rebuilds savedRows_ from the top while painting: one row per heading, followed by its items if
// the group is open. Each row carries its group and item index, so the mouse handlers can get from
// a rectangle back to savedGroups_.
void AddCategoryDialog::paintSaved (juce::Graphics& g, juce::Rectangle<int> area)
{
    savedRows_.clear();
    drawBandText (g, "YOUR SAVED SUB-CATEGORIES", area.removeFromTop (30), textColour, bold (14.0f));
    area.removeFromTop (5);

    if (savedGroups_.empty())
    {
        drawBandText (g, "No saved sub-categories yet.", area.removeFromTop (30), dimText, plain (12.0f));
        drawBandText (g, "Create them in the CUSTOM tab.", area.removeFromTop (20), dimText, plain (12.0f));
        return;
    }

    const int right = area.getRight();
    for (int gi = 0; gi < (int) savedGroups_.size(); ++gi)
    {
        const auto& group = savedGroups_[(size_t) gi];
        const auto line = area.removeFromTop (28);
        SavedRow groupRow;
        // A heading sets no other rectangle; the empty ones contain no point, so hovering over it
        // cannot light up an add or delete mark.
        groupRow.disclosureArea = line.withWidth (25);
        groupRow.groupIndex = gi;

        const auto centre = groupRow.disclosureArea.getCentre().toFloat();
        juce::Path triangle;
        if (group.expanded)
            triangle.addTriangle (centre.x - 5.0f, centre.y - 3.0f, centre.x + 5.0f, centre.y - 3.0f, centre.x,
                                  centre.y + 4.0f);
        else
            triangle.addTriangle (centre.x - 3.0f, centre.y - 5.0f, centre.x - 3.0f, centre.y + 5.0f, centre.x + 4.0f,
                                  centre.y);
        g.setColour (dimText);
        g.fillPath (triangle);
        g.setColour (group.colour);
        g.fillEllipse ((float) line.getX() + 25.0f, (float) line.getCentreY() - 6.0f, 12.0f, 12.0f);
        drawBandText (g, group.name + " (" + juce::String ((int) group.items.size()) + ")", line.withTrimmedLeft (43),
                      textColour, bold (13.0f));
        savedRows_.push_back (groupRow);

        if (group.expanded)
        {
            for (int ii = 0; ii < (int) group.items.size(); ++ii)
            {
                const auto& item = group.items[(size_t) ii];
                const auto row = area.removeFromTop (28);
                // Taken before the row is pushed, so it is the position this row is about to get
                // and can be compared with the hovered indices.
                const int index = (int) savedRows_.size();
                const bool last = ii == (int) group.items.size() - 1;

                g.setColour (dimText.withAlpha (0.5f));
                const auto x = (float) row.getX();
                const auto middle = (float) row.getCentreY();
                g.drawLine (x + 10.0f, middle, x + 25.0f, middle);
                // The connecting line runs on to the next item, but for the last one it stops at
                // the middle to close the branch.
                g.drawLine (x + 10.0f, (float) row.getY(), x + 10.0f, last ? middle : (float) row.getBottom());

                SavedRow itemRow;
                itemRow.nameArea = row.withTrimmedLeft (30).withWidth (juce::jmin (200, juce::jmax (0, row.getWidth() - 30)));
                // Measured from the right edge so that the marks line up in all groups: with the
                // edge at 485, [+] covers 415 to 445 and [x] 450 to 480, leaving a gap of 5.
                itemRow.addArea = { right - 70, row.getY(), 30, row.getHeight() };
                itemRow.deleteArea = { right - 35, row.getY(), 30, row.getHeight() };
                itemRow.groupIndex = gi;
                itemRow.itemIndex = ii;

                // The heading already names the base, so "KICK - DEEP" shows as "DEEP". A name
                // without the separator is shown whole.
                const auto shown = item.name.contains (" - ") ? item.name.fromFirstOccurrenceOf (" - ", false, false)
                                                              : item.name;
                drawBandText (g, shown, itemRow.nameArea, index == hoveredSavedRow_ ? item.color : textColour,
                              plain (12.0f));
                drawBandText (g, "[+]", itemRow.addArea, index == hoveredAddRow_ ? juce::Colour (0xff44ff44) : dimText,
                              bold (14.0f), juce::Justification::centred);
                drawBandText (g, "[x]", itemRow.deleteArea,
                              index == hoveredDeleteRow_ ? juce::Colour (0xffff4444) : dimText, bold (14.0f),
                              juce::Justification::centred);
                savedRows_.push_back (itemRow);
            }
        }
        area.removeFromTop (3);
    }
}

// Places the child components; chips and rows get their places while painting. It runs from
// setSize and again on each tab change.
void AddCategoryDialog::resized()
{
    auto tabRow = getLocalBounds().withTrimmedTop (headerHeight).withHeight (contentTop - headerHeight);
    const int third = tabRow.getWidth() / 3;
    // The last tab takes what the division leaves over: 500 / 3 gives 166 for the first two and
    // 168 for the third.
    for (int i = 0; i < 3; ++i)
        tabButtons_[(size_t) i]->setBounds ((i < 2 ? tabRow.removeFromLeft (third) : tabRow).reduced (2));

    auto content = getLocalBounds().withTrimmedTop (contentTop).reduced (15);
    auto buttonRow = content.removeFromBottom (45);
    nameEditor_.setBounds (content.getX(), content.getY() + 136, content.getWidth(), 35);
    saveToLibraryToggle_.setBounds (content.getX(), content.getY() + 186, juce::jmin (200, content.getWidth()), 30);

    auto row = buttonRow;
    cancelButton_.setBounds (row.removeFromRight (juce::jmin (120, row.getWidth())));
    row.removeFromRight (10);
    addCategoryButton_.setBounds (row.removeFromRight (juce::jmin (140, row.getWidth())));
    // Centred over the same row as Cancel and Add. They may overlap because setActiveTab does not
    // show Close together with those two.
    closeButton_.setBounds (juce::Rectangle<int> (100, 35).withCentre (buttonRow.getCentre()));
}

} // namespace tx5
