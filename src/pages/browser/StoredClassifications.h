#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <set>

namespace tx5
{

/** The user's classifications as "Tobrix5.settings" stores them under "sampleClassifications" (path, TAB,
    category, TAB, colour as an unsigned decimal ARGB word; entries joined by "|") and "folderClassifications"
    (path, TAB, colour). Pure text handling; any thread. */
struct StoredClassifications
{
    std::map<juce::String, int> categoryByPath;
    std::map<juce::String, juce::Colour> colourByPath;
    std::map<juce::String, juce::Colour> folderColourByPath;

    /** Published on the bus (message thread, no payload) just before both keys are removed from the file, so
        open pages drop the copies they would otherwise write back. */
    static constexpr const char* clearedTopic = "ui.classifications.cleared";

    static constexpr const char* sampleKey = "sampleClassifications";
    static constexpr const char* folderKey = "folderClassifications";

    static constexpr juce::uint32 defaultColour = 0xff808080;
    static constexpr int defaultCategory = 6; // Other

    /** Entries with fewer parts than their key needs are skipped; a part that is no number reads as 0. */
    static StoredClassifications parse (const juce::String& sampleText, const juce::String& folderText);

    /** The "sampleClassifications" text of the paths: a missing category is 6, a missing colour ff808080. */
    static juce::String formatSamples (const std::set<juce::String>& paths, const std::map<juce::String, int>& categoryByPath,
                                       const std::map<juce::String, juce::Colour>& colourByPath);
    static juce::String formatFolders (const std::map<juce::String, juce::Colour>& folderColourByPath);
};

} // namespace tx5
