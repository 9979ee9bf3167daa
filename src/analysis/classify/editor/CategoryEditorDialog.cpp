/*
 * Runs the window in which drum categories and their frequency bands are edited, as rows in a
 * scrolling list and as draggable bars in a coverage strip. The row components hold the working
 * copy: loading a preset fills them, and painting, dragging, saving and applying read them back.
 * Edits reach the category manager when OK is pressed, while saving or deleting a preset writes
 * the preset store at once. The hovered and dragged edges point into the row lists, so they must
 * be reset before a row is destroyed, and a change to the lists needs a new layout and repaint.
 */
#include "analysis/classify/editor/CategoryEditorDialog.h"

#include "analysis/classify/CategoryRowRules.h"
#include "analysis/classify/CustomCategoryManager.h"
#include "analysis/classify/CategoryEditorLog.h"
#include "core/SaveFailure.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace tx5
{

namespace
{
const juce::Colour dialogBackground (0xff1a1a1a);
// Distance from the top of one row to the top of the next, so it has to stay at least as large as
// the row height or rows would overlap.
constexpr int rowPitch = 42;
constexpr int gapBeforeCustomRows = 20;

// Keeps the order of the rows: band i belongs to row i. edgeAt() depends on this when it turns a
// hit index back into a row.
std::vector<CategoryBandScale::Band> bandsOf (const std::vector<std::unique_ptr<CategoryRowComponent>>& rows)
{
    std::vector<CategoryBandScale::Band> bands;
    for (const auto& row : rows)
        bands.push_back ({ row->getMinHz(), row->getMaxHz() });
    return bands;
}

// Uses whole thousands: 500 gives "500" and 2000 gives "2k". A value such as 1500 would come out
// as "1k", so grid frequencies from 1000 up should be multiples of 1000.
juce::String gridLabel (int hz)
{
    return hz < 1000 ? juce::String (hz) : juce::String (hz / 1000) + "k";
}
} // namespace

CategoryEditorDialog::CategoryEditorDialog (CustomCategoryManager& manager)
    : manager_ (manager), viewport_ (std::make_unique<juce::Viewport>()), content_ (std::make_unique<juce::Component>())
{
    titleLabel_.setFont (juce::Font (18.0f, juce::Font::bold));
    titleLabel_.setColour (juce::Label::textColourId, juce::Colours::white);
    titleLabel_.setJustificationType (juce::Justification::centred);
    builtInHeading_.setFont (juce::Font (14.0f, juce::Font::bold));
    builtInHeading_.setColour (juce::Label::textColourId, juce::Colour (0xff00ffff));
    presetLabel_.setColour (juce::Label::textColourId, juce::Colours::white);
    for (auto* label : { &titleLabel_, &builtInHeading_, &presetLabel_ })
        addAndMakeVisible (*label);

    presetSelector_.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff3a3a3a));
    presetSelector_.setColour (juce::ComboBox::textColourId, juce::Colours::white);
    presetSelector_.addListener (this);
    addAndMakeVisible (presetSelector_);

    const std::pair<juce::TextButton*, juce::uint32> buttons[] = {
        { &saveButton_, 0xff1976d2 }, { &deletePresetButton_, 0xff8b0000 }, { &addButton_, 0xff2e7d32 },
        { &okButton_, 0xff1976d2 },   { &cancelButton_, 0xff424242 },
    };
    for (const auto& [button, argb] : buttons)
    {
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (argb));
        button->addListener (this);
        addAndMakeVisible (*button);
    }

    // The false leaves ownership with content_, so the viewport does not delete the component.
    viewport_->setViewedComponent (content_.get(), false);
    viewport_->setScrollBarsShown (true, false);
    addAndMakeVisible (*viewport_);

    // Setting the size runs resized() while both row lists are still empty. The rows come with
    // loadPreset() below, which lays them out again in the viewport bounds found here.
    setSize (dialogWidth, dialogHeight);
    // The store has to be filled first: the selector lists its presets, and loadPreset() leaves
    // the dialog without rows if the current name is not found in it.
    presets_.loadPresets();
    refreshPresetList();
    loadPreset (presets_.getCurrentPresetName());
}

