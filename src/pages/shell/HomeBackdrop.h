#pragma once

#include "core/PixelGrid.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tx5
{

/** The home page's breathing background in one pass per frame: the fill, the picture scaled to the frame's
    size, the static dots (drawn once per layout), the darkening veil and, over it, the layers (pictures of
    the page's still children). Drawn on the context's own pixels: on a scaled screen at the screen's
    resolution. Message thread. */
class HomeBackdrop
{
public:
    void setPicture (const juce::Image& picture);

    /** A premultiplied ARGB picture drawn over the veil with its top-left corner at a pixel of the grid the
        frame is drawn on (at 1x, a frame position). */
    struct Layer
    {
        juce::Image image;
        juce::Point<int> position;
    };
    void setLayers (std::vector<Layer> layers);

    /** Sets the page size and the drop zone's bounds; the static dots are drawn again for them. */
    void setLayout (int width, int height, juce::Rectangle<int> dropZone);

    /** Draws the frame for the breathing position t (0..1) over an area of the page, a strip of rows at a
        time (the strip stays in the cache on its way to the window). */
    void draw (juce::Graphics& g, double t, juce::Rectangle<int> area);
    /** The whole frame as an image. */
    juce::Image render (double t);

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
    std::vector<Layer> layers_;
    static constexpr int stripRows = 16;
    /** Sizes the pixel buffers and draws the dots for the grid. */
    void placeOnGrid (const PixelGrid& grid);
    juce::Point<int> size_;
    juce::Rectangle<int> dropZone_;
    PixelGrid grid_;
    bool placed_ = false;
    juce::Rectangle<int> pixels_; // the frame's pixels on the grid
    juce::Image strip_;
    juce::HeapBlock<int> columnIndex_;
    juce::HeapBlock<juce::uint16> columnWeight_; // four lanes per column
    juce::HeapBlock<juce::uint32> scaledRows_;
    juce::HeapBlock<juce::uint32> line_;
};

} // namespace tx5
