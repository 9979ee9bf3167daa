/*
 * Turns the lists of scanned folders into JSON and back, and decides whether a stored list may
 * stand in for a new scan. Loading and parsing share one reader, which rejects a wrong format or
 * version as a whole but skips single damaged folders. A stored list faces two tests:
 * usableCachedList compares the stored numbers without touching the disk, and validateCachedList
 * then looks at each file.
 */
#include "pages/browser/FolderCache.h"

#include "core/FileUtils.h"
#include "core/StoredNumbers.h"
#include "core/UserFile.h"
#include "core/platform/UserFolders.h"

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

// Raising this makes files written with the old number load as an empty cache.
constexpr int cacheVersion = 1;
} // namespace

juce::File getFolderCacheFile()
{
    const auto folder = getUserDataFolder().getChildFile ("cache");
    if (! folder.isDirectory())
        folder.createDirectory();
    return folder.getChildFile ("folder_cache.json");
}

juce::String folderCacheToJson (const FolderCacheMap& folders, juce::Time created)
{
    // DynamicObject is reference counted; the var that wraps it further down takes ownership, so
    // there is no delete.
    auto* foldersObject = new juce::DynamicObject();
    for (const auto& [path, entry] : folders)
    {
        juce::Array<juce::var> files;
        for (const auto& file : entry.files)
            files.add (file);
        auto* object = new juce::DynamicObject();
        object->setProperty ("files", files);
        object->setProperty ("modTime", entry.modTime);
        // Stored beside the list so that usableCachedList can notice a list that has lost or
        // gained entries.
        object->setProperty ("fileCount", entry.fileCount);
        // The folder's full path is the property name, which JUCE requires to be non-empty.
        foldersObject->setProperty (juce::Identifier (path), juce::var (object));
    }

    auto* root = new juce::DynamicObject();
    root->setProperty ("version", cacheVersion);
    root->setProperty ("created", created.toISO8601 (true));
    root->setProperty ("folders", juce::var (foldersObject));
    // JUCE's multi-line layout ends its lines with CR LF.
    return juce::JSON::toString (juce::var (root), false, 15);
}

namespace
{
std::optional<FolderCacheMap> folderCacheFrom (const juce::var& parsed)
{
    if (parsed.getDynamicObject() == nullptr)
    {
        log ("[Browser] [FOLDER-CACHE] ERROR: Invalid folder cache format");
        return std::nullopt;
    }
    // A missing version reads as 0 and is rejected like any other wrong number.
    const auto version = storedInt (parsed.getProperty ("version", 0));
    if (version != cacheVersion)
    {
        log ("[Browser] [FOLDER-CACHE] Unsupported cache version: " + juce::String (version));
        return std::nullopt;
    }

    FolderCacheMap folders;
    if (auto* object = parsed.getProperty ("folders", {}).getDynamicObject())
    {
        for (const auto& property : object->getProperties())
        {
            const auto& value = property.value;
            // One damaged folder value is passed over and the remaining folders still load.
            if (value.getDynamicObject() == nullptr)
                continue;
            FolderCacheEntry entry;
            if (const auto* files = value.getProperty ("files", {}).getArray())
                for (const auto& file : *files)
                    entry.files.add (file.toString());
            // Milliseconds since 1970 do not fit in 32 bits, so this needs the 64-bit reader. A
            // missing value becomes 0.
            entry.modTime = storedInt64 (value.getProperty ("modTime", 0));
            entry.fileCount = storedInt (value.getProperty ("fileCount", 0));
            folders[property.name.toString()] = std::move (entry);
        }
    }
    log ("[Browser] [FOLDER-CACHE] Loaded " + juce::String (static_cast<int> (folders.size())) + " folder cache entries");
    return folders;
}
} // namespace

std::optional<FolderCacheMap> parseFolderCache (const juce::String& text)
{
    return folderCacheFrom (UserFile::parseJson (text, UserFile::largeFileBytes));
}

FolderCacheMap loadFolderCacheFile (const juce::File& file)
{
    const auto json = UserFile::readJson (file, UserFile::largeFileBytes);
    // A missing file and an unreadable one differ just in the log line; the caller gets an empty
    // map for both.
    if (json.outcome != UserFileRead::read)
    {
        log (json.outcome == UserFileRead::missing ? "[Browser] [FOLDER-CACHE] No folder cache file found"
                                                   : "[Browser] [FOLDER-CACHE] The folder cache was not read");
        return {};
    }
    // A rejected format or version also ends as an empty map, so callers have a single "nothing
    // cached" case.
    return folderCacheFrom (json.value).value_or (FolderCacheMap {});
}

bool saveFolderCacheFile (const FolderCacheMap& folders, const juce::File& file)
{
    // Returns before the disk is touched, so an empty map leaves a cache file from an earlier
    // session in place.
    if (folders.empty())
    {
        log ("[Browser] [FOLDER-CACHE] No folder cache to save");
        return false;
    }
    // The caller may name a file in a folder that does not exist yet.
    file.getParentDirectory().createDirectory();
    if (UserFile::write (file, folderCacheToJson (folders, juce::Time::getCurrentTime())))
    {
        log ("[Browser] [FOLDER-CACHE] Saved folder cache to: " + file.getFullPathName());
        return true;
    }
    log ("[Browser] [FOLDER-CACHE] ERROR: Failed to save folder cache");
    return false;
}

juce::int64 folderModTime (const juce::File& folder)
{
    // File systems commonly change this time when an entry directly inside the folder is added,
    // removed or renamed. A change deeper down, or new content in an existing file, usually leaves
    // it alone.
    return folder.getLastModificationTime().toMilliseconds();
}

std::optional<juce::StringArray> usableCachedList (const FolderCacheMap& folders, const juce::String& path, juce::int64 modTime)
{
    const auto it = folders.find (path);
    // An entry with 12 paths and a count of 12 is used while the times are equal; a different time
    // in either direction, or 11 paths against a count of 12, rejects it.
    if (it == folders.end() || it->second.modTime != modTime || it->second.files.size() != it->second.fileCount)
        return std::nullopt;
    return it->second.files;
}

std::optional<juce::Array<juce::File>> validateCachedList (const juce::StringArray& paths, int expectedCount)
{
    juce::Array<juce::File> kept;
    // The absolute-path test comes first because juce::File expects a full path and asserts on a
    // relative one.
    for (const auto& path : paths)
        if (juce::File::isAbsolutePath (path))
            if (const juce::File file (path); isRegularFile (file))
                kept.add (file);
    // All or nothing: 11 of 12 files left means no list at all, and the caller has to scan again.
    // A path listed twice counts twice.
    if (kept.size() != expectedCount)
    {
        log ("[SampleBrowserPage] [FOLDER-CACHE-STALE] Only " + juce::String (kept.size()) + "/" + juce::String (expectedCount)
             + " files exist, rescanning...");
        return std::nullopt;
    }
    log ("[SampleBrowserPage] [FOLDER-CACHE-HIT] All " + juce::String (kept.size()) + " cached files validated");
    return kept;
}

} // namespace tx5
