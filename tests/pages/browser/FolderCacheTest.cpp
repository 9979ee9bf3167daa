/*
 * Checks how cached folder listings are written as JSON, read back and judged fit for use. Some
 * tests work on text alone, others on real files in temporary folders, since a cached list is
 * accepted only while it agrees with the disk. Log messages are checked along with results,
 * because they tell apart the reasons why a cache was refused.
 */
#include "pages/browser/FolderCache.h"

#include "support/AudioFixtures.h"
#include "support/BlockingFiles.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{

TEST (FolderCache, WritesTheTableLayoutMultiLineWithCrLfAndFoldersByCodePoint)
{
    FolderCacheMap folders;
    // The values are the files, the modification time and the file count. This time does not fit
    // in 32 bits, so the round trip below also shows that it is kept in full.
    folders["/lib/b"] = { { "/lib/b/x.wav" }, 1700000000123, 1 };
    folders["/lib/B"] = { {}, 0, 0 };
    folders["/lib/a"] = { { "/lib/a/2.wav", "/lib/a/1.wav" }, 42, 2 };

    // juce::Time counts months from zero, so 11 is December and the text reads 2026-12. The
    // expected text ends at the milliseconds, which leaves open whatever follows them.
    const auto text = folderCacheToJson (folders, juce::Time (2026, 11, 27, 1, 2, 3, 456));
    EXPECT_TRUE (text.contains ("\r\n"));
    // Once the CR LF pairs are removed, a line feed that is left over would be a bare one.
    EXPECT_FALSE (text.replace ("\r\n", "").contains ("\n"));
    const auto version = text.indexOf ("\"version\"");
    const auto created = text.indexOf ("\"created\"");
    const auto foldersKey = text.indexOf ("\"folders\"");
    EXPECT_TRUE (version >= 0 && version < created && created < foldersKey);
    EXPECT_TRUE (text.contains ("\"2026-12-27T01:02:03.456"));
    // Upper case sorts before lower case; within a folder: files, modTime, fileCount.
    EXPECT_LT (text.indexOf ("\"/lib/B\""), text.indexOf ("\"/lib/a\""));
    EXPECT_LT (text.indexOf ("\"/lib/a\""), text.indexOf ("\"/lib/b\""));
    const auto a = text.indexOf ("\"/lib/a\"");
    // The searches start at the folder's own key, because the entry for /lib/B comes earlier and
    // holds the same three names.
    EXPECT_LT (text.indexOf (a, "\"files\""), text.indexOf (a, "\"modTime\""));
    EXPECT_LT (text.indexOf (a, "\"modTime\""), text.indexOf (a, "\"fileCount\""));

    // The files of /lib/a were given as 2 before 1, so equality also requires that their order
    // survives.
    const auto back = parseFolderCache (text);
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (*back, folders);
}

TEST (FolderCache, OtherVersionsAndBrokenTextLoadNothingAndNonObjectFoldersAreSkipped)
{
    struct Case
    {
        const char* text;
        bool loads;
        int folders;
        const char* logLine;
    };
    // A missing version is read as 0 and refused. A folder whose value is a number is dropped, but
    // an empty object still counts, which makes two entries out of /a, /b and /c.
    const Case cases[] = {
        { R"({"version": 2, "folders": {"/a": {"files": [], "modTime": 1, "fileCount": 0}}})", false, 0, "Unsupported cache version: 2" },
        { R"({"folders": {}})", false, 0, "Unsupported cache version: 0" },
        { "[1, 2]", false, 0, "Invalid folder cache format" },
        { "not json", false, 0, "Invalid folder cache format" },
        { R"({"version": 1, "folders": {"/a": 5, "/b": {"files": ["/b/1.wav"], "modTime": 9, "fileCount": 1}, "/c": {}}})", true, 2,
          "Loaded 2 folder cache entries" },
        { R"({"version": 1, "folders": {"/a": {"files": "x", "modTime": "7", "fileCount": 3}}})", true, 1, "Loaded 1 folder cache entries" },
    };
    for (const auto& c : cases)
    {
        test::LogCapture log;
        const auto parsed = parseFolderCache (c.text);
        EXPECT_EQ (parsed.has_value(), c.loads) << c.text;
        if (parsed)
        {
            EXPECT_EQ (static_cast<int> (parsed->size()), c.folders) << c.text;
        }
        EXPECT_TRUE (log.contains (c.logLine)) << c.text;
    }
    const auto odd = parseFolderCache (R"({"version": 1, "folders": {"/a": {"files": "x", "modTime": "7", "fileCount": 3}}})");
    // A files value that is not an array becomes an empty list, while the stored count of 3 is
    // kept, so parsing does not bring the two into line.
    EXPECT_TRUE (odd->at ("/a").files.isEmpty());
    EXPECT_EQ (odd->at ("/a").fileCount, 3);
}

