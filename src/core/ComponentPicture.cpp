/*
 * Paints a component into an image kept between repaints and draws that image in its place.
 * invalidate() and invalidateAll() only shrink the area known to be current; the next paint()
 * redraws what is missing from it. The image starts over when the pixel grid or the bounds change.
 */
#include "core/ComponentPicture.h"

namespace tx5
{

void ComponentPicture::attachTo (juce::Component& component)
{
    component.setCachedComponentImage (new ComponentPicture (component));
}

void ComponentPicture::detachFrom (juce::Component& component)
{
    component.setCachedComponentImage (nullptr);
}

void ComponentPicture::paint (juce::Graphics& g)
{
    const auto grid = PixelGrid::of (g);
    const auto bounds = owner_.getLocalBounds();
    const auto pixels = grid.pixelsCovering (bounds);
    if (grid != grid_ || bounds != bounds_ || ! image_.isValid())
    {
        grid_ = grid;
        bounds_ = bounds;
        image_ = juce::Image (owner_.isOpaque() ? juce::Image::RGB : juce::Image::ARGB, juce::jmax (1, pixels.getWidth()),
                              juce::jmax (1, pixels.getHeight()), ! owner_.isOpaque());
        validArea_.clear();
    }

    if (! validArea_.containsRectangle (bounds))
    {
        // Only the pixels of the stale parts are cleared and drawn again, each one whole.
        juce::RectangleList<int> stale (bounds);
        stale.subtract (validArea_);
        juce::RectangleList<int> stalePixels;
        // Moved from the target's pixels to the image's own: with the picture's corner at (30,
        // 40), a stale part at (35, 50) lands at (5, 10).
        for (const auto& area : stale)
            stalePixels.addWithoutMerging (grid.pixelsCovering (area) - pixels.getPosition());

        if (! owner_.isOpaque())
            for (const auto& area : stalePixels)
                image_.clear (area);
        juce::Graphics picture (image_);
        picture.reduceClipRegion (stalePixels);
        picture.addTransform (grid.logicalToPixels().translated (-pixels.getPosition().toFloat()));
        // Drawn without the component's own alpha, which is applied when the image is placed
        // below, so it does not count twice.
        owner_.paintEntireComponent (picture, true);
        validArea_ = bounds;
        ++redraws_;
    }

    PixelSpace space (g, grid);
    g.setColour (juce::Colours::black.withAlpha (owner_.getAlpha()));
    g.drawImageAt (image_, pixels.getX(), pixels.getY());
}

bool ComponentPicture::invalidateAll()
{
    validArea_.clear();
    return true;
}

bool ComponentPicture::invalidate (const juce::Rectangle<int>& area)
{
    validArea_.subtract (area);
    return true;
}

void ComponentPicture::releaseResources()
{
    // validArea_ may stay as it is: paint() finds the image invalid, makes a new one and clears
    // the area.
    image_ = {};
}

} // namespace tx5
