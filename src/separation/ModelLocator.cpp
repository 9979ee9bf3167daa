/*
 * Finds a model file by building an ordered list of possible paths and returning the first that
 * exists. findModelFile works out the running program's folders and hands them to
 * modelSearchCandidates, which does not test whether the model is there, so the order of the list
 * is the order of preference.
 */
#include "separation/ModelLocator.h"

#include "core/platform/UserFolders.h"

namespace tx5
{

namespace
{
constexpr int developmentFolderLevels = 8;

void addDevelopmentCandidates (juce::Array<juce::File>& candidates, juce::File folder, const juce::String& name)
{
    // The walk stops after eight levels, at a folder that does not exist, or at the root, which is
    // its own parent. From /a/b it adds two paths each for /a/b, /a and /, six in all.
    for (int level = 0; level < developmentFolderLevels && folder.isDirectory(); ++level)
    {
        candidates.add (folder.getChildFile ("tools/onnx_benchmark/models").getChildFile (name));
        candidates.add (folder.getChildFile ("resources/models").getChildFile (name));
        const auto parent = folder.getParentDirectory();
        if (parent == folder)
            break;
        folder = parent;
    }
}
} // namespace

juce::Array<juce::File> modelSearchCandidates (const juce::String& modelFileName, const juce::File& appFolder,
                                               const juce::File& executableFolder)
{
    const auto& name = modelFileName;
    const auto common = juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory);
    juce::Array<juce::File> candidates {
        appFolder.getChildFile ("models").getChildFile (name),
        appFolder.getChildFile ("Contents/x86_64-win/models").getChildFile (name),
        appFolder.getChildFile ("Contents/x86_64-linux/models").getChildFile (name),
        appFolder.getChildFile ("Contents/Resources/models").getChildFile (name),
        appFolder.getChildFile (name),
        executableFolder.getChildFile ("models").getChildFile (name),
        getUserDataFolder().getChildFile ("models").getChildFile (name),
        common.getChildFile ("Tobrix/models").getChildFile (name),
        common.getChildFile ("Tobrix5/models").getChildFile (name),
    };
    addDevelopmentCandidates (candidates, appFolder, name);
    addDevelopmentCandidates (candidates, executableFolder, name);
    return candidates;
}

juce::File findModelFile (const juce::String& modelFileName)
{
    const auto application = juce::File::getSpecialLocation (juce::File::currentApplicationFile);
    // The application file can itself be a folder, as with a macOS bundle; then the paths inside
    // the bundle start from it and not from its parent.
    const auto appFolder = application.isDirectory() ? application : application.getParentDirectory();
    const auto executableFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    for (const auto& candidate : modelSearchCandidates (modelFileName, appFolder, executableFolder))
        if (candidate.existsAsFile())
            return candidate;
    return {};
}

} // namespace tx5
