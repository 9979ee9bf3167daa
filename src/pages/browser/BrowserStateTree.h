#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <set>

namespace tx5
{

/** What the plug-in's "sampleBrowser" binding keeps of the page. */
struct BrowserStateRecord
{
    int batchIndex = 0;
    bool showSelectedOnly = false;
    juce::String expandedSamplePath; // empty when no variation grid is open
    juce::StringArray selectedPaths;  // in sample-index order
};

/** Sets the three properties and replaces every child with "selected" (one "item" with "path" per selected
    path), which is left out when there is no path. */
void writeBrowserState (juce::ValueTree& tree, const BrowserStateRecord& record);

/** Reads a saved tree; missing items read as the defaults. */
BrowserStateRecord readBrowserState (const juce::ValueTree& tree);

/** The indices of the files whose full path equals one of the paths (exact comparison). */
std::set<int> indicesOfPaths (const juce::Array<juce::File>& files, const juce::StringArray& paths);

} // namespace tx5
