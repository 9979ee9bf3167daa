#include "core/ResourcesRoot.h"

namespace tx5
{

juce::File findResourcesRootFrom (const juce::File& programFolder, const juce::File& workingDirectory)
{
    for (const auto* name : { "data", "models", "python" })
        if (programFolder.getChildFile (name).isDirectory())
            return programFolder;

    if (workingDirectory.getChildFile ("data").isDirectory())
        return workingDirectory;

    return programFolder;
}

juce::File findResourcesRoot()
{
    const auto programFolder = juce::File::getSpecialLocation (juce::File::hostApplicationPath).getParentDirectory();
    return findResourcesRootFrom (programFolder, juce::File::getCurrentWorkingDirectory());
}

} // namespace tx5
