/*
 * Turns the two stored texts into maps and maps back into text. Reading goes through one splitter
 * that cuts entries at "|" and parts at TAB, and hands on just those with enough parts. Writing
 * follows the sorted order of its containers, so the same contents give the same text.
 */
#include "pages/browser/StoredClassifications.h"

namespace tx5
{

namespace
{
juce::Colour colourFromDecimal (const juce::String& text)
{
    // Read as 64 bits because an opaque colour exceeds a signed 32-bit integer: ff808080 is
    // 4286611584. The mask keeps the low 32 bits, so the signed form -8355712 gives the same
    // colour.
    return juce::Colour (static_cast<juce::uint32> (static_cast<juce::uint64> (text.getLargeIntValue()) & 0xffffffffULL));
}

template <typename Handler>
void forEachEntry (const juce::String& text, int minimumParts, Handler&& handle)
{
    for (const auto& piece : juce::StringArray::fromTokens (text, "|", {}))
    {
        if (piece.isEmpty())
            continue;
        const auto parts = juce::StringArray::fromTokens (piece, "\t", {});
        // The handlers index parts below minimumParts without checking again. Extra parts do not
        // disqualify an entry; they are ignored.
        if (parts.size() >= minimumParts)
            handle (parts);
    }
}
} // namespace

StoredClassifications StoredClassifications::parse (const juce::String& sampleText, const juce::String& folderText)
{
    StoredClassifications stored;
    forEachEntry (sampleText, 3,
                  [&] (const juce::StringArray& parts)
                  {
                      // A path that occurs twice keeps the values of its last entry.
                      stored.categoryByPath[parts[0]] = parts[1].getIntValue();
                      stored.colourByPath[parts[0]] = colourFromDecimal (parts[2]);
                  });
    forEachEntry (folderText, 2, [&] (const juce::StringArray& parts) { stored.folderColourByPath[parts[0]] = colourFromDecimal (parts[1]); });
    return stored;
}

juce::String StoredClassifications::formatSamples (const std::set<juce::String>& paths, const std::map<juce::String, int>& categoryByPath,
                                                   const std::map<juce::String, juce::Colour>& colourByPath)
{
    juce::StringArray entries;
    for (const auto& path : paths)
    {
        // The set alone decides what is written: a path found in neither map still gets an entry,
        // and map entries outside the set are left out.
        const auto category = categoryByPath.find (path);
        const auto colour = colourByPath.find (path);
        const auto argb = colour != colourByPath.end() ? colour->second.getARGB() : defaultColour;
        entries.add (path + "\t" + juce::String (category != categoryByPath.end() ? category->second : defaultCategory) + "\t"
                     + juce::String (static_cast<juce::uint64> (argb)));
    }
    return entries.joinIntoString ("|");
}

juce::String StoredClassifications::formatFolders (const std::map<juce::String, juce::Colour>& folderColourByPath)
{
    juce::StringArray entries;
    for (const auto& [path, colour] : folderColourByPath)
        entries.add (path + "\t" + juce::String (static_cast<juce::uint64> (colour.getARGB())));
    return entries.joinIntoString ("|");
}

} // namespace tx5
