/*
 * Carries the browser page's state into and out of a ValueTree. The selection is stored as file
 * paths, not indices, so it still fits when the file list comes back in another order:
 * readBrowserState returns the paths and indicesOfPaths looks them up in the current list. Changes
 * to the tree bypass undo, as no undo manager is passed.
 */
#include "pages/browser/BrowserStateTree.h"

#include "core/StoredNumbers.h"

namespace tx5
{

namespace
{
const juce::Identifier batchIndexId { "batchIndex" };
const juce::Identifier showSelectedOnlyId { "showSelectedOnly" };
const juce::Identifier expandedSamplePathId { "expandedSamplePath" };
const juce::Identifier selectedId { "selected" };
const juce::Identifier itemId { "item" };
const juce::Identifier pathId { "path" };
} // namespace

void writeBrowserState (juce::ValueTree& tree, const BrowserStateRecord& record)
{
    tree.setProperty (batchIndexId, record.batchIndex, nullptr);
    tree.setProperty (showSelectedOnlyId, record.showSelectedOnly, nullptr);
    tree.setProperty (expandedSamplePathId, record.expandedSamplePath, nullptr);
    // An older "selected" child must go first: the reader takes the first child of that name and
    // would otherwise bring back the previous selection.
    tree.removeAllChildren (nullptr);

    juce::ValueTree selected (selectedId);
    for (const auto& path : record.selectedPaths)
    {
        juce::ValueTree item (itemId);
        item.setProperty (pathId, path, nullptr);
        selected.appendChild (item, nullptr);
    }
    if (selected.getNumChildren() > 0)
        tree.appendChild (selected, nullptr);
}

BrowserStateRecord readBrowserState (const juce::ValueTree& tree)
{
    BrowserStateRecord record;
    record.batchIndex = storedInt (tree.getProperty (batchIndexId, 0)); // clamped to the batches where it is used
    record.showSelectedOnly = tree.getProperty (showSelectedOnlyId, false);
    record.expandedSamplePath = tree.getProperty (expandedSamplePathId, {}).toString();
    // With no "selected" child this is an invalid tree, which has no children to loop over, so the
    // selection stays empty.
    for (const auto& item : tree.getChildWithName (selectedId))
        record.selectedPaths.add (item.getProperty (pathId, {}).toString());
    return record;
}

std::set<int> indicesOfPaths (const juce::Array<juce::File>& files, const juce::StringArray& paths)
{
    // The set saves a scan of all paths for each file and folds duplicates. A path that matches no
    // file is dropped without notice.
    std::set<juce::String> wanted;
    for (const auto& path : paths)
        wanted.insert (path);

    std::set<int> indices;
    for (int i = 0; i < files.size(); ++i)
        if (wanted.count (files.getReference (i).getFullPathName()) != 0)
            indices.insert (i);
    return indices;
}

} // namespace tx5
