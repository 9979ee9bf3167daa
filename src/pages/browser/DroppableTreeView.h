#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tx5
{

class FolderTreeItem;

/** The library tree: takes sample tiles dragged from the grid (a description with a "file" property) and
    reports them as a drop of files on a folder, a move unless Ctrl is held. Message thread. */
class DroppableTreeView : public juce::TreeView
{
public:
    DroppableTreeView();

    std::function<void (const juce::StringArray& paths, const juce::File& targetFolder, bool isMove)> onFilesDropped;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragMove (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

    /** Forgets the highlighted item without touching it: call before the items are replaced. */
    void clearDropHoverWithoutRepaint() noexcept { dropHover_ = nullptr; }
    FolderTreeItem* getDropHoverItem() const noexcept { return dropHover_; }

    /** The folder item whose row lies at y (tree coordinates), or null. */
    FolderTreeItem* folderItemAtY (int y) const;

    /** The drop itself, with the modifier state given: for tests and itemDropped. */
    void dropAt (const juce::var& description, juce::Point<int> position, bool ctrlHeld);

private:
    void clearDropHover();

    FolderTreeItem* dropHover_ = nullptr;
};

} // namespace tx5