TEST (FolderCache, AnEntryIsUsedOnlyWhileItsTimeAndCountMatchAndAllItsFilesExist)
{
    auto folder = test::makeTempFolder ("cached");
    const auto tone = test::makeSine (440.0, 8000.0, 0.02, 1, 0.5f);
    const auto one = folder.getChildFile ("one.wav");
    const auto two = folder.getChildFile ("two.wav");
    test::writeAudioFile (one, tone, 8000.0);
    test::writeAudioFile (two, tone, 8000.0);
    const auto path = folder.getFullPathName();
    // Read after both files are written, because adding a file changes the folder's modification
    // time.
    const auto time = folderModTime (folder);
    EXPECT_GT (time, 0);
    EXPECT_EQ (folderModTime (folder.getChildFile ("missing")), 0);

    FolderCacheMap folders;
    folders[path] = { { two.getFullPathName(), one.getFullPathName() }, time, 2 };
    ASSERT_TRUE (usableCachedList (folders, path, time).has_value());
    // The time has to be equal, so a difference of one is enough to refuse the entry.
    EXPECT_FALSE (usableCachedList (folders, path, time + 1).has_value());
    EXPECT_FALSE (usableCachedList (folders, path + "x", time).has_value());
    // The folder's time still matches and both files exist, so the wrong count alone causes the
    // refusal.
    folders[path].fileCount = 3;
    EXPECT_FALSE (usableCachedList (folders, path, time).has_value());

    const auto kept = validateCachedList ({ two.getFullPathName(), one.getFullPathName() }, 2);
    ASSERT_TRUE (kept.has_value());
    EXPECT_EQ (kept->getFirst(), two); // the cached order, not sorted again
    test::LogCapture log;
    one.deleteFile();
    // Of the listed paths only two.wav is counted as existing. The 2 in the message is the count
    // passed in, not the three paths in the list.
    EXPECT_FALSE (validateCachedList ({ two.getFullPathName(), one.getFullPathName(), "relative.wav" }, 2).has_value());
    EXPECT_TRUE (log.contains ("[FOLDER-CACHE-STALE] Only 1/2 files exist, rescanning..."));
}

TEST (FolderCache, AListWhoseFileIsNowAPipeIsStale)
{
    const auto folder = test::makeTempFolder ("cachedPipe");
    const auto one = folder.getChildFile ("one.wav");
    const auto two = folder.getChildFile ("two.wav");
    test::writeAudioFile (one, test::makeSine (440.0, 8000.0, 0.02), 8000.0);
    test::writeAudioFile (two, test::makeSine (440.0, 8000.0, 0.02), 8000.0);
    // Accepting the list first shows that the refusal below comes from the pipe and not from the
    // setup.
    ASSERT_TRUE (validateCachedList ({ one.getFullPathName(), two.getFullPathName() }, 2).has_value());
    ASSERT_TRUE (two.deleteFile());
    // The pipe takes over the same path, so a check for mere existence would still pass. Opening a
    // pipe to read can block until something writes to it.
    ASSERT_TRUE (test::makeFifo (two));
    EXPECT_FALSE (validateCachedList ({ one.getFullPathName(), two.getFullPathName() }, 2).has_value());
}

TEST (FolderCache, AnEmptyCacheWritesNoFileAndAMissingFileLoadsEmpty)
{
    const auto file = test::makeTempFolder ("cachefile").getChildFile ("folder_cache.json");
    test::LogCapture log;
    // Saving an empty map returns false and leaves no file behind, so the load that follows meets
    // a missing file and gives an empty map.
    EXPECT_FALSE (saveFolderCacheFile ({}, file));
    EXPECT_FALSE (file.exists());
    EXPECT_TRUE (loadFolderCacheFile (file).empty());
    EXPECT_TRUE (log.contains ("No folder cache file found"));

    FolderCacheMap folders;
    // A folder without files is still an entry, so this map is not empty and does get written.
    folders["/lib/empty"] = { {}, 5, 0 };
    ASSERT_TRUE (saveFolderCacheFile (folders, file));
    EXPECT_EQ (loadFolderCacheFile (file), folders);
    EXPECT_TRUE (getFolderCacheFile().getParentDirectory().isDirectory());
}

} // namespace tx5
