#pragma once

#include <juce_core/juce_core.h>

namespace tx5
{

/** Where a plug-in instance looks for the product's install folder (the one holding "data"). */
struct InstallDiscoveryPlaces
{
    juce::File libraryFile;        // the plug-in's .so inside <bundle>.vst3/Contents/x86_64-linux
    juce::String recordedPath;     // the "install_path" file's text (the registry value elsewhere)
    juce::File systemInstallFolder; // /opt/Tobrix
    juce::File userDataFolder;      // ~/.config/Tobrix5

    /** The places of the running plug-in. */
    static InstallDiscoveryPlaces forThisPlugin();
};

/** True for an existing folder with a "data" folder in it. */
bool isInstallFolder (const juce::File& folder);

/** The install folder the build puts inside the bundle: Contents/Resources beside the library's folder. */
juce::File bundledResourcesFolder (const juce::File& libraryFile);

/** The first install folder of: the recorded path, the system folder, the fourth parent of the library,
    "TX5_Portable" or the level itself walking up ten levels from the library's folder, the breadcrumb
    "tx5_install_path.txt" beside the bundle (else beside the library), the per-user folder, the bundle's
    own resources folder. Logs where it
    was found; an empty file when nothing qualifies. */
juce::File discoverInstallFolder (const InstallDiscoveryPlaces& places);

} // namespace tx5
