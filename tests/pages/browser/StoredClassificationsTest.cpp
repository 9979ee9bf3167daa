/*
 * Pins down the text format for stored classifications, in both directions. Samples are written as
 * path, category number and colour, folders as path and colour, with tabs between the parts and
 * "|" between entries. Reading has to survive damaged text without losing the good entries around
 * it.
 */
#include "pages/browser/StoredClassifications.h"

#include <gtest/gtest.h>

namespace tx5
{

TEST (StoredClassifications, WritesPathCategoryAndUnsignedColourWithDefaultsForMissingParts)
{
    const std::set<juce::String> paths { "/lib/a.wav", "/lib/b.wav", "/lib/c.wav" };
    const std::map<juce::String, int> categories { { "/lib/a.wav", 1 }, { "/lib/c.wav", 0 } };
    const std::map<juce::String, juce::Colour> colours { { "/lib/a.wav", juce::Colour (0xff00ffff) }, { "/lib/b.wav", juce::Colour (0xffff0066) } };

    // The path set decides which entries are written. "b.wav" has no category and gets 6; "c.wav"
    // has no colour and gets 4286611584, which is 0xff808080.
    EXPECT_EQ (StoredClassifications::formatSamples (paths, categories, colours),
               "/lib/a.wav\t1\t4278255615|/lib/b.wav\t6\t4294901862|/lib/c.wav\t0\t4286611584");
    EXPECT_EQ (StoredClassifications::formatSamples ({}, {}, {}), "");
    EXPECT_EQ (StoredClassifications::formatFolders ({ { "/lib/Kicks", juce::Colour (0xffff0066) } }), "/lib/Kicks\t4294901862");
}

TEST (StoredClassifications, ReadsBackWhatItWroteAndSkipsMalformedPieces)
{
    // The empty piece and the one with two parts are dropped, but parts that aren't numbers read
    // as 0. 8589934591 is 0x1ffffffff, one bit too wide for a colour.
    const auto stored = StoredClassifications::parse ("/x/a.wav\t1\t4278255615||/x/short.wav\t2|/x/bad.wav\tzz\tqq|/x/big.wav\t3\t8589934591",
                                                      "/x/Kicks\t4294901862|/x/NoColour");
    EXPECT_EQ (stored.categoryByPath.size(), 3u);
    EXPECT_EQ (stored.categoryByPath.at ("/x/a.wav"), 1);
    EXPECT_EQ (stored.colourByPath.at ("/x/a.wav").getARGB(), 0xff00ffffu);
    EXPECT_EQ (stored.categoryByPath.count ("/x/short.wav"), 0u);
    EXPECT_EQ (stored.categoryByPath.at ("/x/bad.wav"), 0);
    EXPECT_EQ (stored.colourByPath.at ("/x/bad.wav").getARGB(), 0u);
    EXPECT_EQ (stored.colourByPath.at ("/x/big.wav").getARGB(), 0xffffffffu); // the low 32 bits
    ASSERT_EQ (stored.folderColourByPath.size(), 1u);
    EXPECT_EQ (stored.folderColourByPath.at ("/x/Kicks").getARGB(), 0xffff0066u);

    // Folder colours are read even without any sample entry.
    EXPECT_EQ (StoredClassifications::parse ({}, "/x/Snares\t4278255615").folderColourByPath.size(), 1u);
}

} // namespace tx5
