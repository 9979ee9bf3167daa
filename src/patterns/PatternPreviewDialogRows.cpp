// The dialog's category rows: the fixed ones, the ones "+ Add Category" brings, and their save toggles.

#include "patterns/PatternPreviewDialog.h"

#include "analysis/classify/CustomCategoryManager.h"
#include "patterns/PatternPreviewPalette.h"

#include <utility>

namespace tx5
{

namespace
{
struct FixedRow
{
    const char* name;
    DrumCategory category;
};

// Table order becomes row order, because addFixedRows() appends in this sequence.
const FixedRow fixedRows[] = { { "KICK", DrumCategory::Kick },     { "SNARE", DrumCategory::Snare },
                               { "HIHAT", DrumCategory::HiHat },   { "TOM", DrumCategory::Tom },
                               { "CYMBAL", DrumCategory::Cymbal }, { "PERC", DrumCategory::Perc },
                               { "RIDE", DrumCategory::Ride },     { "CLAP", DrumCategory::Clap },
                               { "DISCARD", DrumCategory::Discard } };

/** Range and letters of a row the dialog adds itself. */
struct AddedRowStyle
{
    float minHz, maxHz;
    const char* letter;
};

// Gives the frequency range and letters that addCategoryRow() stores with a subcategory.
// Categories without a case, such as Ride and Clap, share the 500 to 3000 Hz default.
AddedRowStyle addedRowStyle (DrumCategory category)
{
    switch (category)
    {
        case DrumCategory::Kick: return { 20.0f, 250.0f, "KB" };
        case DrumCategory::Snare: return { 250.0f, 800.0f, "SN" };
        case DrumCategory::HiHat: return { 3000.0f, 16000.0f, "HH" };
        case DrumCategory::Tom: return { 100.0f, 500.0f, "TM" };
        case DrumCategory::Cymbal: return { 2000.0f, 16000.0f, "CY" };
        default: return { 500.0f, 3000.0f, "PC" };
    }
}
} // namespace

// Appends without clearing categoryRows_, so a second call would add the nine rows again.
void PatternPreviewDialog::addFixedRows()
{
    for (const auto& fixed : fixedRows)
    {
        CategoryRow row;
        row.category = fixed.category;
        row.name = fixed.name;
        row.colour = getDrumCategoryColour (fixed.category);
        // A negative gridSize_ cast straight to size_t would ask for an enormous vector; the clamp
        // makes it an empty row. With 16 steps the row starts as sixteen zeros.
        row.steps.assign ((size_t) juce::jmax (0, gridSize_), 0);
        categoryRows_.push_back (std::move (row));
    }
}

void PatternPreviewDialog::addSaveToggle (const CategoryRow& row, bool ticked)
{
    auto toggle = std::make_unique<juce::ToggleButton> ("Save " + row.name);
    toggle->setToggleState (ticked, juce::dontSendNotification);
    toggle->setColour (juce::ToggleButton::textColourId, row.colour);
    toggle->setColour (juce::ToggleButton::tickColourId, row.colour);
    // The handler outlives this call, and row may refer to a vector element that moves when rows
    // are added, so the category is copied and the rows are searched on a click. The raw button
    // pointer stays valid because the toggle owns its handler.
    const auto category = row.category;
    toggle->onClick = [this, category, button = toggle.get()] {
        const bool on = button->getToggleState();
        // No early exit: a subcategory row can share its category with a fixed row, and one toggle
        // then switches both.
        for (auto& r : categoryRows_)
            if (r.category == category)
                r.saveEnabled = on;
    };
    addAndMakeVisible (*toggle);
    // One toggle is held per category; assigning over an existing entry destroys the earlier
    // button.
    saveButtons_[category] = std::move (toggle);
}

void PatternPreviewDialog::removeSaveToggles()
{
    for (auto& [category, toggle] : saveButtons_)
        removeChildComponent (toggle.get());
    saveButtons_.clear();
}

void PatternPreviewDialog::openAddCategoryDialog()
{
    // SafePointer turns null when the dialog is deleted, so a result that arrives afterwards is
    // dropped instead of reaching a dead object.
    AddCategoryDialog::showDialog (this, [safe = juce::Component::SafePointer<PatternPreviewDialog> (this)] (
                                             const AddCategoryDialog::Result& result) {
        if (safe != nullptr)
            safe->onAddCategoryResult (result);
    });
}

void PatternPreviewDialog::onAddCategoryResult (const AddCategoryDialog::Result& r)
{
    if (! r.confirmed)
    {
        log ("Add Category dialog cancelled");
        return;
    }

    // With an id already set the row is built directly, because addCategoryRow() would register
    // another category with CustomCategoryManager.
    if (r.isSubcategory && ! r.customCategoryId.isNull())
    {
        CategoryRow row;
        row.category = r.category;
        row.name = r.name;
        row.subName = r.subcategoryName;
        row.colour = r.colour;
        row.steps.assign ((size_t) juce::jmax (0, gridSize_), 0);
        row.saveEnabled = true;
        row.isSubcategory = true;
        categoryRows_.push_back (std::move (row));
        gridEdited();
    }
    else if (r.isSubcategory)
    {
        addCategoryRow (r.category, r.name, r.subcategoryName, true);
        // addCategoryRow() has just pushed the new row, so back() is that row; its palette colour
        // gives way to the one from the dialog.
        categoryRows_.back().colour = r.colour;
    }
    else
    {
        addCategoryRow (r.category, r.name, {}, false);
        categoryRows_.back().colour = r.name.contains ("DISCARD") ? juce::Colour (0xff666666) : r.colour;
    }
    // Needed although addCategoryRow() does the same: it painted before the colour was replaced,
    // and the first branch does not call it.
    resized();
    repaintAll();
}

void PatternPreviewDialog::addCategoryRow (DrumCategory category, const juce::String& name,
                                           const juce::String& subName, bool isSubcategory)
{
    const auto style = addedRowStyle (category);
    auto colour = patternPalette::categoryColour (category);
    if (isSubcategory)
        colour = colour.brighter (0.2f);

    // A plain category, or a subcategory with an empty name, gets a row without being stored.
    if (isSubcategory && subName.isNotEmpty())
    {
        const auto id = CustomCategoryManager::getInstance().addCategory (name, style.minHz, style.maxHz, colour, 100,
                                                                          style.letter, DrumCategory::Perc);
        log ("Stored custom category " + name + " with id " + id.toString());
    }

    CategoryRow row;
    row.category = category;
    row.name = name;
    row.subName = subName;
    row.colour = colour;
    row.steps.assign ((size_t) juce::jmax (0, gridSize_), 0);
    row.saveEnabled = true;
    row.isSubcategory = isSubcategory;
    categoryRows_.push_back (std::move (row));
    gridEdited();
    resized();
    repaintAll();
}

} // namespace tx5
