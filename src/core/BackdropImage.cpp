#include "core/BackdropImage.h"

#include "core/ResourcesRoot.h"
#include "core/platform/UserFolders.h"

#include <BinaryData.h>

namespace tx5
{

namespace
{
constexpr int programFolderLevels = 10;

// The running program file: the executable, or the plug-in's library inside the plug-in.
juce::Array<juce::File> programFolderAndParents()
{
    juce::Array<juce::File> folders;
    auto folder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    for (int level = 0; level < programFolderLevels; ++level)
    {
        folders.add (folder);
        folder = folder.getParentDirectory();
    }
    return folders;
}

juce::Image decodeIfPresent (const juce::File& file)
{
    return file.existsAsFile() ? juce::ImageFileFormat::loadFrom (file) : juce::Image();
}

void wrap (float& offset, int size)
{
    const auto extent = (float) juce::jmax (1, size);
    if (offset <= -extent)
        offset += extent;
    else if (offset >= extent)
        offset -= extent;
}
} // namespace

juce::Image loadBackdropImage()
{
    const auto root = findResourcesRoot();
    juce::Array<juce::File> candidates { root.getChildFile ("backdrop.png"), root.getChildFile ("Tobrix5/backdrop.png") };
    for (const auto& folder : programFolderAndParents())
    {
        candidates.add (folder.getChildFile ("Tobrix5/backdrop.png"));
        candidates.add (folder.getChildFile ("backdrop.png"));
    }

    for (const auto& candidate : candidates)
        if (auto image = decodeIfPresent (candidate); image.isValid())
            return image;
    return juce::ImageCache::getFromMemory (BinaryData::backdrop_png, BinaryData::backdrop_pngSize);
}

juce::Array<juce::File> backgroundImageCandidates (const juce::String& name)
{
    juce::Array<juce::File> candidates { findResourcesRoot().getChildFile ("BACKGROUNDS").getChildFile (name) };
    for (const auto& folder : programFolderAndParents())
        candidates.add (folder.getChildFile ("BACKGROUNDS").getChildFile (name));
    candidates.add (getUserDataFolder().getChildFile ("BACKGROUNDS").getChildFile (name));
    return candidates;
}

bool isFullyOpaque (const juce::Image& image)
{
    if (! image.isValid())
        return false;
    if (! image.hasAlphaChannel())
        return true;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
            if (data.getPixelColour (x, y).getAlpha() != 255)
                return false;
    return true;
}

juce::Image halfSizeTile (const juce::Image& image)
{
    auto half = image.rescaled (juce::jmax (1, image.getWidth() / 2), juce::jmax (1, image.getHeight() / 2),
                                juce::Graphics::highResamplingQuality);
    // The resampler leaves the last column a little short of opaque; an opaque picture's tile is opaque.
    return isFullyOpaque (image) ? half.convertedToFormat (juce::Image::RGB) : half;
}

void fillWithTile (juce::Graphics& g, const juce::Image& tile, int offsetX, int offsetY, juce::Rectangle<int> area)
{
    const auto clip = g.getClipBounds().getIntersection (area);
    if (clip.isEmpty() || ! tile.isValid())
        return;

    const int width = tile.getWidth();
    const int height = tile.getHeight();
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (area);
    const int left = clip.getX() - juce::negativeAwareModulo (clip.getX() - offsetX, width);
    const int top = clip.getY() - juce::negativeAwareModulo (clip.getY() - offsetY, height);
    for (int y = top; y < clip.getBottom(); y += height)
        for (int x = left; x < clip.getRight(); x += width)
            g.drawImageAt (tile, x, y);
}

void driftBackdrop (const juce::Image& tile, float& offsetX, float& offsetY)
{
    if (! tile.isValid())
        return;
    offsetX -= 0.5f;
    offsetY += 0.3f;
    wrap (offsetX, tile.getWidth());
    wrap (offsetY, tile.getHeight());
}

} // namespace tx5
