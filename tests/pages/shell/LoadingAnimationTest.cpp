/*
 * Checks the loading animation: its sprite sheet, its frame counter and the fitting of a cell into
 * a given size. The counter is driven by calling timerCallback() directly, so no test waits for a
 * real timer.
 */
#include "pages/shell/LoadingAnimation.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{

TEST (LoadingAnimation, SheetIsCompiledInAtItsSize)
{
    LoadingAnimation animation;
    EXPECT_TRUE (animation.isSheetLoaded());
    // The size is read from the source picture on disk, while the line above checks the copy
    // compiled in.
    const auto sheet = juce::ImageFileFormat::loadFrom (juce::File (TX5_SOURCE_DIR).getChildFile ("resources/loading_spritesheet.png"));
    EXPECT_EQ (sheet.getWidth(), 3600);
    EXPECT_EQ (sheet.getHeight(), 1032);
}

TEST (LoadingAnimation, StartStopAndWrap)
{
    LoadingAnimation animation;
    animation.startAnimation();
    animation.timerCallback();
    animation.timerCallback();
    animation.startAnimation(); // already running: the count goes on
    EXPECT_EQ (animation.getCurrentFrame(), 2);

    animation.stopAnimation();
    EXPECT_FALSE (animation.isAnimating());
    EXPECT_EQ (animation.getCurrentFrame(), 2);
    // Stopping keeps the frame; starting again after a stop goes back to 0.
    animation.startAnimation();
    EXPECT_EQ (animation.getCurrentFrame(), 0);

    for (int i = 0; i < 50; ++i)
        animation.timerCallback();
    EXPECT_EQ (animation.getCurrentFrame(), 50);
    // Frames run from 0 to 50, so the 51st step wraps.
    animation.timerCallback();
    EXPECT_EQ (animation.getCurrentFrame(), 0);
    animation.stopAnimation();
}

TEST (LoadingAnimation, CellFitsAtItsAspectRatio)
{
    EXPECT_EQ (LoadingAnimation::cellBounds (860, 172), juce::Rectangle<int> (230, 0, 400, 172));
    EXPECT_EQ (LoadingAnimation::cellBounds (400, 400), juce::Rectangle<int> (0, 114, 400, 172));
    // Height limits the scale: 400 * 60 / 172 = 139.5, cut to 139.
    EXPECT_EQ (LoadingAnimation::cellBounds (140, 60), juce::Rectangle<int> (0, 0, 139, 60));
}

} // namespace tx5
