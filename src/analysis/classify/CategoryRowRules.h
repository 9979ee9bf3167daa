#pragma once

#include "analysis/classify/CustomCategory.h"

#include <optional>
#include <vector>

namespace tx5
{

/** One custom row of the category editor as OK applies it. */
struct EditedCategoryRow
{
    juce::String name;
    float minHz = 0.0f;
    float maxHz = 0.0f;
    juce::Colour colour;
    juce::String letters;
    /** The stored category the row was loaded from, when it was. */
    std::optional<juce::Uuid> storedId;
};

/** Whether letters suit a custom row: not empty, not a built-in band's code (K, S, H, P) and not the letters
    of another row (given upper-cased). Only advice: the editor applies any letters. */
bool isCategoryLetterAvailable (const juce::String& letters, const juce::StringArray& otherRowLetters);

/** The letters a new row gets: the first free one of "ABCDEFGIJLMNOPQRTUVWXYZ", or "??" when none is. */
juce::String firstFreeCategoryLetters (const juce::StringArray& rowLetters);

/** The colour of a new row, by the number of custom rows already there (five colours in turn). */
juce::Colour newCategoryRowColour (int customRowCount);

/** The store's list after OK: one category per row, in row order. A row keeps the id, priority, base category
    and enabled flag of the stored category it stands for (the one it was loaded from, else the first one not
    yet taken with exactly its name); other rows get a fresh id, priority 100, base Perc, enabled. */
std::vector<CustomCategory> categoriesForRows (const std::vector<CustomCategory>& stored,
                                               const std::vector<EditedCategoryRow>& rows);

} // namespace tx5
