/*
 * Holds the category editor's rules for custom rows: which letters are free, which colour a new
 * row gets, and how edited rows become stored categories again. The functions keep no state and
 * work only on what they are given. categoriesForRows matches rows to stored categories in two
 * passes, by id and then by name, so a renamed row keeps its identity.
 */
#include "analysis/classify/CategoryRowRules.h"

namespace tx5
{

bool isCategoryLetterAvailable (const juce::String& letters, const juce::StringArray& otherRowLetters)
{
    if (letters.isEmpty())
        return false;
    const auto upper = letters.toUpperCase();
    if (upper == "K" || upper == "S" || upper == "H" || upper == "P")
        return false;
    for (const auto& other : otherRowLetters)
        if (other.toUpperCase() == upper)
            return false;
    return true;
}

juce::String firstFreeCategoryLetters (const juce::StringArray& rowLetters)
{
    const juce::String candidates ("ABCDEFGIJLMNOPQRTUVWXYZ");
    for (int i = 0; i < candidates.length(); ++i)
    {
        const auto letter = candidates.substring (i, i + 1);
        if (isCategoryLetterAvailable (letter, rowLetters))
            return letter;
    }
    return "??";
}

juce::Colour newCategoryRowColour (int customRowCount)
{
    static constexpr juce::uint32 palette[] = { 0xffff69b4, 0xff9370db, 0xff20b2aa, 0xffff7f50, 0xff87ceeb };
    // A negative count would give a negative remainder and so a huge index. A count of 7 gives 7 %
    // 5 = 2, the third colour.
    return juce::Colour (palette[(size_t) (std::max (0, customRowCount) % 5)]);
}

std::vector<CustomCategory> categoriesForRows (const std::vector<CustomCategory>& stored,
                                               const std::vector<EditedCategoryRow>& rows)
{
    // A stored category serves one row at most, so two rows of the same name cannot end up with
    // one id.
    std::vector<bool> taken (stored.size(), false);
    std::vector<int> match (rows.size(), -1);

    const auto take = [&] (size_t row, auto&& fits)
    {
        for (size_t i = 0; i < stored.size(); ++i)
            if (! taken[i] && fits (stored[i]))
            {
                taken[i] = true;
                match[row] = (int) i;
                return;
            }
    };

    // Rows loaded from the store first, so a same-named row of a preset cannot take their category.
    for (size_t r = 0; r < rows.size(); ++r)
        if (rows[r].storedId.has_value())
            take (r, [&] (const CustomCategory& c) { return c.id == *rows[r].storedId; });
    // Also reached by rows whose stored id is no longer in the list.
    for (size_t r = 0; r < rows.size(); ++r)
        if (match[r] < 0)
            take (r, [&] (const CustomCategory& c) { return c.name == rows[r].name; });

    std::vector<CustomCategory> result;
    result.reserve (rows.size());
    for (size_t r = 0; r < rows.size(); ++r)
    {
        CustomCategory category;
        // The whole category is copied and five fields are then overwritten; whatever the editor
        // does not show survives.
        if (match[r] >= 0)
            category = stored[(size_t) match[r]];
        else
            category.id = juce::Uuid();

        category.name = rows[r].name;
        category.minFrequency = rows[r].minHz;
        category.maxFrequency = rows[r].maxHz;
        category.color = rows[r].colour;
        category.letter = rows[r].letters;
        result.push_back (category);
    }
    return result;
}

} // namespace tx5
