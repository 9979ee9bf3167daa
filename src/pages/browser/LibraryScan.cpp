/*
 * Finds the audio files of a library folder and makes typed folder names usable. The recursive
 * search walks the tree by real paths, which keeps links from leading it outside the folder or
 * round in circles, and sorts its result by full path. The display order is built on that sorted
 * list, so the same folder contents give the same starting order each time. Counting looks at one
 * level only and needs no link bookkeeping.
 */
#include "pages/browser/LibraryScan.h"

#include "core/AudioFormats.h"
#include "core/FileUtils.h"
#include "pages/browser/BrowserFileOrder.h"

#include <algorithm>
#include <set>

namespace tx5
{

namespace
{
// The added slash makes this a test of whole path parts: with root "/lib/Kit", "/lib/Kit/a" is
// inside but "/lib/Kit2" is not.
bool isInside (const juce::String& path, const juce::String& root)
{
    return path == root || path.startsWith (root.endsWithChar ('/') ? root : root + "/");
}

void collect (const juce::File& folder, const juce::String& root, std::set<juce::String>& visited, juce::Array<juce::File>& files)
{
    juce::Array<juce::File> subfolders;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto& file = entry.getFile();
        if (entry.isDirectory())
            subfolders.add (file);
        else if (isLibraryAudioFile (file) && isRegularFile (file))
            files.add (file);
    }
    // In path order, so which of two ways to one folder is listed never depends on the listing order.
    std::sort (subfolders.begin(), subfolders.end(), [] (const juce::File& x, const juce::File& y)
               { return x.getFullPathName().compare (y.getFullPathName()) < 0; });
    for (const auto& subfolder : subfolders)
    {
        // Membership is judged by the real path, and insert() both tests and marks it. A link back
        // to an ancestor inside the root is already marked, so the recursion ends.
        const auto real = canonicalPath (subfolder);
        if (real.isEmpty() || ! isInside (real, root) || ! visited.insert (real).second)
            continue;
        // Recurses with the path as reached, so files behind a link are listed under the link's
        // path.
        collect (subfolder, root, visited, files);
    }
}
} // namespace

bool isLibraryAudioFile (const juce::File& file)
{
    return isSampleAudioFile (file);
}

juce::Array<juce::File> findAudioFilesRecursively (const juce::File& folder)
{
    juce::Array<juce::File> files;
    const auto root = canonicalPath (folder);
    if (root.isEmpty() || ! folder.isDirectory())
        return files;
    // The root counts as visited from the start, otherwise a link to it would list everything
    // twice.
    std::set<juce::String> visited { root };
    collect (folder, root, visited, files);
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compare (b.getFullPathName()) < 0; });
    return files;
}

juce::Array<juce::File> listLibraryFolderInDisplayOrder (const juce::File& folder)
{
    auto files = findAudioFilesRecursively (folder); // by path first, so equal names keep one order
    sortByNameIgnoringCase (files);
    shuffleInDisplayOrder (files, displayOrderSeed (folder.getFullPathName()));
    return files;
}

int countAudioFilesIn (const juce::File& folder)
{
    if (! folder.isDirectory())
        return 0;
    int count = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
        count += isLibraryAudioFile (entry.getFile()) && isRegularFile (entry.getFile()) ? 1 : 0;
    return count;
}

juce::String sanitiseFolderName (const juce::String& name)
{
    auto cleaned = name.trim();
    for (const auto c : { '/', '\\', ':', '*', '?', '"', '<', '>', '|' })
        cleaned = cleaned.replaceCharacter (c, '_');
    // Checked after trimming, so " .. " is refused too, while "../x" has already become ".._x" and
    // passes.
    if (cleaned == "." || cleaned == "..")
        return {};
    return cleaned;
}

} // namespace tx5
