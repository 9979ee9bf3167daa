/*
 * Stores the program folder's path in the per-user folder when the program sits beside its
 * portable folders, and logs the outcome.
 */
#include "app/PortableRootPointer.h"

#include "core/FileUtils.h"
#include "core/platform/UserFolders.h"

namespace tx5
{

void writePortableRootPointer (const juce::File& programFolder)
{
    // One of the three is enough, and a plain file of that name does not count.
    bool hasPortableSiblings = false;
    for (const auto* name : { "python", "models", "data" })
        hasPortableSiblings = hasPortableSiblings || programFolder.getChildFile (name).isDirectory();

    // Returns before the pointer file is touched, so one written earlier stays.
    if (! hasPortableSiblings)
    {
        juce::Logger::writeToLog ("[App] Exe has no portable siblings (python/models/data) - skipping VST3 pointer write");
        return;
    }

    const auto pointerFile = getUserDataFolder().getChildFile ("portable_root.txt");
    if (writeFileAtomically (pointerFile, programFolder.getFullPathName()))
        juce::Logger::writeToLog ("[App] Wrote VST3 portable pointer: " + pointerFile.getFullPathName() + " -> "
                                  + programFolder.getFullPathName());
    else
        juce::Logger::writeToLog ("[App] WARNING: failed to write VST3 portable pointer at " + pointerFile.getFullPathName());
}

} // namespace tx5
