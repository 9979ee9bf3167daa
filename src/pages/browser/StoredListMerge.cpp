/*
 * Both merges start from the stored list, take out what this side dropped since base and lay over
 * it what this side added or changed. Where this side made no change, the stored state stands.
 */
#include "pages/browser/StoredListMerge.h"

#include <map>

namespace tx5
{

namespace
{
std::map<juce::String, juce::String> entriesByKey (const juce::String& text, int minimumParts)
{
    std::map<juce::String, juce::String> entries;
    for (const auto& piece : juce::StringArray::fromTokens (text, "|", {}))
    {
        // The whole piece is the value, so a change in any part counts as a change of the entry.
        if (piece.isNotEmpty() && juce::StringArray::fromTokens (piece, "\t", {}).size() >= minimumParts)
            entries[piece.upToFirstOccurrenceOf ("\t", false, false)] = piece;
    }
    return entries;
}
} // namespace

juce::String StoredListMerge::mergeEntries (const juce::String& base, const juce::String& mine, const juce::String& stored,
                                            int minimumParts)
{
    const auto baseEntries = entriesByKey (base, minimumParts);
    const auto mineEntries = entriesByKey (mine, minimumParts);
    auto result = entriesByKey (stored, minimumParts);
    for (const auto& [key, entry] : baseEntries)
        if (mineEntries.count (key) == 0)
            result.erase (key);
    // An unchanged entry is not set again, so one that another side removed stays removed. When
    // both sides changed a key, mine wins.
    for (const auto& [key, entry] : mineEntries)
        if (const auto was = baseEntries.find (key); was == baseEntries.end() || was->second != entry)
            result[key] = entry;

    juce::StringArray joined;
    for (const auto& [key, entry] : result)
        joined.add (entry);
    return joined.joinIntoString ("|");
}

juce::StringArray StoredListMerge::mergeList (const juce::StringArray& base, const juce::StringArray& mine, const juce::StringArray& stored)
{
    juce::StringArray result;
    // With base X, Y, mine Y, Z and stored Y, X, W, this keeps Y and W; Z is appended below.
    for (const auto& entry : stored)
        if ((mine.contains (entry) || ! base.contains (entry)) && ! result.contains (entry))
            result.add (entry);
    for (const auto& entry : mine)
        if (! base.contains (entry) && ! result.contains (entry))
            result.add (entry);
    return result;
}

} // namespace tx5