CategoryEditorDialog::~CategoryEditorDialog()
{
    logCategoryEditor ("=== CLOSING DIALOG ===");
    presetSelector_.removeListener (this);
    for (auto* button : { &saveButton_, &deletePresetButton_, &addButton_, &okButton_, &cancelButton_ })
        button->removeListener (this);
    // Rows are detached while content_ still exists, and content_ is then taken out of the
    // viewport before either of them is destroyed as a member.
    removeAllRows();
    viewport_->setViewedComponent (nullptr, false);
}

// Returns as soon as the window has been launched. The result true therefore says nothing about
// whether the user later presses OK or Cancel.
bool CategoryEditorDialog::showDialog (CustomCategoryManager& manager)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Category Editor";
    options.dialogBackgroundColour = dialogBackground;
    // The window takes ownership of the dialog and deletes it with itself. Callbacks that may
    // arrive later must therefore hold the dialog through a SafePointer.
    options.content.setOwned (new CategoryEditorDialog (manager));
    options.componentToCentreAround = nullptr;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
    return true;
}

// Appends a row to the given list, connects its callbacks and shows it in the scrolled content. It
// gets no bounds here, so callers finish with layoutRows() once their rows are added.
CategoryRowComponent& CategoryEditorDialog::addRow (std::vector<std::unique_ptr<CategoryRowComponent>>& rows,
                                                    const juce::String& name, float minHz, float maxHz,
                                                    const juce::Colour& colour, bool isBuiltIn,
                                                    const juce::String& letter)
{
    if (! CategoryBandScale::isOnScale (minHz) || ! CategoryBandScale::isOnScale (maxHz))
        logCategoryEditor ("Band '" + name + "' spans " + juce::String (minHz) + " to " + juce::String (maxHz)
                           + " Hz, beyond 20 Hz to 20 kHz: drawn within it, kept as it is");
    // Each row lives in its own heap allocation, so the returned reference and the row pointers in
    // drag_ and hover_ stay valid when the vector grows.
    auto& row = *rows.emplace_back (std::make_unique<CategoryRowComponent> (name, minHz, maxHz, colour, isBuiltIn, letter));
    row.onColourClicked = [this] (CategoryRowComponent* r) { showColorPicker (r); };
    row.onChanged = [this] { repaint(); };
    // Deleting and the letter check are connected for custom rows alone. Built-in rows carry "?"
    // as their letter and take no part in the search for free letters.
    if (! isBuiltIn)
    {
        row.onDelete = [this] (CategoryRowComponent* r) { deleteRow (r); };
        row.isLetterAvailable = [this] (const juce::String& letters, CategoryRowComponent* r)
        { return isLetterAvailable (letters, r); };
    }
    content_->addAndMakeVisible (row);
    return row;
}

void CategoryEditorDialog::removeAllRows()
{
    // Both edges may point to rows that are about to be destroyed, and the next paint or mouse
    // event would follow those pointers.
    drag_ = {};
    hover_ = {};
    for (auto* rows : { &builtInRows_, &customRows_ })
    {
        for (auto& row : *rows)
            content_->removeChildComponent (row.get());
        rows->clear();
    }
}

// Replaces all rows with those of the named preset, dropping edits that were not saved. An unknown
// name changes nothing: the check comes before the current name is set and the old rows are
// removed.
void CategoryEditorDialog::loadPreset (const juce::String& name)
{
    const auto* preset = presets_.findPreset (name);
    if (preset == nullptr)
    {
        logCategoryEditor ("Preset not found: " + name);
        return;
    }
    presets_.setCurrentPresetName (name);
    logCategoryEditor ("Loading preset: " + name);
    removeAllRows();

    // A preset that stores no built-in bands gets the manager's standard set, so the upper part of
    // the list is not left empty.
    if (! preset->builtIn.empty())
        for (const auto& band : preset->builtIn)
            addRow (builtInRows_, band.name, band.minFreq, band.maxFreq, band.color, true, "?");
    else
        for (const auto& band : CustomCategoryManager::getBuiltInCategories())
            addRow (builtInRows_, band.name, band.minFrequency, band.maxFrequency, band.color, true, "?");

    // The default preset takes its custom rows from the manager, not from preset->custom, so it
    // shows the categories in use. Other presets bring their own list.
    if (name == CategoryPresetStore::defaultPresetName)
    {
        const auto stored = manager_.getCategories();
        logCategoryEditor ("Loading " + juce::String ((int) stored.size()) + " custom categories from manager for Default preset");
        for (const auto& category : stored)
        {
            // The id ties the row to the category it came from, and applyChanges() hands it back
            // with the edited values. Rows from other presets and newly added rows get no id here.
            addRow (customRows_, category.name, category.minFrequency, category.maxFrequency, category.color, false,
                    category.letter)
                .storedId = category.id;
            logCategoryEditor ("  - Loaded from manager: " + category.name + " (letter=" + category.letter + ")");
        }
    }
    else
    {
        for (const auto& band : preset->custom)
            addRow (customRows_, band.name, band.minFreq, band.maxFreq, band.color, false, band.letter);
    }

    // Selects the entry silently. With a notification, comboBoxChanged() would call loadPreset()
    // again for the preset just loaded.
    for (int i = 0; i < presetSelector_.getNumItems(); ++i)
        if (presetSelector_.getItemText (i) == name)
            presetSelector_.setSelectedItemIndex (i, juce::dontSendNotification);
    updateDeleteButton();
    layoutRows();
    repaint();
}

