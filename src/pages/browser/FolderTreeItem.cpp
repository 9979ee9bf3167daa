/*
 * Shows a folder as a row in a JUCE tree and reads the disk as late as it can: subfolders when the
 * row is first opened, the sample count when it is first painted. Each item creates the items
 * below it and hands its callbacks down, so what is set on an upper item reaches deeper levels as
 * they open. Clicks and selection changes go out through those callbacks with the folder as the
 * argument.
 */
#include "pages/browser/FolderTreeItem.h"

#include "pages/browser/LibraryScan.h"

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

const juce::Colour gold { 0xffffd700 };

int compareUpperCased (const juce::String& a, const juce::String& b)
{
    return a.toUpperCase().compare (b.toUpperCase());
}

juce::Path folderIcon (float height)
{
    // For a row 20 high, s is 11, top 4.5 and t 2.75. The body starts at y 7.25 and is 8.25 high;
    // the tab starts at 4.5 and is 4.75 high, so it overlaps the body by 2 and no gap shows.
    const auto s = 0.55f * height;
    const auto top = (height - s) / 2.0f;
    const auto t = s / 4.0f;
    juce::Path icon;
    icon.addRoundedRectangle (10.0f, top + t, s, s - t, 2.0f);
    icon.addRoundedRectangle (10.0f, top, 0.4f * s, t + 2.0f, 2.0f, 2.0f, true, true, false, false);
    return icon;
}
} // namespace

FolderTreeItem::FolderTreeItem (const juce::File& folder, bool isRoot) : folder_ (folder), isRoot_ (isRoot)
{
    log ("[FolderTreeItem] Created for: " + folder_.getFileName() + (isRoot_ ? " (ROOT)" : ""));
}

FolderTreeItem::~FolderTreeItem() = default;

bool FolderTreeItem::mightContainSubItems()
{
    if (! folder_.isDirectory())
        return false;
    // Returns at the first subfolder found, so a folder with many of them is not listed in full
    // just to decide on the open button.
    for (const auto& entry : juce::RangedDirectoryIterator (folder_, false, "*", juce::File::findDirectories))
    {
        juce::ignoreUnused (entry);
        return true;
    }
    return false;
}

juce::String FolderTreeItem::getUniqueName() const
{
    // The full path keeps folders of the same name apart; JUCE uses this name when it saves and
    // restores which items are open.
    return folder_.getFullPathName();
}

void FolderTreeItem::itemOpennessChanged (bool isNowOpen)
{
    log ("[FolderTreeItem] Openness changed: " + folder_.getFileName() + " -> " + (isNowOpen ? "OPEN" : "CLOSED"));
    // Closing keeps the children, so opening the item again does not scan the disk a second time.
    if (isNowOpen && ! childrenLoaded_)
        loadChildren();
}

void FolderTreeItem::loadChildren()
{
    log ("[FolderTreeItem] Loading children for: " + folder_.getFileName());
    // This must come before clearSubItems, which would delete the children that were added to the
    // root from outside.
    if (isRoot_)
    {
        log ("[FolderTreeItem] Skipping auto-load for ROOT item (children added manually)");
        childrenLoaded_ = true;
        return;
    }

    // Deletes the present children, so a repeated load does not list them twice.
    clearSubItems();
    juce::Array<juce::File> subfolders;
    if (folder_.isDirectory())
        for (const auto& entry : juce::RangedDirectoryIterator (folder_, false, "*", juce::File::findDirectories))
            subfolders.add (entry.getFile());
    // The iterator promises no order. Siblings share their parent path, so this sorts them by name
    // regardless of case: "bass" comes before "Kick".
    std::sort (subfolders.begin(), subfolders.end(), [] (const juce::File& a, const juce::File& b)
               { return compareUpperCased (a.getFullPathName(), b.getFullPathName()) < 0; });

    for (const auto& subfolder : subfolders)
    {
        if (subfolder.getFileName().startsWithChar ('.'))
            continue;
        auto* child = new FolderTreeItem (subfolder, false);
        // Copied before the child can be opened, because it passes the same callbacks on in its
        // own loadChildren. A callback changed on this item later does not reach children that
        // already exist.
        child->onFolderSelected = onFolderSelected;
        child->onRightClick = onRightClick;
        child->getFolderColour = getFolderColour;
        if (getFolderColour)
            if (const auto colour = getFolderColour (subfolder); colour.getAlpha() != 0)
                child->colour_ = colour;
        // The tree item takes ownership of the child.
        addSubItem (child);
    }
    childrenLoaded_ = true;
    log ("[FolderTreeItem] Loaded " + juce::String (subfolders.size()) + " subfolders for: " + folder_.getFullPathName());
}

void FolderTreeItem::setDropTarget (bool isTarget)
{
    isDropTarget_ = isTarget;
    repaintItem();
}

