#pragma once

#include "core/PixelGrid.h"

#include <juce_graphics/juce_graphics.h>

namespace tx5
{

/** The pages' backdrop: "backdrop.png", then "Tobrix5/backdrop.png" in the resources root; else, from the
    running program's folder up through nine parents, "Tobrix5/backdrop.png" then "backdrop.png"; else the
    compiled-in copy. The first file that decodes wins; invalid when nothing does. Any thread. */
juce::Image loadBackdropImage();

/** Where the background image of that name may lie, in search order: "BACKGROUNDS/<name>" in the resources
    root, in the running program's folder and each of its nine parents, then in the per-user folder. Any thread. */
juce::Array<juce::File> backgroundImageCandidates (const juce::String& name);

/** The image at half its width and height (at least 1 pixel each), the tile the pages paint; RGB when
    every pixel of the image is opaque, so drawing it copies instead of blending. */
juce::Image halfSizeTile (const juce::Image& image);

/** True when every pixel of the image is opaque (always for an image without alpha). */
bool isFullyOpaque (const juce::Image& image);

/** The pages' drifting tile: the backdrop at half its size, made again from the backdrop itself for each
    scale it is drawn at, so a scaled screen shows it as sharp as 1x does. Message thread. */
class BackdropTile
{
public:
    BackdropTile() = default;
    explicit BackdropTile (const juce::Image& backdrop);

    bool isValid() const { return tile_.isValid(); }
    /** The tile's size in logical pixels, where its drift wraps. */
    int getWidth() const { return tile_.getWidth(); }
    int getHeight() const { return tile_.getHeight(); }
    /** The tile at 1x. */
    const juce::Image& getImage() const { return tile_; }
    /** The tile at a grid's scale (made once per scale). */
    const juce::Image& onGrid (const PixelGrid& grid);

private:
    juce::Image backdrop_;
    juce::Image tile_;
    juce::Image scaled_;
    float scaledX_ = 1.0f;
    float scaledY_ = 1.0f;
};

/** Fills the area with copies of the tile whose origins sit on the grid through (offsetX, offsetY): the
    pixels of a tiled image fill at that anchor, drawn as a few plain image copies inside the clip, at the
    context's own pixels. */
void fillWithTile (juce::Graphics& g, BackdropTile& tile, int offsetX, int offsetY, juce::Rectangle<int> area);

/** fillWithTile, then a vertical gradient filled over the same area, as one pass over strips of rows (the
    pixels are those of the two fills drawn one after the other). */
void fillWithTileUnderGradient (juce::Graphics& g, BackdropTile& tile, int offsetX, int offsetY, juce::Rectangle<int> area,
                                const juce::ColourGradient& gradient);

/** Moves the tile's offset one timer step (left 0.5, down 0.3) and wraps it into (-size, size). Nothing
    happens for an invalid tile. */
void driftBackdrop (const BackdropTile& tile, float& offsetX, float& offsetY);

} // namespace tx5
