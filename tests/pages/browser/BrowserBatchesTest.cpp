/*
 * Checks the functions that split a folder's samples into batches of tiles and those that take a
 * song's name and colour. Colours are reduced to four groups, the groups decide which sample
 * indices share a batch, and the batch count bounds the index of the batch shown. The song tests
 * cover the text cut from a file name and the palette looked up by number. Each test calls the
 * functions directly, with no page and no shared state.
 */
#include "pages/browser/BrowserBatches.h"
#include "pages/browser/BrowserSongs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace tx5
{
namespace
{

// One colour as alpha, red, green and blue bytes, with the group it belongs to.
struct GroupCase
{
    juce::uint32 argb;
    int group;
};

class ColourGroups : public ::testing::TestWithParam<GroupCase>
{
};

TEST_P (ColourGroups, SortsByHue)
{
    const juce::Colour colour (GetParam().argb);
    EXPECT_EQ (colourGroupOf (&colour), GetParam().group);
}

// Yellows give 2, cyan 1 and the blue-tinted greens 3; the rest fall into 0. Hue alone does not
// decide: 0x8000ffff has the hue of cyan but is half transparent and lands in 0, as grey does.
INSTANTIATE_TEST_SUITE_P (Table, ColourGroups,
                          ::testing::Values (GroupCase { 0xffffff00, 2 }, GroupCase { 0xffffdd00, 2 }, GroupCase { 0xff00ffff, 1 },
                                             GroupCase { 0xff00ff88, 3 }, GroupCase { 0xff00ff66, 3 }, GroupCase { 0xff00ff00, 0 },
                                             GroupCase { 0xffff0066, 0 }, GroupCase { 0x8000ffff, 0 }, GroupCase { 0xff888888, 0 }));

TEST (ColourGroupsNoColour, IsGroupZero)
{
    EXPECT_EQ (colourGroupOf (nullptr), 0);
}

std::vector<int> iota (int n)
{
    std::vector<int> values (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
        values[static_cast<size_t> (i)] = i;
    return values;
}

TEST (BalancedBatches, OneGroupFillsTheBatchFromItself)
{
    // An equal share of a batch of 20 is five per group, yet group 0 has seven samples and the
    // others none. The last two must come through the filling of unused places.
    const auto result = balanceBatchesByColour (iota (7), 20, [] (int) { return 0; }, 1);
    EXPECT_EQ (std::set<int> (result.begin(), result.end()), std::set<int> ({ 0, 1, 2, 3, 4, 5, 6 }));
    EXPECT_EQ (result.size(), 7u);
}

TEST (BalancedBatches, EachBatchTakesAQuarterFromEveryGroupAndTheSetDoesNotDependOnTheSeed)
{
    // 40 samples, group = index % 4 for the first 32, then eight more of group 0.
    auto groupOf = [] (int index) { return index < 32 ? index % 4 : 0; };
    // Group 0 holds 16 samples and the others 8 each. The first batch takes 5 of each, which
    // leaves 11, 3, 3 and 3: exactly the 20 of the second batch, where group 0 fills the places
    // the others cannot.
    const auto a = balanceBatchesByColour (iota (40), 20, groupOf, 1000);
    const auto b = balanceBatchesByColour (iota (40), 20, groupOf, 2000);
    ASSERT_EQ (a.size(), 40u);

    for (size_t batch = 0; batch < 2; ++batch)
    {
        // Batches lie one after another in the result, so batch 1 is positions 20 to 39. A set
        // drops the order, and its size of 20 shows that no index comes twice.
        const std::set<int> setA (a.begin() + static_cast<long> (batch * 20), a.begin() + static_cast<long> (batch * 20 + 20));
        const std::set<int> setB (b.begin() + static_cast<long> (batch * 20), b.begin() + static_cast<long> (batch * 20 + 20));
        EXPECT_EQ (setA, setB);
        EXPECT_EQ (setA.size(), 20u);
        if (batch == 0)
        {
            for (int group = 0; group < 4; ++group)
                EXPECT_EQ (std::count_if (setA.begin(), setA.end(), [&] (int i) { return groupOf (i) == group; }), 5) << group;
        }
    }
    EXPECT_NE (a, b); // the order within a batch follows the seed
}

TEST (BalancedBatches, CountsAndClamps)
{
    // An empty list still has one batch, so index 0 stays valid after clamping. 45 samples make
    // two full batches and one of 5.
    EXPECT_EQ (batchCountFor (0, 20), 1);
    EXPECT_EQ (batchCountFor (20, 20), 1);
    EXPECT_EQ (batchCountFor (45, 20), 3);
    EXPECT_EQ (clampBatchIndex (-3, 3), 0);
    EXPECT_EQ (clampBatchIndex (7, 3), 2);
    EXPECT_EQ (clampBatchIndex (1, 3), 1);
}

struct SongCase
{
    const char* fileName;
    const char* filterSong;
    const char* tileSong;
};

class SongNames : public ::testing::TestWithParam<SongCase>
{
};

TEST_P (SongNames, TakeTheTextBeforeTheMarker)
{
    const juce::File file ("/tmp/x/" + juce::String (GetParam().fileName));
    EXPECT_EQ (songNameForFilter (file), juce::String (GetParam().filterSong));
    EXPECT_EQ (songNameForTile (file), juce::String (GetParam().tileSong));
}

// The filter's name ends at "_slice_" even when another marker comes earlier, while the tile's
// name ends at the earliest marker: "A_sample_x_slice_1.wav" gives "A_sample_x" and "A". A marker
// at the very start, or none, gives an empty name.
INSTANTIATE_TEST_SUITE_P (Table, SongNames,
                          ::testing::Values (SongCase { "Song_LOOP_001_slice_02.wav", "Song_LOOP_001", "Song" },
                                             SongCase { "Track_slice_03.wav", "Track", "Track" },
                                             SongCase { "Beat_sample_1.wav", "Beat", "Beat" },
                                             SongCase { "_slice_04.wav", "", "" },
                                             SongCase { "kick.wav", "", "" },
                                             SongCase { "A_sample_x_slice_1.wav", "A_sample_x", "A" }));

TEST (SongPalette, CyclesThroughEightColours)
{
    EXPECT_EQ (songPaletteColour (0), juce::Colour (0xffff6b6b));
    EXPECT_EQ (songPaletteColour (8), juce::Colour (0xffff6b6b));
    EXPECT_EQ (songPaletteColour (7), juce::Colour (0xff00cec9));
}

} // namespace
} // namespace tx5