// Takes a snapshot of the rows as they stand, under the current preset's name. The storedId of a
// custom row is not part of it, so the link to a manager category does not travel with a preset.
CategoryPreset CategoryEditorDialog::gatherCurrentPreset() const
{
    CategoryPreset preset;
    preset.name = presets_.getCurrentPresetName();
    for (const auto& row : builtInRows_)
        preset.builtIn.push_back ({ row->getCategoryName(), row->getMinHz(), row->getMaxHz(), row->getRowColour(), "?" });
    for (const auto& row : customRows_)
        preset.custom.push_back ({ row->getCategoryName(), row->getMinHz(), row->getMaxHz(), row->getRowColour(),
                                   row->getLetter() });
    return preset;
}

void CategoryEditorDialog::refreshPresetList()
{
    // The clearing's change arrives later and reloads the selected preset.
    presetSelector_.clear();
    // Ids start at 1 because a ComboBox uses 0 for "nothing selected". They are handed out anew on
    // each refresh, so presets are identified by their text and not by id.
    int itemId = 1;
    for (const auto& [name, preset] : presets_.getPresets())
    {
        presetSelector_.addItem (name, itemId);
        if (name == presets_.getCurrentPresetName())
            presetSelector_.setSelectedId (itemId, juce::dontSendNotification);
        ++itemId;
    }
    updateDeleteButton();
}

void CategoryEditorDialog::updateDeleteButton()
{
    deletePresetButton_.setEnabled (presets_.getCurrentPresetName() != CategoryPresetStore::defaultPresetName);
}

void CategoryEditorDialog::addCategoryRow()
{
    logCategoryEditor ("Adding new category");
    const auto colour = newCategoryRowColour ((int) customRows_.size());
    // Letters of all custom rows are collected first, including rows not yet applied, so the new
    // row gets letters that are free within the dialog and not just within the manager.
    juce::StringArray used;
    for (const auto& row : customRows_)
        used.add (row->getLetter());
    addRow (customRows_, "New Category", 1000.0f, 2000.0f, colour, false, firstFreeCategoryLetters (used));
    layoutRows();
    repaint();
}

// Takes the row out of the dialog; the manager learns of it when the changes are applied. A
// pointer that matches no custom row is ignored, which also protects built-in rows.
void CategoryEditorDialog::deleteRow (CategoryRowComponent* row)
{
    logCategoryEditor ("Deleting category");
    const auto found = std::find_if (customRows_.begin(), customRows_.end(),
                                     [row] (const auto& r) { return r.get() == row; });
    if (found == customRows_.end())
        return;
    // Compared before the erase below, since an edge that still named this row would be left
    // pointing to a destroyed component.
    if (drag_.row == row)
        drag_ = {};
    if (hover_.row == row)
        hover_ = {};
    content_->removeChildComponent (row);
    customRows_.erase (found);
    layoutRows();
    repaint();
}

// The asking row is left out of the comparison. Otherwise a row that keeps its present letter
// would find it taken by itself.
bool CategoryEditorDialog::isLetterAvailable (const juce::String& letters, CategoryRowComponent* excludedRow) const
{
    juce::StringArray others;
    for (const auto& row : customRows_)
        if (row.get() != excludedRow)
            others.add (row->getLetter());
    return isCategoryLetterAvailable (letters, others);
}

