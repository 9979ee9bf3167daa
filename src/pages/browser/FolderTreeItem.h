#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tx5
{

/** One folder of the drum-library tree: loads its subfolders when first opened, paints an optional category
    colour and the number of audio files it holds, and reports selection and right-clicks. Message thread. */
class FolderTreeItem : public juce::TreeViewItem
{
public:
    FolderTreeItem (const juce::File& folder, bool isRoot);
    ~FolderTreeItem() override;

    std::function<void (const juce::File&)> onFolderSelected;
    std::function<void (const juce::MouseEvent&, const juce::File&)> onRightClick;
    /** A colour of alpha 0 means none. */
    std::function<juce::Colour (const juce::File&)> getFolderColour;

    bool mightContainSubItems() override;
    juce::String getUniqueName() const override;
    void itemOpennessChanged (bool isNowOpen) override;
    int getItemHeight() const override { return 26; }
    void paintItem (juce::Graphics& g, int width, int height) override;
    void itemClicked (const juce::MouseEvent& e) override;
    void itemSelectionChanged (bool isNowSelected) override;

    /** Fills the item with its subfolders (not those whose name starts with "."); a root only marks itself. */
    void loadChildren();

    const juce::File& getFolder() const noexcept { return folder_; }
    bool isRootItem() const noexcept { return isRoot_; }
    bool areChildrenLoaded() const noexcept { return childrenLoaded_; }
    bool isDropTarget() const noexcept { return isDropTarget_; }
    void setDropTarget (bool isTarget);
    juce::Colour getColour() const noexcept { return colour_; }
    void setColour (juce::Colour colour) { colour_ = colour; }
    /** The number of audio files directly in the folder, counted on first use. */
    int getSampleCount();

private:
    bool hasColour() const noexcept { return colour_.getAlpha() != 0; }

    juce::File folder_;
    bool isRoot_ = false;
    bool childrenLoaded_ = false;
    bool isDropTarget_ = false;
    juce::Colour colour_ { 0x00000000 };
    int sampleCount_ = -1;

    JUCE_DECLARE_NON_COPYABLE (FolderTreeItem)
};

} // namespace tx5
