/*
 * Exercises the analysis cache as text and as a file. A map from path to entry is turned into a
 * single line of JSON and parsed back, hand-written JSON shows what the parser accepts, and a save
 * to a temporary folder is read back the same way. The tests share no state beyond the values that
 * sampleEntry fills in. A null result from the parser means the whole text was refused, so each
 * test checks for it before it looks inside.
 */
#include "pages/browser/BrowserAnalysisCache.h"

#include "core/platform/UserFolders.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

AnalysisCacheEntry sampleEntry()
{
    AnalysisCacheEntry entry;
    entry.frequency = 61.5f;
    entry.color = juce::Colour (0xff0099ff);
    entry.subType = 6;
    entry.mlCategory = 2;
    entry.mlConfidence = 0.25f;
    entry.wasMLConfident = true;
    entry.isSilent = false;
    entry.isLoop = true;
    entry.fileModTime = 1700000000123LL;
    // Does not fit in 32 bits (the largest unsigned value is 4294967295), and neither does the
    // time above, so a number cut short on the way through JSON fails the comparison.
    entry.fileSize = 12345678901LL;
    return entry;
}

TEST (BrowserAnalysisCache, WritesOneLineInTheFixedOrderAndReadsItBack)
{
    AnalysisCacheMap entries;
    // The two escaped bytes are the UTF-8 form of an accented e, and the backslashes need escaping
    // in JSON. The lookup of this key after parsing succeeds only if both survive. The space after
    // the second byte also ends its hex escape.
    const juce::String oddPath = juce::CharPointer_UTF8 ("C:\\Samples\\Caf\xc3\xa9 kick.wav");
    entries[oddPath] = sampleEntry();
    entries["/b/second.wav"] = {};

    // juce::Time counts months from 0, so month 0 is written as 01.
    const auto text = analysisCacheToJson (entries, juce::Time (2026, 0, 2, 3, 4, 5, 6));
    EXPECT_FALSE (text.containsChar ('\n'));
    EXPECT_TRUE (text.startsWith ("{\"version\": 1, \"created\": \"2026-01-02T03:04:05.006"));
    const auto frequency = text.indexOf ("\"frequency\"");
    EXPECT_LT (frequency, text.indexOf ("\"color\": \"ff0099ff\""));
    EXPECT_LT (text.indexOf ("\"color\""), text.indexOf ("\"subType\""));
    EXPECT_LT (text.indexOf ("\"isLoop\""), text.indexOf ("\"fileModTime\""));
    EXPECT_LT (text.indexOf ("\"fileModTime\""), text.indexOf ("\"fileSize\""));

    const auto loaded = parseAnalysisCache (text);
    ASSERT_NE (loaded, nullptr);
    ASSERT_EQ (loaded->count (oddPath), 1u);
    const auto& back = loaded->at (oddPath);
    EXPECT_FLOAT_EQ (back.frequency, 61.5f);
    EXPECT_EQ (back.color, juce::Colour (0xff0099ff));
    EXPECT_EQ (back.subType, 6);
    EXPECT_EQ (back.mlCategory, 2);
    EXPECT_FLOAT_EQ (back.mlConfidence, 0.25f);
    EXPECT_TRUE (back.wasMLConfident);
    EXPECT_TRUE (back.isLoop);
    EXPECT_EQ (back.fileModTime, 1700000000123LL);
    EXPECT_EQ (back.fileSize, 12345678901LL);
}

TEST (BrowserAnalysisCache, MissingFieldsReadAsZeroAndOtherVersionsAreIgnored)
{
    // The value of "/b.wav" is a number and not an object, so that entry is dropped while its
    // neighbour is kept: one entry remains.
    const auto loaded = parseAnalysisCache (R"({"version": 1, "entries": {"/a.wav": {"frequency": 80}, "/b.wav": 3}})");
    ASSERT_NE (loaded, nullptr);
    ASSERT_EQ (loaded->size(), 1u);
    EXPECT_EQ (loaded->at ("/a.wav").color, juce::Colour (0x00000000));
    EXPECT_EQ (loaded->at ("/a.wav").fileSize, 0);

    test::LogCapture logs;
    EXPECT_EQ (parseAnalysisCache (R"({"version": 2, "entries": {}})"), nullptr);
    EXPECT_TRUE (logs.contains ("[Browser] [CACHE-DISK] Unsupported cache version: 2"));
    // Valid JSON whose top level is an array, so it fails on its form before a version can be
    // read.
    EXPECT_EQ (parseAnalysisCache ("[1, 2]"), nullptr);
    EXPECT_TRUE (logs.contains ("[Browser] [CACHE-DISK] ERROR: Invalid cache file format (bg)"));
}

TEST (BrowserAnalysisCache, LivesInThePerUserCacheFolderAndAnEmptyCacheWritesNothing)
{
    EXPECT_EQ (getAnalysisCacheFile(), getUserDataFolder().getChildFile ("cache").getChildFile ("analysis_cache.json"));

    // The "nested" folder does not exist yet: the save with one entry has to create it.
    const auto file = test::makeTempFolder ("cacheSave").getChildFile ("nested").getChildFile ("analysis_cache.json");
    EXPECT_FALSE (saveAnalysisCache ({}, file));
    EXPECT_FALSE (file.exists());

    AnalysisCacheMap entries;
    entries["/x.wav"] = sampleEntry();
    EXPECT_TRUE (saveAnalysisCache (entries, file));
    const auto loaded = parseAnalysisCache (file.loadFileAsString());
    ASSERT_NE (loaded, nullptr);
    EXPECT_EQ (loaded->size(), 1u);
}

} // namespace
} // namespace tx5
