/*
 * Picks the resources folder: the override first, then a search on disk. No result is cached, so a
 * folder that appears or vanishes changes the next answer.
 */
#include "core/ResourcesRoot.h"

#include <mutex>

namespace tx5
{

namespace
{
std::mutex overrideMutex;
juce::File rootOverride;
} // namespace

void setResourcesRootOverride (const juce::File& folder)
{
    const std::lock_guard<std::mutex> lock (overrideMutex);
    rootOverride = folder;
}

juce::File findResourcesRootFrom (const juce::File& programFolder, const juce::File& workingDirectory)
{
    for (const auto* name : { "data", "models", "python" })
        if (programFolder.getChildFile (name).isDirectory())
            return programFolder;

    // Only "data" counts here: a working directory with just "models" is passed over.
    if (workingDirectory.getChildFile ("data").isDirectory())
        return workingDirectory;

    return programFolder;
}

juce::File findResourcesRoot()
{
    {
        // Held through the check and the copy, so a concurrent set cannot swap the path between
        // them.
        const std::lock_guard<std::mutex> lock (overrideMutex);
        if (rootOverride != juce::File() && rootOverride.exists())
            return rootOverride;
    }

    const auto programFolder = juce::File::getSpecialLocation (juce::File::hostApplicationPath).getParentDirectory();
    return findResourcesRootFrom (programFolder, juce::File::getCurrentWorkingDirectory());
}

} // namespace tx5
