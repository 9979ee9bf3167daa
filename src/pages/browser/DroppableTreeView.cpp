/*
 * Turns drags over the folder tree into a highlighted folder and a drop callback. Enter and move
 * keep the folder under the pointer in dropHover_, while exit and drop clear it. itemDropped only
 * adds the state of the Ctrl key; dropAt finds the target folder and passes the file, folder and
 * operation to onFilesDropped.
 */
#include "pages/browser/DroppableTreeView.h"

#include "pages/browser/FolderTreeItem.h"

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}
} // namespace

DroppableTreeView::DroppableTreeView()
{
    log ("[DroppableTreeView] Created");
}

// Null both for empty space below the items and for an item of another type, so callers need a
// single check.
FolderTreeItem* DroppableTreeView::folderItemAtY (int y) const
{
    return dynamic_cast<FolderTreeItem*> (getItemAt (y));
}

bool DroppableTreeView::isInterestedInDragSource (const SourceDetails& details)
{
    // Accepts only an object carrying a "file" property; a plain string as description is refused.
    return details.description.getDynamicObject() != nullptr && details.description.hasProperty ("file");
}

void DroppableTreeView::itemDragEnter (const SourceDetails& details)
{
    log ("[DroppableTreeView] Drag entered");
    itemDragMove (details);
}

void DroppableTreeView::itemDragMove (const SourceDetails& details)
{
    auto* item = folderItemAtY (details.localPosition.y);
    // Moves within one item end here, so highlight and log change only when the pointer reaches
    // another item.
    if (item == dropHover_)
        return;
    // The old item is switched off before the new one goes on, so two folders are not lit at once.
    if (dropHover_ != nullptr)
        dropHover_->setDropTarget (false);
    dropHover_ = item;
    if (dropHover_ != nullptr)
    {
        dropHover_->setDropTarget (true);
        log ("[DroppableTreeView] Hovering over: " + dropHover_->getFolder().getFileName());
    }
}

void DroppableTreeView::itemDragExit (const SourceDetails&)
{
    log ("[DroppableTreeView] Drag exited");
    clearDropHover();
}

void DroppableTreeView::clearDropHover()
{
    if (dropHover_ != nullptr)
        dropHover_->setDropTarget (false);
    dropHover_ = nullptr;
}

void DroppableTreeView::itemDropped (const SourceDetails& details)
{
    // The key is read at the moment of the drop, so Ctrl can be pressed or released during the
    // drag.
    dropAt (details.description, details.localPosition, juce::ModifierKeys::getCurrentModifiersRealtime().isCtrlDown());
}

void DroppableTreeView::dropAt (const juce::var& description, juce::Point<int> position, bool ctrlHeld)
{
    log ("[DroppableTreeView] Item dropped");
    // Done first so that the early returns below leave no folder highlighted.
    clearDropHover();
    auto* target = folderItemAtY (position.y);
    if (target == nullptr)
    {
        log ("[DroppableTreeView] No target folder under drop");
        return;
    }
    // A copy of the folder, so it stays valid if the callback rebuilds the tree and deletes the
    // item.
    const auto folder = target->getFolder();
    log ("[DroppableTreeView] Target folder: " + folder.getFullPathName());

    juce::StringArray paths;
    if (const auto file = description.getProperty ("file", {}).toString(); file.isNotEmpty())
        paths.add (file);
    if (paths.isEmpty())
    {
        log ("[DroppableTreeView] No files in drag data");
        return;
    }
    const auto isMove = ! ctrlHeld;
    log (juce::String ("[DroppableTreeView] Operation: ") + (isMove ? "MOVE" : "COPY (Ctrl held)"));
    if (onFilesDropped)
    {
        // Calling a copy keeps the function alive even if it replaces onFilesDropped or deletes
        // this view while it runs.
        auto callback = onFilesDropped;
        callback (paths, folder, isMove);
    }
}

} // namespace tx5
