#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tx5
{

/** The home page's breathing background in one pass per frame: the fill, the picture scaled to the frame's
    size, the static dots (drawn once per layout) and the darkening veil. Message thread. */
class HomeBackdrop
{
public:
    void setPicture (const juce::Image& picture);

    /** Re-draws the static dots for a page size and the drop zone's bounds. */
    void setLayout (int width, int height, juce::Rectangle<int> dropZone);

    /** The frame for the breathing position t (0..1). */
    const juce::Image& render (double t);
    const juce::Image& getFrame() const { return frame_; }

    /** What a frame at t depends on: the picture's size and the veil's alpha level. */
    static int pictureSize (int width, int height, double t);
    static juce::uint8 veilAlpha (double t);

    static void drawDots (juce::Graphics& g, juce::Rectangle<int> zone);

    static constexpr juce::uint32 fillColour = 0xFF0D1117;

private:
    juce::Image picture_;
    struct DotPixel
    {
        int x, y;
        juce::uint32 colour;
    };
    std::vector<DotPixel> dotPixels_; // the static dots' covered pixels, row by row
    juce::Image frame_;
    juce::HeapBlock<int> columnIndex_;
    juce::HeapBlock<int> columnWeight_;
    juce::HeapBlock<juce::uint32> row_;
    juce::HeapBlock<juce::uint32> line_;
};

} // namespace tx5
