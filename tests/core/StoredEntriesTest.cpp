/*
 * Checks a three-way merge of entry lists and the reading of such a list from a JSON file. The
 * merge cases are written as short texts, which entries turns into arrays of objects and textOf
 * turns back for the comparison. The reading test takes one file through being missing, blank,
 * valid and broken, and watches when a backup appears.
 */
#include "core/StoredEntries.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
// "a1,b2": entry a with value 1, entry b with value 2; "-5" an entry without a key.
juce::Array<juce::var> entries (const juce::String& text)
{
    juce::Array<juce::var> list;
    for (const auto& piece : juce::StringArray::fromTokens (text, ",", {}))
    {
        // Keeps an empty text an empty list, rather than a list with one blank entry.
        if (piece.isEmpty())
            continue;
        auto* object = new juce::DynamicObject();
        // The first character is the id and the rest is the value, so "a9" gives id "a" and value
        // "9".
        object->setProperty ("id", piece.substring (0, 1) == "-" ? juce::String() : piece.substring (0, 1));
        object->setProperty ("value", piece.substring (1));
        // The object is reference-counted and the var takes hold of it, so the plain new needs no
        // delete.
        list.add (juce::var (object));
    }
    return list;
}

// The reverse of entries: an empty id is written as "-" again, so "-5" survives the round trip.
juce::String textOf (const juce::Array<juce::var>& list)
{
    juce::StringArray pieces;
    for (const auto& entry : list)
    {
        const auto id = entry.getProperty ("id", {}).toString();
        pieces.add ((id.isEmpty() ? juce::String ("-") : id) + entry.getProperty ("value", {}).toString());
    }
    return pieces.joinIntoString (",");
}

// Base is the common starting point, mine is this side's list and stored is the other side's. A
// difference between base and mine is a change made here.
struct MergeCase
{
    const char* what;
    const char* base;
    const char* mine;
    const char* stored;
    const char* expected;
};

class StoredEntriesMerge : public ::testing::TestWithParam<MergeCase>
{
};
} // namespace

TEST_P (StoredEntriesMerge, LaysOnlyThisSidesChangesOverTheStoredEntries)
{
    const auto& c = GetParam();
    EXPECT_EQ (textOf (StoredEntries::merge (entries (c.base), entries (c.mine), entries (c.stored),
                                             StoredEntries::byProperty ("id"))),
               c.expected)
        << c.what;
}

// In "removed here", a is in base but not in mine, so it is taken out of a1,b2,c3 and leaves
// b2,c3. In "cleared there", a and b are unchanged here, so their absence from stored stands,
// while c3 is not in base and is added.
INSTANTIATE_TEST_SUITE_P (
    Cases, StoredEntriesMerge,
    ::testing::Values (MergeCase { "nothing changed here: the stored entries stay", "a1", "a1", "a1,b2", "a1,b2" },
                       MergeCase { "added here: appended after the other side's", "a1", "a1,c3", "a1,b2", "a1,b2,c3" },
                       MergeCase { "removed here", "a1,b2", "b2", "a1,b2,c3", "b2,c3" },
                       MergeCase { "changed here: in place", "a1,b2", "a9,b2", "a1,b2", "a9,b2" },
                       MergeCase { "changed there only: theirs", "a1", "a1", "a7", "a7" },
                       MergeCase { "changed on both sides: this save's", "a1", "a9", "a7", "a9" },
                       MergeCase { "removed there, untouched here: stays removed", "a1,b2", "a1,b2", "b2", "b2" },
                       MergeCase { "cleared there: stays cleared, new ones land", "a1,b2", "a1,b2,c3", "", "c3" },
                       MergeCase { "removed there, changed here: this save's", "a1", "a9", "", "a9" },
                       MergeCase { "entries without a key match by their text", "-5", "-5,-6", "-5,-4", "-5,-4,-6" },
                       MergeCase { "a key stored twice is written once when changed here", "a1", "a9", "a1,a2", "a9" }));

TEST (StoredEntriesRead, MissingEmptyAndOtherContent)
{
    const auto folder = test::makeTempFolder ("stored");
    const auto file = folder.getChildFile ("store.json");
    EXPECT_TRUE (StoredEntries::read (file, "items", 1024).isEmpty());

    file.replaceWithText ("  ");
    EXPECT_TRUE (StoredEntries::read (file, "items", 1024).isEmpty());
    // Blank content counts as empty, not as broken, so no backup is made.
    EXPECT_FALSE (folder.getChildFile ("store.json.bak").exists());

    file.replaceWithText (R"({"items":[{"id":"a"}]})");
    EXPECT_EQ (StoredEntries::read (file, "items", 1024).size(), 1);

    // Not a store: kept before the save that follows replaces it.
    file.replaceWithText ("[1, 2");
    // Text that does not parse reads as an empty list, and the read itself has already copied it
    // unchanged to the .bak file.
    EXPECT_TRUE (StoredEntries::read (file, "items", 1024).isEmpty());
    EXPECT_EQ (folder.getChildFile ("store.json.bak").loadFileAsString(), "[1, 2");
}

} // namespace tx5
