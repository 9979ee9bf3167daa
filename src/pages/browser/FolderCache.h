#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>

namespace tx5
{

/** One scanned library folder: its audio files in display order and the folder's own modification time. */
struct FolderCacheEntry
{
    juce::StringArray files;
    juce::int64 modTime = 0;
    int fileCount = 0;

    bool operator== (const FolderCacheEntry& other) const
    {
        return files == other.files && modTime == other.modTime && fileCount == other.fileCount;
    }
};

/** Keyed by the folder's full path, ascending by code point. */
using FolderCacheMap = std::map<juce::String, FolderCacheEntry>;

/** "folder_cache.json" in the per-user "cache" folder, which is created when missing. Any thread. */
juce::File getFolderCacheFile();

/** The file's multi-line JSON text (CR LF line ends): version 1, the time of writing, then every folder. */
juce::String folderCacheToJson (const FolderCacheMap& folders, juce::Time created);

/** Reads the text; nothing (and a log line) when it is not an object of version 1. Folder values that are
    not objects are skipped. Any thread. */
std::optional<FolderCacheMap> parseFolderCache (const juce::String& text);

/** Reads the file; an empty map when it is missing or unreadable. Any thread. */
FolderCacheMap loadFolderCacheFile (const juce::File& file);

/** Writes the folders (nothing when there are none) and logs the outcome; true when written. Any thread. */
bool saveFolderCacheFile (const FolderCacheMap& folders, const juce::File& file);

/** The folder's own last-modification time in milliseconds, 0 when it cannot be read. */
juce::int64 folderModTime (const juce::File& folder);

/** The cached list of a folder when the entry still matches its modification time and count, else none. */
std::optional<juce::StringArray> usableCachedList (const FolderCacheMap& folders, const juce::String& path, juce::int64 modTime);

/** The cached paths that still name regular files, in order, when all of them do; none when any is gone (or is
    now a fifo, socket or device). Worker thread. */
std::optional<juce::Array<juce::File>> validateCachedList (const juce::StringArray& paths, int expectedCount);

} // namespace tx5
