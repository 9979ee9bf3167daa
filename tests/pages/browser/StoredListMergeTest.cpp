/*
 * Runs two three-way merges over tables of short texts. Each case gives the state this side
 * started from (base), its state now (mine) and what is stored at the time of saving. The
 * differences between base and mine are this side's changes, and only those may show in the stored
 * list. mergeEntries works on keyed pieces and gives them in path order, while mergeList works on
 * plain strings and keeps the stored order.
 */
#include "pages/browser/StoredListMerge.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

// Entries are "path<TAB>value"; "|" joins them, as the stored classifications are written.
struct EntriesCase
{
    const char* what;
    // An empty base means this side started with nothing, so each piece in mine counts as its own
    // addition.
    const char* base;
    const char* mine;
    const char* stored;
    const char* expected;
};

// GoogleTest finds this by argument type and prints the sentence for a failing case; without it
// the struct would show as raw bytes.
void PrintTo (const EntriesCase& c, std::ostream* os)
{
    *os << c.what;
}

class MergedEntries : public ::testing::TestWithParam<EntriesCase>
{
};

TEST_P (MergedEntries, ChangeOnlyWhatThisSideChanged)
{
    const auto& c = GetParam();
    EXPECT_EQ (StoredListMerge::mergeEntries (c.base, c.mine, c.stored, 2), juce::String (c.expected));
}

// With base "/a 1|/b 2", mine "/b 2" and stored "/a 1|/b 2|/c 3", /a is in base but not in mine,
// so it goes; /b is unchanged, and /c is unknown to this side, so both stay as stored. When both
// sides changed a value (1 to 5 here, 1 to 9 there), 5 wins.
INSTANTIATE_TEST_SUITE_P (
    Table, MergedEntries,
    ::testing::Values (
        EntriesCase { "first save onto an empty file", "", "/a\t1", "", "/a\t1" },
        EntriesCase { "another side's entry written meanwhile stays", "", "/a\t1", "/b\t2", "/a\t1|/b\t2" },
        EntriesCase { "an entry this side never touched keeps the other side's change", "/a\t1|/b\t2", "/a\t1|/b\t2|/c\t3",
                      "/a\t1|/b\t9", "/a\t1|/b\t9|/c\t3" },
        EntriesCase { "this side's change of an entry wins over the stored one", "/a\t1", "/a\t5", "/a\t9", "/a\t5" },
        EntriesCase { "an entry this side removed goes, the others stay", "/a\t1|/b\t2", "/b\t2", "/a\t1|/b\t2|/c\t3", "/b\t2|/c\t3" },
        EntriesCase { "removing what another side removed already is no change", "/a\t1", "", "/c\t3", "/c\t3" },
        EntriesCase { "an entry another side removed is not put back by an unchanged copy", "/a\t1|/b\t2", "/a\t1|/b\t2|/c\t3",
                      "/a\t1", "/a\t1|/c\t3" },
        EntriesCase { "nothing changed leaves the stored list as it is", "/a\t1", "/a\t1", "/b\t2|/d\t4", "/b\t2|/d\t4" },
        EntriesCase { "the result is in path order", "", "/m\t1|/a\t2", "/z\t3|/b\t4", "/a\t2|/b\t4|/m\t1|/z\t3" },
        EntriesCase { "pieces with too few parts are skipped, empty pieces too", "", "/a\t1||/short", "/b\t2|/bad|", "/a\t1|/b\t2" },
        EntriesCase { "paths are compared exactly", "", "/A\t1", "/a\t2", "/A\t1|/a\t2" }));

// The same three states without values: an item can be added or removed, but not changed.
struct ListCase
{
    const char* what;
    const char* base;
    const char* mine;
    const char* stored;
    const char* expected;
};

void PrintTo (const ListCase& c, std::ostream* os)
{
    *os << c.what;
}

class MergedLists : public ::testing::TestWithParam<ListCase>
{
};

TEST_P (MergedLists, KeepTheStoredOrderAndAppendWhatThisSideAdded)
{
    const auto& c = GetParam();
    // An empty text splits into an empty list, not into one empty string, so "" means no items.
    const auto split = [] (const char* text) { return juce::StringArray::fromTokens (text, "|", {}); };
    EXPECT_EQ (StoredListMerge::mergeList (split (c.base), split (c.mine), split (c.stored)).joinIntoString ("|"), juce::String (c.expected));
}

// A removal needs the item in base and its absence in mine. Stored "/a" looks the same whether the
// other side kept it or added it again, so the removal applies in both cases.
INSTANTIATE_TEST_SUITE_P (
    Table, MergedLists,
    ::testing::Values (ListCase { "an addition joins the other side's", "", "/x", "/y", "/y|/x" },
                       ListCase { "additions are appended in this side's order", "/a", "/a|/c|/b", "/a|/y", "/a|/y|/c|/b" },
                       ListCase { "a removal takes out only that entry", "/a|/b", "/b", "/a|/b|/y", "/b|/y" },
                       ListCase { "an entry another side removed stays removed", "/a|/b", "/a|/b", "/a", "/a" },
                       ListCase { "an addition another side made too is there once", "", "/y", "/y", "/y" },
                       ListCase { "a removal of an entry the other side added again after is still a removal", "/a", "", "/a", "" },
                       ListCase { "duplicates in the stored list are written once", "", "", "/a|/a|/b", "/a|/b" }));

} // namespace
} // namespace tx5
