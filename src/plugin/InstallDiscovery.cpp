/*
 * Finds the folder that holds the product's data by trying a list of places and returning the
 * first that passes isInstallFolder. The recorded path and the special folders are gathered
 * beforehand into a struct, and the order of the tries in discoverInstallFolder is the order of
 * preference. One helper both tests and logs each try, and when all fail the result is an empty
 * file.
 */
#include "plugin/InstallDiscovery.h"

#include "core/platform/InstallPathStore.h"
#include "core/platform/UserFolders.h"

namespace tx5
{

namespace
{
constexpr auto tag = "[TX5AudioProcessor] VST3 mode: app directory ";
constexpr int maxWalkLevels = 10;

void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

// found is written only on success, so tries can be chained with || and found returned as it
// stands.
bool tryCandidate (const juce::File& folder, const juce::String& how, juce::File& found)
{
    if (! isInstallFolder (folder))
        return false;
    found = folder;
    log (tag + how + folder.getFullPathName());
    return true;
}

juce::File folderFromText (const juce::String& text)
{
    // Trimming drops a line break at the end of the text. A relative path gives an empty file,
    // which isInstallFolder refuses.
    const auto trimmed = text.trim();
    return juce::File::isAbsolutePath (trimmed) ? juce::File (trimmed) : juce::File();
}
} // namespace

InstallDiscoveryPlaces InstallDiscoveryPlaces::forThisPlugin()
{
    InstallDiscoveryPlaces places;
    places.libraryFile = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    places.recordedPath = InstallPathStore::read();
    places.systemInstallFolder = juce::File ("/opt/Tobrix");
    places.userDataFolder = getUserDataFolder();
    return places;
}

juce::File bundledResourcesFolder (const juce::File& libraryFile)
{
    return libraryFile.getParentDirectory().getSiblingFile ("Resources");
}

bool isInstallFolder (const juce::File& folder)
{
    return folder != juce::File() && folder.isDirectory() && folder.getChildFile ("data").isDirectory();
}

juce::File discoverInstallFolder (const InstallDiscoveryPlaces& places)
{
    juce::File found;
    const auto libraryFolder = places.libraryFile.getParentDirectory();

    if (places.recordedPath.trim().isNotEmpty()
        && tryCandidate (folderFromText (places.recordedPath), "from registry: ", found))
        return found;

    if (tryCandidate (places.systemInstallFolder, "from Program Files: ", found))
        return found;

    // library, x86_64-linux, Contents, the bundle, the folder holding the bundle
    const auto besideBundle = libraryFolder.getParentDirectory().getParentDirectory().getParentDirectory();
    // For /p/X.vst3/Contents/x86_64-linux/X.so, libraryFolder is x86_64-linux and its third parent
    // is /p.
    if (tryCandidate (besideBundle, "next to VST3 bundle: ", found))
        return found;

    auto level = libraryFolder;
    for (int i = 0; i < maxWalkLevels; ++i)
    {
        // The root is its own parent, which ends the walk early on a shallow path.
        const auto parent = level.getParentDirectory();
        if (parent == level)
            break; // the root is never examined

        if (tryCandidate (level.getChildFile ("TX5_Portable"), "from TX5_Portable: ", found)
            || tryCandidate (level, "walking up from VST3: ", found))
            return found;

        level = parent;
    }

    auto breadcrumb = besideBundle.getChildFile ("tx5_install_path.txt");
    // The file beside the library is read only when none lies beside the bundle; a bad path in the
    // first does not lead to the second.
    if (! breadcrumb.existsAsFile())
        breadcrumb = libraryFolder.getChildFile ("tx5_install_path.txt");
    if (breadcrumb.existsAsFile() && tryCandidate (folderFromText (breadcrumb.loadFileAsString()), "from breadcrumb: ", found))
        return found;

    if (tryCandidate (places.userDataFolder, "from AppData: ", found))
        return found;

    // What the build copies into the bundle, so a bundle on its own still finds its pictures.
    if (tryCandidate (bundledResourcesFolder (places.libraryFile), "inside VST3 bundle: ", found))
        return found;

    return {};
}

} // namespace tx5
