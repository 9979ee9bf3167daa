#pragma once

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

/** Fills the area with copies of the tile whose origins sit on the grid through (offsetX, offsetY): the
    pixels of a tiled image fill at that anchor, drawn as a few plain image copies inside the clip. */
void fillWithTile (juce::Graphics& g, const juce::Image& tile, int offsetX, int offsetY, juce::Rectangle<int> area);

/** fillWithTile, then a vertical gradient filled over the same area, as one pass over strips of rows (the
    pixels are those of the two fills drawn one after the other). */
void fillWithTileUnderGradient (juce::Graphics& g, const juce::Image& tile, int offsetX, int offsetY, juce::Rectangle<int> area,
                                const juce::ColourGradient& gradient);

/** Moves the tile's offset one timer step (left 0.5, down 0.3) and wraps it into (-size, size). Nothing
    happens for an invalid tile. */
void driftBackdrop (const juce::Image& tile, float& offsetX, float& offsetY);

} // namespace tx5
