#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tx5
{

class RootComponent;

/** The program's one top-level window: borderless, resizable from its bottom-right corner, its whole
    content the root component. Passes operating-system file drags on to the root component. Message thread. */
class MainWindow : public juce::DocumentWindow, public juce::FileDragAndDropTarget
{
public:
    explicit MainWindow (const juce::String& title);

    juce::BorderSize<int> getBorderThickness() override;
    void closeButtonPressed() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    RootComponent* getRootComponent() const;

    static constexpr int defaultWidth = 1100;
    static constexpr int defaultHeight = 750;

private:
    void build();
};

} // namespace tx5
