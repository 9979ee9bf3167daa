#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tx5::test
{

/** Another program's window beside ours: a top-level X window on its own connection and thread that takes
    text/uri-list drops by XDND and records what is delivered. Its thread serves the protocol, so it answers
    while the test's message thread pumps JUCE. */
class XdndDropTarget
{
public:
    /** Opens the window at these screen bounds; isReady() once the server has mapped it. */
    explicit XdndDropTarget (juce::Rectangle<int> screenBounds);
    ~XdndDropTarget();

    bool isReady() const;
    juce::Rectangle<int> getBounds() const noexcept { return bounds_; }

    /** Drags that entered, and positions of the one under way that were answered. */
    int getNumEnters() const;
    int getNumPositions() const;

    /** The local paths of every file dropped so far, in order; and the action the last drag asked for
        ("XdndActionCopy", "XdndActionMove", ...). */
    juce::StringArray getDroppedFiles() const;
    juce::String getLastAction() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    juce::Rectangle<int> bounds_;
};

/** The X server's own pointer, moved and pressed through XTest on a connection of its own. */
class XTestPointer
{
public:
    XTestPointer();
    ~XTestPointer();

    /** False when the server has no XTest. */
    bool isAvailable() const noexcept;

    void moveTo (juce::Point<int> screenPosition);
    /** The left button; a release without a press does nothing. */
    void press();
    void release();

    /** True when no client holds an active pointer grab (a system drag holds one until its drop ends). */
    bool isPointerFree();

    /** The owner of the XDND selection is cleared now, and whether one was set since: a system drag sets it. */
    void clearDragSelection();
    bool dragSelectionWasTaken();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tx5::test
