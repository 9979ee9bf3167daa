/*
 * Loads the input as the folder cache, validates the cached lists it can use, and aborts if a
 * cache that is not empty changes on its way through JSON and back.
 */
#include "pages/browser/FolderCache.h"
#include "support/FuzzEnvironment.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    tx5::fuzz::prepareEnvironment();
    const auto file = tx5::getFolderCacheFile();
    tx5::fuzz::writeInput (file, data, size);

    const auto folders = tx5::loadFolderCacheFile (file);
    // Each lookup passes the entry's own modTime, as for a folder unchanged since it was cached.
    for (const auto& [path, entry] : folders)
        if (const auto cached = tx5::usableCachedList (folders, path, entry.modTime))
            tx5::validateCachedList (*cached, entry.fileCount);
    // What was read writes back and reads the same.
    if (! folders.empty() && tx5::parseFolderCache (tx5::folderCacheToJson (folders, juce::Time())) != folders)
        std::abort();
    return 0;
}
