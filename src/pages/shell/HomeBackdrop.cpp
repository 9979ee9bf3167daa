#include "pages/shell/HomeBackdrop.h"

#include <algorithm>
#include <cstring>

namespace tx5
{

namespace
{
const juce::Colour dotColour = juce::Colour (0xFF00FFFF).withAlpha (0.22f);

/** Where a frame pixel samples the picture along one axis, in 1/256 of a source pixel (pixel centres). */
int sourcePosition (int frameIndex, float offset, float scale)
{
    return juce::roundToInt (((float) frameIndex + 0.5f - offset) / scale * 256.0f) - 128;
}

/** One sample's first index and weight of the next one, edges held. */
void sampleAt (int position, int last, int& index, int& weight)
{
    index = position >> 8;
    weight = position & 255;
    if (index < 0)
    {
        index = 0;
        weight = 0;
    }
    else if (index >= last)
    {
        index = last;
        weight = 0;
    }
}

constexpr juce::uint32 lanes = 0x00FF00FF;

// Packed ARGB, two 8-bit channels per 16-bit lane: a to b by weight/256, rounded.
inline juce::uint32 mixChannels (juce::uint32 a, juce::uint32 b, juce::uint32 weight)
{
    const auto keep = 256 - weight;
    const auto rb = (((a & lanes) * keep + (b & lanes) * weight + 0x00800080) >> 8) & lanes;
    const auto ag = ((((a >> 8) & lanes) * keep + ((b >> 8) & lanes) * weight + 0x00800080) >> 8) & lanes;
    return rb | (ag << 8);
}

// Each channel times keep/256, truncated (the renderer's blend).
inline juce::uint32 scaleChannels (juce::uint32 c, juce::uint32 keep)
{
    return (((c & lanes) * keep >> 8) & lanes) | (((((c >> 8) & lanes) * keep) >> 8 & lanes) << 8);
}

// A premultiplied pixel over another.
inline juce::uint32 over (juce::uint32 top, juce::uint32 below)
{
    return top + scaleChannels (below, 256 - (top >> 24));
}

// Two pixels at a time, one 16-bit lane per channel (SSE2 width): the same sums as the packed forms above.
using Lanes = juce::uint16 __attribute__ ((vector_size (16)));
using Bytes = juce::uint8 __attribute__ ((vector_size (8)));
constexpr int lanePixels = 2;

inline Lanes load (const juce::uint32* pixels)
{
    Bytes bytes;
    std::memcpy (&bytes, pixels, sizeof (bytes));
    return __builtin_convertvector (bytes, Lanes);
}

inline void store (juce::uint32* pixels, Lanes lanes)
{
    const auto bytes = __builtin_convertvector (lanes, Bytes);
    std::memcpy (pixels, &bytes, sizeof (bytes));
}

inline Lanes splat (juce::uint32 value)
{
    return Lanes {} + (juce::uint16) value;
}

inline Lanes splatPixel (juce::uint32 pixel)
{
    const auto c = [pixel] (int shift) { return (juce::uint16) ((pixel >> shift) & 255); };
    return Lanes { c (0), c (8), c (16), c (24), c (0), c (8), c (16), c (24) };
}

/** Each pixel's alpha in all four of its lanes (element access: the same on every compiler). */
Lanes alphaOfEachPixel (Lanes x) noexcept
{
    return Lanes { x[3], x[3], x[3], x[3], x[7], x[7], x[7], x[7] };
}

/** Each frame pixel of a row: the two scaled rows mixed by weight, over the fill, under the veil. */
void mixRowOverFill (const juce::uint32* upper, const juce::uint32* lower, juce::uint32 weight, juce::uint32 veilKeep,
                     juce::uint32* out, int count)
{
    int i = 0;
    const auto keep = splat (256 - weight);
    const auto wy = splat (weight);
    const auto veil = splat (veilKeep);
    const auto fill = splatPixel (HomeBackdrop::fillColour);
    const auto half = splat (128);
    const auto full = splat (256);
    for (; i + lanePixels <= count; i += lanePixels)
    {
        const auto mixed = (load (upper + i) * keep + load (lower + i) * wy + half) >> 8;
        store (out + i, ((mixed + ((fill * (full - alphaOfEachPixel (mixed))) >> 8)) * veil) >> 8);
    }
    for (; i < count; ++i)
        out[i] = scaleChannels (over (mixChannels (upper[i], lower[i], weight), HomeBackdrop::fillColour), veilKeep);
}
} // namespace

void HomeBackdrop::setPicture (const juce::Image& picture)
{
    picture_ = picture.isValid() ? picture.convertedToFormat (juce::Image::ARGB) : juce::Image();
}

void HomeBackdrop::drawDots (juce::Graphics& g, juce::Rectangle<int> zone)
{
    g.setColour (dotColour);
    const int top = zone.getY();
    const int height = zone.getHeight();
    for (int x = zone.getX(); x < zone.getRight(); x += 26)
    {
        const auto diameter = (float) ((x / 26) % 3 + 2);
        g.fillEllipse ((float) x, (float) (top + (int) (0.25 * height) - 7 + (37 * x) % 14), diameter, diameter);
    }
    for (int x = zone.getX() + 17; x < zone.getRight(); x += 34)
    {
        const auto diameter = (float) ((x / 34) % 4 + 1);
        g.fillEllipse ((float) x, (float) (top + (int) (0.7 * height) - 11 + (53 * x) % 22), diameter, diameter);
    }
}

void HomeBackdrop::setLayout (int width, int height, juce::Rectangle<int> dropZone)
{
    if (width <= 0 || height <= 0)
    {
        frame_ = {};
        return;
    }
    frame_ = juce::Image (juce::Image::RGB, width, height, false);
    line_.malloc ((size_t) width);
    columnIndex_.malloc ((size_t) width);
    columnWeight_.malloc ((size_t) width);

    const auto zone = dropZone.expanded (12).getIntersection ({ width, height });
    dotPixels_.clear();
    if (! zone.isEmpty())
    {
        juce::Image dots (juce::Image::ARGB, zone.getWidth(), zone.getHeight(), true);
        {
            juce::Graphics g (dots);
            g.setOrigin (-zone.getPosition());
            drawDots (g, dropZone.expanded (12));
        }
        const juce::Image::BitmapData data (dots, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < data.height; ++y)
        {
            const auto* line = reinterpret_cast<const juce::uint32*> (data.getLinePointer (y));
            for (int x = 0; x < data.width; ++x)
                if (line[x] != 0)
                    dotPixels_.push_back ({ zone.getX() + x, zone.getY() + y, line[x] });
        }
    }
}

int HomeBackdrop::pictureSize (int width, int height, double t)
{
    const int extent = juce::jmin (height / 2, width - 40, 420);
    return juce::roundToInt ((363.0 + 64.0 * t) / 100.0 * extent);
}

juce::uint8 HomeBackdrop::veilAlpha (double t)
{
    return juce::Colours::black.withAlpha ((float) (0.4725 - 0.405 * t)).getAlpha();
}

const juce::Image& HomeBackdrop::render (double t)
{
    if (! frame_.isValid())
        return frame_;

    const int w = frame_.getWidth();
    const int h = frame_.getHeight();
    const int size = pictureSize (w, h, t);
    const juce::Rectangle<int> target (w / 2 - size / 2 + 7, h / 2 - size / 2 - 58, size, size);
    const auto placed = picture_.isValid() ? juce::RectanglePlacement (juce::RectanglePlacement::centred)
                                                 .getTransformToFit (picture_.getBounds().toFloat(), target.toFloat())
                                           : juce::AffineTransform();
    const auto scale = placed.mat00;
    const auto drawn = picture_.isValid() && scale > 0.0f
                           ? picture_.getBounds().toFloat().transformedBy (placed).getSmallestIntegerContainer().getIntersection ({ w, h })
                           : juce::Rectangle<int>();

    // The picture scaled along x first, one row per source row in use; each frame row then mixes two.
    const int lastY = picture_.getHeight() - 1;
    int firstRow = 0;
    if (! drawn.isEmpty())
    {
        const int lastX = picture_.getWidth() - 1;
        for (int x = drawn.getX(); x < drawn.getRight(); ++x)
            sampleAt (sourcePosition (x, placed.mat02, scale), lastX, columnIndex_[x], columnWeight_[x]);

        int index = 0, weight = 0;
        sampleAt (sourcePosition (drawn.getY(), placed.mat12, scale), lastY, index, weight);
        firstRow = index;
        sampleAt (sourcePosition (drawn.getBottom() - 1, placed.mat12, scale), lastY, index, weight);
        const int rows = juce::jmin (lastY, index + 1) - firstRow + 1;
        const int width = drawn.getWidth();
        row_.malloc ((size_t) (rows * width));

        const juce::Image::BitmapData src (picture_, juce::Image::BitmapData::readOnly);
        for (int r = 0; r < rows; ++r)
        {
            const auto* source = reinterpret_cast<const juce::uint32*> (src.getLinePointer (firstRow + r));
            auto* scaled = row_.get() + r * width;
            for (int x = drawn.getX(); x < drawn.getRight(); ++x)
            {
                const int c = columnIndex_[x];
                const auto wx = (juce::uint32) columnWeight_[x];
                scaled[x - drawn.getX()] = wx == 0 ? source[c] : mixChannels (source[c], source[c + 1], wx);
            }
        }
    }

    const auto veilKeep = 256u - (juce::uint32) veilAlpha (t);
    const auto veiledFill = scaleChannels (fillColour, veilKeep);
    auto dot = dotPixels_.cbegin();
    const juce::Image::BitmapData out (frame_, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
    {
        auto* line = line_.get();
        const bool pictureRow = y >= drawn.getY() && y < drawn.getBottom();
        const juce::uint32* upper = nullptr;
        const juce::uint32* lower = nullptr;
        int rowWeight = 0;
        if (pictureRow)
        {
            int rowIndex = 0;
            sampleAt (sourcePosition (y, placed.mat12, scale), lastY, rowIndex, rowWeight);
            const int width = drawn.getWidth();
            upper = row_.get() + (rowIndex - firstRow) * width;
            lower = row_.get() + (juce::jmin (lastY, rowIndex + 1) - firstRow) * width;
            std::fill (line, line + drawn.getX(), veiledFill);
            mixRowOverFill (upper, lower, (juce::uint32) rowWeight, veilKeep, line + drawn.getX(), width);
            std::fill (line + drawn.getRight(), line + w, veiledFill);
        }
        else
        {
            std::fill (line, line + w, veiledFill);
        }

        // The dots lie over the unveiled pixel: those few are composed again one by one.
        for (; dot != dotPixels_.cend() && dot->y == y; ++dot)
        {
            const auto x = dot->x;
            const auto below = pictureRow && x >= drawn.getX() && x < drawn.getRight()
                                   ? over (mixChannels (upper[x - drawn.getX()], lower[x - drawn.getX()], (juce::uint32) rowWeight), fillColour)
                                   : fillColour;
            line[x] = scaleChannels (over (dot->colour, below), veilKeep);
        }

        auto* pixel = out.getLinePointer (y);
        for (int x = 0; x < w; ++x, pixel += out.pixelStride)
        {
            const auto c = line[x];
            reinterpret_cast<juce::PixelRGB*> (pixel)->setARGB (255, (juce::uint8) (c >> 16), (juce::uint8) (c >> 8), (juce::uint8) c);
        }
    }
    return frame_;
}

} // namespace tx5
