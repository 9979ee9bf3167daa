/*
 * Finds the backdrop picture, shrinks it to a tile and paints that tile, drifting, behind the
 * pages. Loading walks a list of candidate files and falls back to the compiled-in copy. A
 * BackdropTile keeps the full picture next to its half-size tile and one rescaled copy, and the
 * two public fills choose between them by the context's pixel grid. On an identity grid they paint
 * the tile directly; otherwise they convert anchor, area and gradient to pixels first. Both then
 * end in the image helpers, which assume that one tile pixel covers one pixel of the context.
 */
#include "core/BackdropImage.h"

#include "core/ResourcesRoot.h"
#include "core/platform/UserFolders.h"

#include <BinaryData.h>

namespace tx5
{

namespace
{
// Counts the program's own folder as well as its parents. Near the top of the disk the list
// repeats the root, since the root is its own parent in JUCE; that costs only repeated lookups.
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

// A missing file and one that does not decode both give an invalid image, so callers need to test
// only isValid().
juce::Image decodeIfPresent (const juce::File& file)
{
    return file.existsAsFile() ? juce::ImageFileFormat::loadFrom (file) : juce::Image();
}

/** fillWithTile on an image whose pixels are the context's. */
void fillWithTileImage (juce::Graphics& g, const juce::Image& tile, int offsetX, int offsetY, juce::Rectangle<int> area)
{
    const auto clip = g.getClipBounds().getIntersection (area);
    if (clip.isEmpty() || ! tile.isValid())
        return;

    const int width = tile.getWidth();
    const int height = tile.getHeight();
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (area);
    // Steps back from the clip's edge to the nearest tile origin at or before it. With the clip at
    // 10, an offset of -3 and a width of 8, 13 modulo 8 is 5, so drawing starts at 5, which is -3
    // plus one tile. The modulo must be the negative-aware one, as the difference can be below
    // zero.
    const int left = clip.getX() - juce::negativeAwareModulo (clip.getX() - offsetX, width);
    const int top = clip.getY() - juce::negativeAwareModulo (clip.getY() - offsetY, height);
    for (int y = top; y < clip.getBottom(); y += height)
        for (int x = left; x < clip.getRight(); x += width)
            g.drawImageAt (tile, x, y);
}

/** fillWithTileUnderGradient on an image whose pixels are the context's. */
void fillWithTileImageUnderGradient (juce::Graphics& g, const juce::Image& tile, int offsetX, int offsetY, juce::Rectangle<int> area,
                                     const juce::ColourGradient& gradient);

// Shifts by one extent at most, which is enough for steps smaller than the tile. A shift by a
// whole tile leaves the painted grid where it was, so the wrap does not show: with a size of 400,
// -400 becomes 0.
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

    // A file that exists but fails to decode does not end the search.
    for (const auto& candidate : candidates)
        if (auto image = decodeIfPresent (candidate); image.isValid())
            return image;
    return juce::ImageCache::getFromMemory (BinaryData::backdrop_png, BinaryData::backdrop_pngSize);
}

// The paths are not checked for existence here; that is left to the caller.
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
    // The division rounds down, so 5 pixels become 2, and the minimum keeps a picture 1 pixel wide
    // from shrinking to nothing.
    auto half = image.rescaled (juce::jmax (1, image.getWidth() / 2), juce::jmax (1, image.getHeight() / 2),
                                juce::Graphics::highResamplingQuality);
    // The resampler leaves the last column a little short of opaque; an opaque picture's tile is opaque.
    return isFullyOpaque (image) ? half.convertedToFormat (juce::Image::RGB) : half;
}

