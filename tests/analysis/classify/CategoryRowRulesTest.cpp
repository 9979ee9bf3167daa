/*
 * Checks the rules for editing category rows: which letters a row may use, which letter and colour
 * a new row gets, and how edited rows turn back into stored categories. The first two tests call
 * free functions with plain lists. The RowsToStore tests pass a small store and a list of rows to
 * categoriesForRows, then tell by id and by the fields a row does not carry which stored category
 * each result came from.
 */
#include "analysis/classify/CategoryRowRules.h"

#include "analysis/classify/CategoryFixtures.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

TEST (CategoryRowRules, LettersOfBuiltInBandsAndOtherRowsAreRefused)
{
    const juce::StringArray others { "A", "ZZ", "?" };
    struct Case
    {
        const char* letters;
        bool available;
    };
    // K, S, H and P belong to the built-in bands, and case does not matter, so "s" is refused and
    // "a" clashes with "A". The whole code is compared, not its characters: "KK" is free despite
    // K, and "Z" is free despite "ZZ".
    const Case cases[] = {
        { "", false }, { "K", false }, { "s", false }, { "H", false }, { "P", false }, { "a", false },
        { "zz", false }, { "B", true }, { "KK", true }, { "Z", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isCategoryLetterAvailable (c.letters, others), c.available) << c.letters;
}

TEST (CategoryRowRules, NewRowsTakeTheFirstFreeLetterAndTheNextColour)
{
    EXPECT_EQ (firstFreeCategoryLetters ({}), "A");
    EXPECT_EQ (firstFreeCategoryLetters ({ "A", "B", "C", "D", "E", "F", "G" }), "I") << "H is a built-in code";

    juce::StringArray all;
    for (const auto letter : juce::String ("ABCDEFGIJLMNOPQRTUVWXYZ"))
        all.add (juce::String::charToString (letter));
    all.removeString ("P");
    EXPECT_EQ (all.size(), 22);
    EXPECT_EQ (firstFreeCategoryLetters (all), "??");

    const juce::uint32 palette[] = { 0xffff69b4, 0xff9370db, 0xff20b2aa, 0xffff7f50, 0xff87ceeb };
    // Counts 5 and 6 go past the palette and wrap round to its first two colours.
    for (int count = 0; count < 7; ++count)
        EXPECT_EQ (newCategoryRowColour (count).getARGB(), palette[count % 5]) << count;
}

class RowsToStore : public ::testing::Test
{
protected:
    // Range, colour and letters differ from those in the store below, so a result shows whether
    // they came from the row.
    static EditedCategoryRow row (const juce::String& name, std::optional<juce::Uuid> id = {})
    {
        return { name, 100.0f, 900.0f, juce::Colour (0xff123456), "QQ", id };
    }

    // The two Congas differ in priority, base category and enabled state, which lets a test see
    // which of them a row was matched to.
    std::vector<CustomCategory> store {
        test::makeCategory ("Conga", 20.0f, 250.0f, 0, "?", 50, DrumCategory::Tom, false),
        test::makeCategory ("Conga", 20.0f, 250.0f, 0, "?", 70, DrumCategory::Kick, true),
        test::makeCategory ("Bell", 20.0f, 250.0f, 0, "?", 20, DrumCategory::Cymbal, true),
    };
};

TEST_F (RowsToStore, RowsKeepTheIdentityOfTheCategoryTheyStandFor)
{
    const auto result = categoriesForRows (store, { row ("Renamed", store[2].id), row ("Conga"), row ("Conga"),
                                                    row ("Conga") });
    ASSERT_EQ (result.size(), 4u);

    EXPECT_EQ (result[0].id, store[2].id) << "loaded from the store: kept through a rename";
    EXPECT_EQ (result[0].name, "Renamed");
    // Priority, base category and enabled state have no place in a row, so they come from the
    // matched category; the other fields come from the row.
    EXPECT_EQ (result[0].priority, 20);
    EXPECT_EQ (result[0].baseCategory, DrumCategory::Cymbal);
    EXPECT_EQ (result[0].minFrequency, 100.0f);
    EXPECT_EQ (result[0].maxFrequency, 900.0f);
    EXPECT_EQ (result[0].color.getARGB(), 0xff123456u);
    EXPECT_EQ (result[0].letter, "QQ");

    EXPECT_EQ (result[1].id, store[0].id) << "preset rows take same-named categories in order";
    EXPECT_FALSE (result[1].enabled);
    EXPECT_EQ (result[1].baseCategory, DrumCategory::Tom);
    EXPECT_EQ (result[2].id, store[1].id);
    EXPECT_EQ (result[2].priority, 70);

    EXPECT_FALSE (result[3].id.isNull()) << "a third Conga is new";
    EXPECT_NE (result[3].id, store[0].id);
    EXPECT_NE (result[3].id, store[1].id);
    // An unmatched row gets a new id and the defaults: priority 100, Perc, enabled.
    EXPECT_EQ (result[3].priority, 100);
    EXPECT_EQ (result[3].baseCategory, DrumCategory::Perc);
    EXPECT_TRUE (result[3].enabled);
}

TEST_F (RowsToStore, LoadedRowsComeBeforeNameMatches)
{
    // The preset row named Bell must not take Bell from the row that was loaded from it.
    const auto result = categoriesForRows (store, { row ("Bell"), row ("Other", store[2].id) });
    // The row with the id comes second, so a single pass in row order would already have given
    // Bell away. Ids have to be matched for all rows before names are.
    EXPECT_NE (result[0].id, store[2].id);
    EXPECT_EQ (result[0].priority, 100);
    EXPECT_EQ (result[1].id, store[2].id);

    // A row whose category left the store meanwhile falls back to its name.
    const auto gone = categoriesForRows (store, { row ("Bell", juce::Uuid()) });
    // The random id matches nothing in the store, so the name decides.
    EXPECT_EQ (gone[0].id, store[2].id);

    // Stored categories without a row are not carried over, so no rows means an empty result.
    EXPECT_TRUE (categoriesForRows (store, {}).empty());
}

} // namespace
} // namespace tx5
