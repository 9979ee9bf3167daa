#pragma once

#include <juce_core/juce_core.h>

namespace tx5
{

/** A plug-in processor's record of the editor's page state, of state restored from the host's project but
    not applied yet, and of a pending S-Mode session. Written and read on the message thread. */
struct PluginUiState
{
    int currentPage = 0;
    int previousPage = 0;
    juce::String loadedFolder;
    juce::String loadedFiles; // carried from a restore to the next save
    bool libraryMode = false;
    juce::String libraryFolder;
    bool saved = false;

    bool restored = false;
    int restoredPage = 0;
    juce::String restoredFolder;
    bool restoredLibraryMode = false;
    juce::String restoredLibraryFolder;

    bool pendingSMode = false;
    juce::String pendingSModeSource;
    juce::StringArray pendingStemFiles;
};

} // namespace tx5