int FolderTreeItem::getSampleCount()
{
    // A negative value means not counted yet. The result is kept, 0 included, so repaints do not
    // read the folder again, and files added later do not change the number by themselves.
    if (sampleCount_ < 0)
        sampleCount_ = countAudioFilesIn (folder_);
    return sampleCount_;
}

void FolderTreeItem::paintItem (juce::Graphics& g, int width, int height)
{
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);
    const juce::Rectangle<float> row (0.0f, 0.0f, w, h);
    const juce::Rectangle<float> outline (1.0f, 1.0f, w - 2.0f, h - 2.0f);

    // The drop highlight replaces the folder's own tint, while the selection below is painted over
    // whichever of the two was drawn.
    if (isDropTarget_)
    {
        g.setColour (juce::Colour (0xff00ffff).withAlpha (0.3f));
        g.fillRoundedRectangle (row, 4.0f);
        g.setColour (juce::Colour (0xff00ffff));
        g.drawRoundedRectangle (outline, 4.0f, 2.0f);
    }
    else if (hasColour())
    {
        g.setColour (colour_.withAlpha (0.15f));
        g.fillRoundedRectangle (row, 4.0f);
        g.setColour (colour_.withAlpha (0.8f));
        g.fillRoundedRectangle (0.0f, 2.0f, 3.0f, h - 4.0f, 1.5f);
    }
    if (isSelected())
    {
        g.setColour (gold.withAlpha (0.3f));
        g.fillRoundedRectangle (row, 4.0f);
        g.setColour (gold);
        g.drawRoundedRectangle (outline, 4.0f, 1.0f);
    }

    const auto icon = folderIcon (h);
    g.setColour (hasColour() ? colour_ : gold);
    // An open folder shows as an outline, a closed one filled.
    if (isOpen())
        g.strokePath (icon, juce::PathStrokeType (1.2f));
    else
        g.fillPath (icon);

    const auto s = 0.55f * h;
    g.setColour (isSelected() ? gold : hasColour() ? colour_.withAlpha (0.9f) : juce::Colour (0xffe0e0e0));
    g.setFont (juce::Font (13.0f, isSelected() ? juce::Font::bold : juce::Font::plain));
    // The root of a file system has no file name, so its full path is shown instead.
    const auto name = isRoot_ && folder_.getFileName().isEmpty() ? folder_.getFullPathName() : folder_.getFileName();
    // The 44 on the right are kept free for the dot and the count. In a row 200 wide and 20 high
    // the text starts at 29, is 127 wide and ends at 156, just before the dot at 158.
    g.drawText (name, juce::Rectangle<float> (s + 18.0f, 0.0f, w - (s + 18.0f) - 44.0f, h), juce::Justification::centredLeft, true);

    if (hasColour())
    {
        g.setColour (colour_);
        g.fillEllipse (w - 42.0f, h / 2.0f - 3.0f, 6.0f, 6.0f);
        juce::Path tick;
        tick.startNewSubPath (w - 41.0f, h / 2.0f);
        tick.lineTo (w - 39.5f, h / 2.0f + 1.5f);
        tick.lineTo (w - 37.0f, h / 2.0f - 1.5f);
        g.setColour (juce::Colours::white);
        g.strokePath (tick, juce::PathStrokeType (1.2f));
    }

    // Reached on each paint, but the folder is counted just once; a count of 0 draws nothing.
    if (const auto count = getSampleCount(); count > 0)
    {
        g.setColour (hasColour() ? colour_.withAlpha (0.6f) : juce::Colour (0xff808080));
        g.setFont (juce::Font (11.0f));
        g.drawText (juce::String (count), juce::Rectangle<float> (w - 40.0f, 0.0f, 36.0f, h), juce::Justification::centredRight, false);
    }
}

void FolderTreeItem::itemClicked (const juce::MouseEvent& e)
{
    const auto right = e.mods.isRightButtonDown();
    const juce::String yesNo = right ? "YES" : "NO";
    log ("[FolderTreeItem] itemClicked: " + folder_.getFileName() + " isPopup=" + yesNo + " isRightButton=" + yesNo
         + " hasCallback=" + (onRightClick ? "YES" : "NO"));
    if (right && onRightClick)
    {
        log ("[FolderTreeItem] Right-click DETECTED on: " + folder_.getFileName());
        // The call goes through a local copy, so the function stays alive even if the handler
        // replaces onRightClick or removes this item from the tree. Nothing of the item is used
        // after the call.
        auto callback = onRightClick;
        callback (e, folder_);
    }
}

void FolderTreeItem::itemSelectionChanged (bool isNowSelected)
{
    log ("[FolderTreeItem] Selection changed: " + folder_.getFileName() + " -> " + (isNowSelected ? "SELECTED" : "DESELECTED"));
    // Deselection is just logged. As with the right click, a copy is called, because choosing a
    // folder may lead the handler to rebuild the tree.
    if (isNowSelected && onFolderSelected)
    {
        auto callback = onFolderSelected;
        callback (folder_);
    }
}

} // namespace tx5
