#pragma once

#include <juce_core/juce_core.h>

namespace tx5
{

/** One side's save of a user-wide list that other sides (another page, another instance, the program and a
    plug-in at once) write too. The side knows the list as it last read or wrote it (base) and as it holds it
    now (mine); the save lays only the difference between the two over the list as stored at that moment, so
    entries another side added, changed or removed meanwhile stay as that side left them. Pure logic; any
    thread. */
struct StoredListMerge
{
    /** Lists of "|"-joined entries keyed by their first TAB-separated part (a path), as the stored
        classifications are. An entry the side changed or added is set as mine has it, one it dropped is
        removed; the others are the stored ones. Pieces with fewer than minimumParts parts are skipped, as a
        read skips them. The result is in path order, as the lists are written. */
    static juce::String mergeEntries (const juce::String& base, const juce::String& mine, const juce::String& stored,
                                      int minimumParts);

    /** An ordered list without duplicates (the library folders): the stored order stays, entries mine dropped
        are removed and those mine added are appended in mine's order. */
    static juce::StringArray mergeList (const juce::StringArray& base, const juce::StringArray& mine, const juce::StringArray& stored);
};

} // namespace tx5