// Opens a colour selector beside the row and applies each change at once, so there is no separate
// confirmation. The colour stays in the row until the preset is saved or the changes are applied.
void CategoryEditorDialog::showColorPicker (CategoryRowComponent* row)
{
    struct ColorHandler final : public juce::ChangeListener, public juce::Component
    {
        explicit ColorHandler (CategoryRowComponent& target)
            : row (&target),
              selector (juce::ColourSelector::showColourAtTop | juce::ColourSelector::showSliders
                            | juce::ColourSelector::showColourspace,
                        4, 7)
        {
            // The starting colour is set silently and before the listener is added, so opening the
            // picker does not count as an edit.
            selector.setCurrentColour (target.getRowColour(), juce::dontSendNotification);
            selector.addChangeListener (this);
            addAndMakeVisible (selector);
            setSize (300, 400);
        }

        ~ColorHandler() override { selector.removeChangeListener (this); }

        void resized() override { selector.setBounds (getLocalBounds()); }

        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            if (row == nullptr)
                return;
            row->setRowColour (selector.getCurrentColour());
            // The row's bar in the coverage strip uses the same colour, and this callback makes
            // the dialog repaint it.
            if (row->onChanged)
                row->onChanged();
        }

        // The call-out runs on its own and can outlive the row, for example when another preset is
        // loaded. The pointer then becomes null and later colour changes are ignored.
        juce::Component::SafePointer<CategoryRowComponent> row;
        juce::ColourSelector selector;
    };

    if (row == nullptr)
        return;
    // The call-out box takes ownership of the handler. With no parent component given, the target
    // area must be in screen coordinates.
    juce::CallOutBox::launchAsynchronously (std::make_unique<ColorHandler> (*row), row->getScreenBounds(), nullptr);
}

// Writes the rows to the current preset, unless it is the default one, and then to the manager.
// The result covers the manager's save alone; the caller must still call savePresets() to get the
// preset change into its file.
bool CategoryEditorDialog::applyChanges()
{
    logCategoryEditor ("=== APPLYING CHANGES ===");
    logCategoryEditor ("Current preset: " + presets_.getCurrentPresetName());
    logCategoryEditor ("Custom rows count: " + juce::String ((int) customRows_.size()));

    if (presets_.getCurrentPresetName() != CategoryPresetStore::defaultPresetName)
    {
        saveCurrentAsPreset (presets_.getCurrentPresetName());
        logCategoryEditor ("Saved to preset: " + presets_.getCurrentPresetName());
    }

    std::vector<EditedCategoryRow> rows;
    for (const auto& row : customRows_)
    {
        rows.push_back ({ row->getCategoryName(), row->getMinHz(), row->getMaxHz(), row->getRowColour(),
                          row->getLetter(), row->storedId });
        logCategoryEditor ("Added category: " + rows.back().name + " with letter: " + rows.back().letters);
    }
    // Whichever preset is current, its custom rows become the manager's categories. The present
    // categories are read again here and passed along with the rows and their stored ids.
    const auto saved = manager_.replaceCategories (categoriesForRows (manager_.getCategories(), rows));
    logCategoryEditor ("Applied " + juce::String ((int) rows.size()) + " custom categories to manager");
    return saved;
}

void CategoryEditorDialog::deletePresetConfirmed (const juce::String& name)
{
    presets_.erasePreset (name);
    // The current name must be valid before the list is refreshed, because refreshPresetList()
    // selects the entry that matches it. The default preset's rows are loaded at the end in either
    // case.
    if (name == presets_.getCurrentPresetName())
        presets_.setCurrentPresetName (CategoryPresetStore::defaultPresetName);
    refreshPresetList();
    savePresets();
    loadPreset (CategoryPresetStore::defaultPresetName);
}

void CategoryEditorDialog::closeWindow (int result)
{
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (result);
}

