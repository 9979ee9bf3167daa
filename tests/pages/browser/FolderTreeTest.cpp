/*
 * Builds real temporary folders and checks how the folder tree loads, colours, counts and paints
 * them, and how drops onto its rows are reported. makeFolders lays out the disk, and TreeFixture
 * puts chosen folders as top items under a hidden root in a sized view. Rows are placed
 * asynchronously, so messages have to run before a row is hit by position or a picture is taken.
 * The drop test calls the view's drag methods directly with details made by dragAt and
 * tileDescription.
 */
#include "pages/browser/DroppableTreeView.h"
#include "pages/browser/FolderTreeItem.h"

#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

// A path ending in a slash becomes an empty folder, anything else a small text file: "Kit/.git/"
// gives two nested folders, "Lib/c/x.flac" a file with its parents. The files hold no audio, so
// only names and counts can be tested with them.
juce::File makeFolders (const juce::String& name, std::initializer_list<const char*> relativeFiles)
{
    const auto root = test::makeTempFolder (name);
    for (const auto* relative : relativeFiles)
    {
        const auto file = root.getChildFile (relative);
        if (juce::String (relative).endsWithChar ('/'))
        {
            file.createDirectory();
            continue;
        }
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("x");
    }
    return root;
}

/** A tree with a hidden root holding the given library folders, as the page builds it. */
struct TreeFixture
{
    explicit TreeFixture (const juce::Array<juce::File>& folders) : root (juce::File ("/"), true)
    {
        for (const auto& folder : folders)
            root.addSubItem (new FolderTreeItem (folder, false));
        tree.setRootItemVisible (false);
        tree.setRootItem (&root);
        tree.setSize (240, 300);
        settle();
    }

    /** The tree places its rows on an asynchronous update. */
    void settle() { test::pumpMessages (30); }
    // A TreeView does not own its root item, so the two are parted before the members are
    // destroyed.
    ~TreeFixture() { tree.setRootItem (nullptr); }

    FolderTreeItem& top (int i) { return *dynamic_cast<FolderTreeItem*> (root.getSubItem (i)); }

    FolderTreeItem root;
    DroppableTreeView tree;
};

// Only y chooses the row. The details hold just a weak reference to the source component, which
// must outlive the call.
juce::DragAndDropTarget::SourceDetails dragAt (juce::Component& source, int y, const juce::var& description)
{
    return { description, &source, { 20, y } };
}

juce::var tileDescription (const juce::String& path)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("file", path);
    object->setProperty ("tileIndex", 3);
    return juce::var (object);
}

// Whether the button shows and what a load adds are separate questions: Kit has a subfolder, so it
// gets the button, yet .git is hidden and yields no item. A folder missing from the disk counts as
// empty rather than as an error.
TEST (FolderTreeItem, AHiddenOnlySubfolderShowsTheOpenButtonButOpensToNothing)
{
    const auto root = makeFolders ("hiddenOnly", { "Kit/.git/", "Plain/" });
    FolderTreeItem kit (root.getChildFile ("Kit"), false);
    FolderTreeItem plain (root.getChildFile ("Plain"), false);
    FolderTreeItem gone (root.getChildFile ("Gone"), false);
    EXPECT_TRUE (kit.mightContainSubItems());
    EXPECT_FALSE (plain.mightContainSubItems());
    EXPECT_FALSE (gone.mightContainSubItems());
    EXPECT_EQ (gone.getSampleCount(), 0);

    test::LogCapture log;
    kit.loadChildren();
    EXPECT_EQ (kit.getNumSubItems(), 0);
    EXPECT_TRUE (kit.areChildrenLoaded());
    // The logged number includes the hidden folder, so it reads 1 while the item has no children.
    EXPECT_TRUE (log.contains ("[FolderTreeItem] Loaded 1 subfolders for: " + root.getChildFile ("Kit").getFullPathName()));
}

