#pragma once

#include "core/PixelGrid.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tx5
{

/** The processing page's loading figure: the compiled-in sprite sheet played cell by cell at 10 fps,
    as large as fits at the cell's aspect ratio; "Loading..." when the sheet cannot be decoded. Message thread. */
class LoadingAnimation final : public juce::Component, private juce::Timer
{
public:
    LoadingAnimation();

    void startAnimation();
    void stopAnimation();

    bool isSheetLoaded() const { return loaded_; }
    bool isAnimating() const { return isTimerRunning(); }
    int getCurrentFrame() const { return currentFrame_; }

    /** Where a cell is drawn in a component of the given size. */
    static juce::Rectangle<int> cellBounds (int width, int height);

    void paint (juce::Graphics& g) override;

    /** Shows the next cell (what the timer does). */
    void timerCallback() override;

    static constexpr int numFrames = 51;
    static constexpr int columns = 9;
    static constexpr int cellWidth = 400;
    static constexpr int cellHeight = 172;
    static constexpr int framesPerSecond = 10;

private:
    juce::Image sheet_;
    bool loaded_ = false;
    int currentFrame_ = 0;
    // The current cell at its drawn size on the screen's pixels, made once per cell: the page above
    // repaints far more often.
    juce::Image scaledCell_;
    int scaledFrame_ = -1;
    juce::Rectangle<int> scaledTarget_;
    PixelGrid scaledGrid_;
};

} // namespace tx5