void CategoryEditorDialog::buttonClicked (juce::Button* button)
{
    if (button == &saveButton_)
        showSavePresetWindow();
    else if (button == &deletePresetButton_)
        showDeletePresetBox();
    else if (button == &addButton_)
        addCategoryRow();
    else if (button == &okButton_)
    {
        // The order matters: applyChanges() puts the rows into the preset store, and savePresets()
        // then writes that store. Both run even if the first fails, so the message can name both
        // files: "custom_categories.json, category_presets.json". The window closes after a
        // failure too.
        const auto categoriesSaved = applyChanges();
        const auto presetsSaved = savePresets();
        juce::StringArray unsaved;
        if (! categoriesSaved)
            unsaved.add ("custom_categories.json");
        if (! presetsSaved)
            unsaved.add ("category_presets.json");
        if (! unsaved.isEmpty())
            showSaveFailure ("The categories could not be written to your per-user folder (" + unsaved.joinIntoString (", ")
                             + "). They stay in use until the program closes.");
        closeWindow (1);
    }
    else if (button == &cancelButton_)
        closeWindow (0);
}

void CategoryEditorDialog::comboBoxChanged (juce::ComboBox* comboBox)
{
    // The text can be empty while the list is being rebuilt, and a name may have left the store by
    // the time the change arrives. Neither case touches the rows.
    const auto text = comboBox->getText();
    if (text.isNotEmpty() && presets_.findPreset (text) != nullptr)
        loadPreset (text);
}

void CategoryEditorDialog::showSavePresetWindow()
{
    auto* window = new juce::AlertWindow ("Save Preset", "Enter a name for this preset:",
                                          juce::MessageBoxIconType::QuestionIcon);
    window->addTextEditor ("presetName", presets_.getCurrentPresetName(), "Preset Name:");
    window->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The name window does not block, so the dialog may be gone when it is answered. The callback
    // tests this pointer before it uses the dialog.
    juce::Component::SafePointer<CategoryEditorDialog> self (this);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([self, window] (int result) {
        if (result != 1 || self == nullptr)
            return;
        // Surrounding spaces are removed, so " Kit A " is stored as "Kit A", and a name of spaces
        // alone saves nothing.
        const auto name = window->getTextEditorContents ("presetName").trim();
        if (name.isEmpty())
            return;
        // The preset must be in the store before the list is rebuilt from it, or the new name
        // would be missing from the selector.
        self->saveCurrentAsPreset (name);
        self->refreshPresetList();
        // The final true deletes the window once it is dismissed, after this callback has run, so
        // reading its text field above is still valid.
        self->savePresets();
    }), true);
}

void CategoryEditorDialog::showDeletePresetBox()
{
    const auto name = presets_.getCurrentPresetName();
    // Checks the default name again although the button is disabled for it, so the rule does not
    // depend on the button's state.
    if (name == CategoryPresetStore::defaultPresetName || presets_.findPreset (name) == nullptr)
        return;

    juce::Component::SafePointer<CategoryEditorDialog> self (this);
    // The box returns at once and answers through the callback. The name is captured by value, so
    // the preset that gets deleted is the one the question named.
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, "Delete Preset",
                                        "Are you sure you want to delete the preset \"" + name + "\"?", "Delete", "Cancel",
                                        nullptr, juce::ModalCallbackFunction::create ([self, name] (int result) {
                                            if (result == 1 && self != nullptr)
                                                self->deletePresetConfirmed (name);
                                        }));
}

// Cuts strips off the remaining area one after another, so the order of the calls decides the
// layout. The viewport gets what is left between the coverage strip and the buttons.
void CategoryEditorDialog::resized()
{
    auto area = getLocalBounds().reduced (10);
    titleLabel_.setBounds (area.removeFromTop (30));
    area.removeFromTop (5);

    auto presetLine = area.removeFromTop (30);
    presetLabel_.setBounds (presetLine.removeFromLeft (50));
    presetSelector_.setBounds (presetLine.removeFromLeft (200).reduced (2));
    presetLine.removeFromLeft (10);
    saveButton_.setBounds (presetLine.removeFromLeft (60).reduced (2));
    presetLine.removeFromLeft (5);
    deletePresetButton_.setBounds (presetLine.removeFromLeft (60).reduced (2));
    area.removeFromTop (10);

    builtInHeading_.setBounds (area.removeFromTop (20));
    coverageArea_ = area.removeFromTop (80);
    area.removeFromTop (5);

    auto buttonLine = area.removeFromBottom (40);
    area.removeFromBottom (10);
    viewport_->setBounds (area);
    cancelButton_.setBounds (buttonLine.removeFromRight (100).reduced (2));
    buttonLine.removeFromRight (10);
    okButton_.setBounds (buttonLine.removeFromRight (100).reduced (2));
    addButton_.setBounds (buttonLine.removeFromLeft (120).reduced (2));

    // Leaves room for the caption above the bars. For a strip 80 high the bars start 17 below its
    // top and are 80 - 19 = 61 high, ending 2 above its bottom. The same rectangle serves painting
    // and hit testing, so edges are found where they are drawn.
    const auto caption = std::min (15, coverageArea_.getHeight());
    coverageBars_ = juce::Rectangle<int> (coverageArea_.getX() + 5, coverageArea_.getY() + caption + 2,
                                          std::max (0, coverageArea_.getWidth() - 10),
                                          std::max (0, coverageArea_.getHeight() - 19))
                        .toFloat();
    layoutRows();
}