namespace
{
void fillWithTileImageUnderGradient (juce::Graphics& g, const juce::Image& tile, int offsetX, int offsetY, juce::Rectangle<int> area,
                                     const juce::ColourGradient& gradient)
{
    const auto clip = g.getClipBounds().getIntersection (area);
    if (clip.isEmpty() || ! tile.isValid())
        return;
    // The strip path below reads three bytes per pixel and has no alpha to blend, so it takes RGB
    // tiles only.
    if (tile.getFormat() != juce::Image::RGB)
    {
        // A tile with alpha lets what lies below show through: the two layers are drawn as they stand.
        fillWithTileImage (g, tile, offsetX, offsetY, area);
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (area);
        g.setGradientFill (gradient);
        g.fillRect (area);
        return;
    }

    // The gradient's colour on each row as the renderer fills it, over a cleared column.
    juce::Image column (juce::Image::ARGB, 1, clip.getHeight(), true);
    {
        juce::Graphics columnGraphics (column);
        // Puts the clip's corner on the column's first pixel, so the gradient keeps its own
        // coordinates. One column stands for the whole width, which holds only while the gradient
        // does not vary from left to right.
        columnGraphics.setOrigin (-clip.getPosition());
        columnGraphics.setGradientFill (gradient);
        columnGraphics.fillRect (clip.getX(), clip.getY(), 1, clip.getHeight());
    }

    constexpr int stripRows = 16;
    const int width = clip.getWidth();
    juce::Image strip (juce::Image::RGB, width, juce::jmin (stripRows, clip.getHeight()), false);
    const juce::Image::BitmapData colours (column, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData source (tile, juce::Image::BitmapData::readOnly);
    const int tileWidth = tile.getWidth();
    const int firstColumn = juce::negativeAwareModulo (clip.getX() - offsetX, tileWidth);

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (area);
    for (int stripTop = clip.getY(); stripTop < clip.getBottom(); stripTop += stripRows)
    {
        const int rows = juce::jmin (stripRows, clip.getBottom() - stripTop);
        {
            // This block ends the write access before the strip is drawn.
            const juce::Image::BitmapData out (strip, juce::Image::BitmapData::writeOnly);
            for (int r = 0; r < rows; ++r)
            {
                const int y = stripTop + r;
                // The gradient blended over an opaque pixel: its colour plus the pixel times what it lets through.
                const auto over = reinterpret_cast<const juce::PixelARGB*> (colours.getLinePointer (y - clip.getY()))->getNativeARGB();
                // The colour is premultiplied, so it is added as it stands. Alpha 0 gives 256,
                // which leaves the pixel unchanged; alpha 128 turns a pixel of 200 into 100 before
                // the addition. As no premultiplied channel exceeds its alpha, the sum stays
                // within 255.
                const auto through = 256u - (over >> 24);
                const juce::uint8 add[3] = { (juce::uint8) over, (juce::uint8) (over >> 8), (juce::uint8) (over >> 16) };
                const auto* row = source.getLinePointer (juce::negativeAwareModulo (y - offsetY, tile.getHeight()));
                auto* pixel = out.getLinePointer (r);
                int tx = firstColumn;
                for (int x = 0; x < width;)
                {
                    // Copies up to the tile's right edge, then restarts at its column 0. A tile
                    // 100 wide entered at column 70 fills 250 pixels in runs of 30, 100, 100 and
                    // 20.
                    const int run = juce::jmin (width - x, tileWidth - tx);
                    const auto* from = row + tx * source.pixelStride;
                    for (int i = 0; i < run; ++i, pixel += 3, from += 3)
                    {
                        pixel[0] = (juce::uint8) (add[0] + ((from[0] * through) >> 8));
                        pixel[1] = (juce::uint8) (add[1] + ((from[1] * through) >> 8));
                        pixel[2] = (juce::uint8) (add[2] + ((from[2] * through) >> 8));
                    }
                    x += run;
                    tx = 0;
                }
            }
        }
        // The last strip may be shorter, and rows beyond its count still hold the strip before, so
        // only the fresh ones are drawn.
        g.drawImage (strip, clip.getX(), stripTop, width, rows, 0, 0, width, rows);
    }
}

} // namespace

// The scaled copy starts as the tile itself, in step with the initial scales of 1.
BackdropTile::BackdropTile (const juce::Image& backdrop)
    : backdrop_ (backdrop), tile_ (backdrop.isValid() ? halfSizeTile (backdrop) : juce::Image()), scaled_ (tile_)
{
}

// Only the latest scale is kept, and the returned reference shows another picture once a different
// scale is asked for. A call at 1x leaves the kept copy alone.
const juce::Image& BackdropTile::onGrid (const PixelGrid& grid)
{
    if (! tile_.isValid() || (grid.scaleX == 1.0f && grid.scaleY == 1.0f))
        return tile_;
    if (grid.scaleX != scaledX_ || grid.scaleY != scaledY_)
    {
        // For a 200 by 100 backdrop the tile is 100 by 50, and a scale of 1.5 makes a copy of 150
        // by 75.
        scaledX_ = grid.scaleX;
        scaledY_ = grid.scaleY;
        // From the backdrop itself, at the tile's size on the screen's pixels.
        scaled_ = backdrop_.rescaled (juce::jmax (1, juce::roundToInt ((float) tile_.getWidth() * scaledX_)),
                                      juce::jmax (1, juce::roundToInt ((float) tile_.getHeight() * scaledY_)),
                                      juce::Graphics::highResamplingQuality);
        // The format decides how the gradient fill works, so the copy must keep the tile's.
        if (tile_.getFormat() == juce::Image::RGB)
            scaled_ = scaled_.convertedToFormat (juce::Image::RGB);
    }
    return scaled_;
}

void fillWithTile (juce::Graphics& g, BackdropTile& tile, int offsetX, int offsetY, juce::Rectangle<int> area)
{
    const auto grid = PixelGrid::of (g);
    if (grid.isIdentity())
    {
        fillWithTileImage (g, tile.getImage(), offsetX, offsetY, area);
        return;
    }
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (area); // the area's own edges, as a fill of it has them
    const auto& image = tile.onGrid (grid);
    // Must come after the clip is reduced, because area is in logical units; what follows is
    // passed in pixels.
    const PixelSpace pixels (g, grid);
    const auto anchor = grid.pixelOf ({ offsetX, offsetY });
    fillWithTileImage (g, image, anchor.x, anchor.y, grid.pixelsCovering (area));
}

void fillWithTileUnderGradient (juce::Graphics& g, BackdropTile& tile, int offsetX, int offsetY, juce::Rectangle<int> area,
                                const juce::ColourGradient& gradient)
{
    const auto grid = PixelGrid::of (g);
    if (grid.isIdentity())
    {
        fillWithTileImageUnderGradient (g, tile.getImage(), offsetX, offsetY, area, gradient);
        return;
    }
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (area);
    const auto& image = tile.onGrid (grid);
    // Only the end points move to pixels; the colours and their stops stay the same.
    auto onPixels = gradient;
    onPixels.point1 = gradient.point1.transformedBy (grid.logicalToPixels());
    onPixels.point2 = gradient.point2.transformedBy (grid.logicalToPixels());
    const PixelSpace pixels (g, grid);
    const auto anchor = grid.pixelOf ({ offsetX, offsetY });
    fillWithTileImageUnderGradient (g, image, anchor.x, anchor.y, grid.pixelsCovering (area), onPixels);
}

void driftBackdrop (const BackdropTile& tile, float& offsetX, float& offsetY)
{
    if (! tile.isValid())
        return;
    offsetX -= 0.5f;
    offsetY += 0.3f;
    // Wraps at the logical size, so the drift is the same at every screen scale.
    wrap (offsetX, tile.getWidth());
    wrap (offsetY, tile.getHeight());
}

} // namespace tx5