TEST (FolderTreeItem, ChildrenLoadOnFirstOpeningSortedWithTheParentsCallbacksAndColours)
{
    const auto root = makeFolders ("children", { "Lib/b/", "Lib/A/", "Lib/c/", "Lib/c/x.flac", "Lib/c/y.flac", "Lib/c/z.flac", "Lib/c/sub1/",
                                                 "Lib/c/sub2/" });
    const auto lib = root.getChildFile ("Lib");
    TreeFixture fixture (juce::Array<juce::File> { lib });
    auto& item = fixture.top (0);
    juce::Array<juce::File> selected;
    // Both callbacks are in place before the item opens, since opening is what creates the
    // children; the checks on b and c then show that the callbacks reach them.
    item.onFolderSelected = [&] (const juce::File& folder) { selected.add (folder); };
    item.getFolderColour = [&] (const juce::File& folder)
    { return folder.getFileName() == "b" ? juce::Colour (0xffff0066) : juce::Colour (0x00ff0000); }; // alpha 0: none

    EXPECT_EQ (item.getNumSubItems(), 0);
    item.setOpen (true);
    fixture.settle();
    ASSERT_EQ (item.getNumSubItems(), 3);
    juce::StringArray names;
    for (int i = 0; i < 3; ++i)
        names.add (dynamic_cast<FolderTreeItem*> (item.getSubItem (i))->getFolder().getFileName());
    EXPECT_EQ (names, juce::StringArray ({ "A", "b", "c" }));
    auto& b = *dynamic_cast<FolderTreeItem*> (item.getSubItem (1));
    auto& c = *dynamic_cast<FolderTreeItem*> (item.getSubItem (2));
    EXPECT_EQ (b.getColour().getARGB(), 0xffff0066u);
    EXPECT_EQ (c.getColour().getAlpha(), 0);
    EXPECT_EQ (c.getSampleCount(), 3);

    c.setSelected (true, true);
    EXPECT_EQ (selected, juce::Array<juce::File> { lib.getChildFile ("c") });

    // Closing keeps the children; a root never loads its own.
    item.setOpen (false);
    item.setOpen (true);
    EXPECT_EQ (item.getNumSubItems(), 3);
    // This root stands for "/", so a load would add the machine's top folders beside Lib.
    fixture.root.loadChildren();
    EXPECT_EQ (fixture.root.getNumSubItems(), 1);
}

TEST (DroppableTreeView, HoverFollowsTheRowAndADropReportsAMoveUnlessCtrlIsHeld)
{
    const auto root = makeFolders ("drops", { "One/", "Two/" });
    TreeFixture fixture (juce::Array<juce::File> { root.getChildFile ("One"), root.getChildFile ("Two") });
    auto& tree = fixture.tree;
    juce::Component source;
    const auto description = tileDescription ("/samples/kick.wav");

    // The y values assume rows 26 pixels high: 5 lies in One, 26 + 5 = 31 in Two. They must change
    // with the row height.
    EXPECT_TRUE (tree.isInterestedInDragSource (dragAt (source, 5, description)));
    EXPECT_FALSE (tree.isInterestedInDragSource (dragAt (source, 5, juce::var ("/samples/kick.wav"))));
    EXPECT_FALSE (tree.isInterestedInDragSource (dragAt (source, 5, juce::var (new juce::DynamicObject()))));

    tree.itemDragEnter (dragAt (source, 5, description));
    EXPECT_EQ (tree.getDropHoverItem(), &fixture.top (0));
    EXPECT_TRUE (fixture.top (0).isDropTarget());
    tree.itemDragMove (dragAt (source, 26 + 5, description));
    EXPECT_EQ (tree.getDropHoverItem(), &fixture.top (1));
    EXPECT_FALSE (fixture.top (0).isDropTarget());
    tree.itemDragExit (dragAt (source, 26 + 5, description));
    EXPECT_EQ (tree.getDropHoverItem(), nullptr);
    EXPECT_FALSE (fixture.top (1).isDropTarget());

    struct Drop
    {
        juce::StringArray paths;
        juce::File folder;
        bool isMove = false;
    };
    std::vector<Drop> drops;
    tree.onFilesDropped = [&] (const juce::StringArray& paths, const juce::File& folder, bool isMove) { drops.push_back ({ paths, folder, isMove }); };
    // The last argument is the Ctrl state, the reverse of the reported isMove: false here gives a
    // move, true on the next line a copy.
    tree.dropAt (description, { 20, 5 }, false);
    tree.dropAt (description, { 20, 26 + 5 }, true);
    test::LogCapture log;
    tree.dropAt (description, { 20, 200 }, false); // below every row
    auto noFile = juce::var (new juce::DynamicObject());
    noFile.getDynamicObject()->setProperty ("file", "");
    tree.dropAt (noFile, { 20, 5 }, false);

    ASSERT_EQ (drops.size(), 2u);
    EXPECT_EQ (drops[0].paths, juce::StringArray ("/samples/kick.wav"));
    EXPECT_EQ (drops[0].folder, root.getChildFile ("One"));
    EXPECT_TRUE (drops[0].isMove);
    EXPECT_EQ (drops[1].folder, root.getChildFile ("Two"));
    EXPECT_FALSE (drops[1].isMove);
    EXPECT_TRUE (log.contains ("[DroppableTreeView] No target folder under drop"));
    EXPECT_TRUE (log.contains ("[DroppableTreeView] No files in drag data"));
}