// Stacks the built-in rows, a gap and the custom rows. With three built-in and two custom rows the
// tops are 0, 42, 84, then 146 and 188, and the content is 240 high. That height tells the
// viewport how far it can scroll, so this must run after rows are added or removed.
void CategoryEditorDialog::layoutRows()
{
    const auto width = std::max (0, viewport_->getWidth() - 20);
    int y = 0;
    for (const auto& row : builtInRows_)
    {
        row->setBounds (0, y, width, CategoryRowComponent::rowHeight);
        y += rowPitch;
    }
    y += gapBeforeCustomRows;
    for (const auto& row : customRows_)
    {
        row->setBounds (0, y, width, CategoryRowComponent::rowHeight);
        y += rowPitch;
    }
    content_->setSize (width, y + 10);
}

// Finds the band edge under a point given in dialog coordinates. The hit index is turned into a
// row pointer at once, because an index would name a different row after a deletion. With no hit
// the row is null, which callers test.
CategoryEditorDialog::Edge CategoryEditorDialog::edgeAt (juce::Point<float> point) const
{
    const auto hit = CategoryBandScale (coverageBars_).hitTest (point, bandsOf (builtInRows_), bandsOf (customRows_));
    if (! hit.has_value())
        return {};
    const auto& rows = hit->isBuiltIn ? builtInRows_ : customRows_;
    return { rows[(size_t) hit->index].get(), hit->isMin };
}

