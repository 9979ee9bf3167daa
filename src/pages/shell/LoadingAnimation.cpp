/*
 * Plays a sprite sheet, decoded from the compiled-in data in the constructor, by stepping a frame
 * index on a timer and drawing the matching cell. The timer callback moves the index on and asks
 * for a repaint; painting fits the cell into the component, rescales it into a cached image when
 * the frame, target or pixel grid has changed, and draws that cache. Stopping leaves the index
 * where it is, and the next start goes back to cell 0.
 */
#include "pages/shell/LoadingAnimation.h"

#include <BinaryData.h>

namespace tx5
{

namespace
{
constexpr float cellAspect = 2.3255813f; // 400 / 172
constexpr float inverseCellAspect = 0.43f;
} // namespace

LoadingAnimation::LoadingAnimation()
{
    sheet_ = juce::ImageFileFormat::loadFrom (BinaryData::loading_spritesheet_png, (size_t) BinaryData::loading_spritesheet_pngSize);
    loaded_ = sheet_.isValid();
    if (loaded_)
        juce::Logger::writeToLog ("[LoadingAnimation] Sprite sheet loaded: " + juce::String (sheet_.getWidth()) + "x"
                                  + juce::String (sheet_.getHeight()));
    else
        juce::Logger::writeToLog ("[LoadingAnimation] ERROR: Failed to decode sprite sheet");
    juce::Logger::writeToLog (juce::String ("[LoadingAnimation] Created, sprite sheet loaded: ") + (loaded_ ? "yes" : "no"));
}

void LoadingAnimation::startAnimation()
{
    // A start while running is ignored, so a repeated call does not throw the animation back to
    // cell 0.
    if (isTimerRunning())
        return;
    currentFrame_ = 0;
    startTimerHz (framesPerSecond);
    juce::Logger::writeToLog ("[LoadingAnimation] Animation started at " + juce::String (framesPerSecond) + " fps");
}

void LoadingAnimation::stopAnimation()
{
    if (! isTimerRunning())
        return;
    stopTimer();
    juce::Logger::writeToLog ("[LoadingAnimation] Animation stopped");
}

void LoadingAnimation::timerCallback()
{
    // The index runs 0 to 50, then wraps to 0. Cell 50 is column 5 of row 5, so the last row is
    // not used to its full nine columns.
    currentFrame_ = (currentFrame_ + 1) % numFrames;
    repaint();
}

juce::Rectangle<int> LoadingAnimation::cellBounds (int width, int height)
{
    int drawnWidth = width;
    int drawnHeight = (int) ((float) width * inverseCellAspect);
    // Fits to the width first and switches to the height when the area is wider than a cell. For
    // 800 x 200 the ratio 4 exceeds 2.33, so the cell is 465 x 200 at x 167, y 0. The height test
    // guards the division.
    if (height > 0 && (float) width / (float) height > cellAspect)
    {
        drawnHeight = height;
        drawnWidth = (int) ((float) height * cellAspect);
    }
    return { (width - drawnWidth) / 2, (height - drawnHeight) / 2, drawnWidth, drawnHeight };
}

void LoadingAnimation::paint (juce::Graphics& g)
{
    if (! loaded_)
    {
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (24.0f));
        g.drawText ("Loading...", getLocalBounds(), juce::Justification::centred, true);
        return;
    }

    const auto target = cellBounds (getWidth(), getHeight());
    if (target.isEmpty())
        return;
    const auto grid = PixelGrid::of (g);
    const auto pixels = grid.pixelsCovering (target);
    // The cached frame starts at -1, which no cell has, so the first paint builds the image.
    if (scaledFrame_ != currentFrame_ || scaledTarget_ != target || scaledGrid_ != grid)
    {
        scaledCell_ = juce::Image (juce::Image::ARGB, juce::jmax (1, pixels.getWidth()), juce::jmax (1, pixels.getHeight()), true);
        juce::Graphics cell (scaledCell_);
        // Maps logical coordinates to screen pixels, then shifts the target's first pixel to 0, 0
        // of the image.
        cell.addTransform (grid.logicalToPixels().translated (-pixels.getPosition().toFloat()));
        // Cells lie row by row: frame 12 is column 3 of row 1, so its source starts at 1200, 172.
        const int sourceX = (currentFrame_ % columns) * cellWidth;
        const int sourceY = (currentFrame_ / columns) * cellHeight;
        cell.drawImage (sheet_, target.getX(), target.getY(), target.getWidth(), target.getHeight(), sourceX, sourceY, cellWidth, cellHeight);
        scaledFrame_ = currentFrame_;
        scaledTarget_ = target;
        scaledGrid_ = grid;
    }
    const PixelSpace onPixels (g, grid);
    g.drawImageAt (scaledCell_, pixels.getX(), pixels.getY());
}

} // namespace tx5