TEST (FolderTree, AThreeLevelTreeWithAColouredFolderPaintsItsCounts)
{
    const auto root = makeFolders ("paint", { "Drums/Kicks/Deep/1.wav", "Drums/Kicks/a.wav", "Drums/Kicks/b.wav", "Drums/Snares/s.wav",
                                              "Drums/top.wav" });
    TreeFixture fixture (juce::Array<juce::File> { root.getChildFile ("Drums") });
    auto& drums = fixture.top (0);
    drums.getFolderColour = [] (const juce::File& folder)
    { return folder.getFileName() == "Kicks" ? juce::Colour (0xffff0066) : juce::Colour (0x00000000); };
    drums.setOpen (true);
    // Opening loads the children within the call, so the item is there before any settling; Kicks
    // sorts ahead of Snares.
    auto& kicks = *dynamic_cast<FolderTreeItem*> (drums.getSubItem (0));
    kicks.setOpen (true);
    kicks.getSubItem (0)->setSelected (true, true);
    fixture.settle();
    fixture.tree.setColour (juce::TreeView::backgroundColourId, juce::Colour (0xff1a1a1a));

    const auto image = fixture.tree.createComponentSnapshot (fixture.tree.getLocalBounds());
    // The Kicks row (the second) carries its colour's bar and icon at the left and its count at the right.
    const auto kicksRow = kicks.getItemPosition (true).withHeight (kicks.getItemHeight()); // without its open children
    // One line of pixels through the row's middle is enough. The folder's colour 0xffff0066 has
    // red 255 and green 0 and is counted; the background 0xff1a1a1a has red 26 and is not.
    int tinted = 0;
    for (int x = kicksRow.getX(); x < kicksRow.getX() + 60; ++x)
    {
        const auto pixel = image.getPixelAt (x, kicksRow.getCentreY());
        tinted += pixel.getRed() > 150 && pixel.getGreen() < 80 ? 1 : 0;
    }
    EXPECT_GT (tinted, 2);
    // The count's text is found by brightness: a red above 120 cannot be the background's 26. The
    // last 4 pixels at the right edge are left out.
    int countPixels = 0;
    for (int x = kicksRow.getRight() - 30; x < kicksRow.getRight() - 4; ++x)
        for (int y = kicksRow.getY(); y < kicksRow.getBottom(); ++y)
            countPixels += image.getPixelAt (x, y).getRed() > 120 ? 1 : 0;
    EXPECT_GT (countPixels, 3);
    // Deep/1.wav is not added to the 2 of Kicks, nor the files of Kicks and Snares to the 1 of
    // Drums.
    EXPECT_EQ (kicks.getSampleCount(), 2);
    EXPECT_EQ (drums.getSampleCount(), 1);

    const auto shot = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("library_folder_tree.png");
    EXPECT_TRUE (test::saveSnapshot (fixture.tree, shot));
}

} // namespace
} // namespace tx5