void CategoryEditorDialog::mouseMove (const juce::MouseEvent& event)
{
    const auto edge = edgeAt (event.position);
    // Repaints the strip when the edge changes, not on every movement of the mouse.
    if (edge != hover_)
    {
        hover_ = edge;
        repaint (coverageArea_);
    }
    setMouseCursor (edge.row != nullptr ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
}

// Clears the highlight but leaves drag_ alone, so a drag goes on when the pointer leaves the
// dialog.
void CategoryEditorDialog::mouseExit (const juce::MouseEvent&)
{
    if (hover_.row != nullptr)
    {
        hover_ = {};
        repaint (coverageArea_);
    }
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void CategoryEditorDialog::mouseDown (const juce::MouseEvent& event)
{
    const auto edge = edgeAt (event.position);
    if (edge.row == nullptr)
        return;
    drag_ = edge;

    // This number is for the log. Custom rows use their index and built-in rows 1000 plus theirs,
    // so the second built-in row is logged as 1001.
    int position = 0;
    for (size_t i = 0; i < customRows_.size(); ++i)
        if (customRows_[i].get() == edge.row)
            position = (int) i;
    for (size_t i = 0; i < builtInRows_.size(); ++i)
        if (builtInRows_[i].get() == edge.row)
            position = 1000 + (int) i;
    logCategoryEditor ("Started dragging category " + juce::String (position) + " " + (edge.isMin ? "min" : "max") + " border");
}

void CategoryEditorDialog::mouseDrag (const juce::MouseEvent& event)
{
    if (drag_.row == nullptr)
        return;
    const auto hz = CategoryBandScale (coverageBars_).xToFrequency (event.position.x);
    // The band is read from the row for each event, so the dragged edge is worked out against the
    // values the previous event left. The opposite edge is not written.
    const CategoryBandScale::Band band { drag_.row->getMinHz(), drag_.row->getMaxHz() };
    const auto edgeHz = CategoryBandScale::draggedEdgeHz (drag_.isMin, hz, band);
    if (drag_.isMin)
        drag_.row->setMinHz (edgeHz);
    else
        drag_.row->setMaxHz (edgeHz);
    if (drag_.row->onChanged)
        drag_.row->onChanged();
    repaint (coverageArea_);
}

// Nothing is stored here: the row already holds the new frequency from the last mouseDrag(), and
// ending the drag just releases the edge.
void CategoryEditorDialog::mouseUp (const juce::MouseEvent&)
{
    if (drag_.row == nullptr)
        return;
    logCategoryEditor ("Finished dragging");
    drag_ = {};
}

void CategoryEditorDialog::paint (juce::Graphics& g)
{
    g.fillAll (dialogBackground);
    g.setColour (juce::Colour (0xff00ffff).withAlpha (0.3f));
    g.drawRect (getLocalBounds(), 2);
    if (coverageArea_.getWidth() > 0 && coverageArea_.getHeight() > 0)
        paintCoverage (g);
}

// Paints in layers, each over the one before: panel and caption, bars with names, grid lines with
// labels, and last the markers of the active edges.
void CategoryEditorDialog::paintCoverage (juce::Graphics& g) const
{
    const auto area = coverageArea_.toFloat();
    g.setColour (juce::Colour (0xff0d0d0d));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (juce::Colours::white.withAlpha (0.5f));
    g.setFont (10.0f);
    g.drawText ("Frequency Coverage (20Hz - 20kHz) - Drag edges to resize",
                coverageArea_.withHeight (std::min (15, coverageArea_.getHeight())), juce::Justification::centred, true);

    const CategoryBandScale scale (coverageBars_);
    const auto bars = coverageBars_;
    // Each group gets a lane in one half of the height. With bars 61 high a bar is 27.45 high and
    // the custom lane starts at 30.5, which leaves about 3 between the lanes.
    const auto barHeight = bars.getHeight() * 0.45f;
    const auto barFor = [&] (const CategoryRowComponent& row, bool isBuiltIn)
    {
        const auto x0 = scale.frequencyToX (row.getMinHz());
        const auto x1 = scale.frequencyToX (row.getMaxHz());
        const auto top = isBuiltIn ? bars.getY() : bars.getY() + bars.getHeight() / 2.0f;
        // A row whose maximum lies below its minimum gives a bar of zero width instead of a
        // negative one.
        return juce::Rectangle<float> (x0, top, std::max (0.0f, x1 - x0), barHeight);
    };

    for (const auto isBuiltIn : { true, false })
    {
        for (const auto& row : isBuiltIn ? builtInRows_ : customRows_)
        {
            const auto bar = barFor (*row, isBuiltIn);
            g.setColour (row->getRowColour().withAlpha (isBuiltIn ? 0.4f : 0.6f));
            g.fillRect (bar);
            g.setColour (juce::Colours::white.withAlpha (isBuiltIn ? 0.7f : 0.8f));
            g.setFont (9.0f);
            g.drawText (row->getCategoryName(), bar.withY (bar.getY() + 2.0f).withHeight (12.0f),
                        juce::Justification::centred, true);
        }
    }

    g.setColour (juce::Colours::white.withAlpha (0.3f));
    g.setFont (8.0f);
    for (const auto hz : { 20, 100, 250, 500, 1000, 2000, 5000, 10000, 20000 })
    {
        const auto x = scale.frequencyToX ((float) hz);
        g.drawLine (x, bars.getY(), x, bars.getBottom());
        g.drawText (gridLabel (hz), juce::Rectangle<float> (x - 15.0f, bars.getBottom() - 10.0f, 30.0f, 10.0f),
                    juce::Justification::centred, false);
    }

    g.setColour (juce::Colours::white);
    // The marker is 4 wide and centred on the edge, in the lane of its row. If both entries name
    // the same edge it is painted twice in the same place, which looks no different.
    for (const auto& edge : { hover_, drag_ })
    {
        if (edge.row == nullptr)
            continue;
        const auto bar = barFor (*edge.row, edge.row->isBuiltIn());
        const auto x = scale.frequencyToX (edge.isMin ? edge.row->getMinHz() : edge.row->getMaxHz());
        g.fillRect (juce::Rectangle<float> (x - 2.0f, bar.getY(), 4.0f, bar.getHeight()));
    }
}

} // namespace tx5
