#include "pages/shell/HomeBackdrop.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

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

// Four pixels at a time, one 16-bit lane per channel: the same sums as the packed forms above. The
// vectors pass between functions by reference only, so no calling convention for them is needed.
using Lanes = juce::uint16 __attribute__ ((vector_size (32)));
using Bytes = juce::uint8 __attribute__ ((vector_size (16)));
using Words = juce::uint32 __attribute__ ((vector_size (16)));
constexpr int lanePixels = 4;

// The pixel loops are built twice, for AVX2 (a 16-lane vector in one register) and for any x86-64 CPU;
// the loader picks one for the CPU it runs on. Not in sanitizer builds: the loader runs the instrumented
// chooser before the sanitizer's runtime exists.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TX5_SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TX5_SANITIZED_BUILD 1
#endif

#if defined(__x86_64__) && defined(__ELF__) && ! defined(TX5_SANITIZED_BUILD)
#define TX5_PIXEL_LOOP __attribute__ ((target_clones ("avx2", "default")))
#else
#define TX5_PIXEL_LOOP
#endif

inline void load (Lanes& lanes, const juce::uint32* pixels)
{
    Bytes bytes;
    std::memcpy (&bytes, pixels, sizeof (bytes));
    lanes = __builtin_convertvector (bytes, Lanes);
}

inline void store (juce::uint32* pixels, const Lanes& lanes)
{
    const auto bytes = __builtin_convertvector (lanes, Bytes);
    std::memcpy (pixels, &bytes, sizeof (bytes));
}

inline void splatPixel (Lanes& lanes, juce::uint32 pixel)
{
    for (int i = 0; i < 16; ++i)
        lanes[i] = (juce::uint16) ((pixel >> (8 * (i % 4))) & 255);
}

/** Each pixel's alpha in all four of its lanes. */
inline void spreadAlpha (Lanes& alpha, const Lanes& x)
{
    alpha = __builtin_shufflevector (x, x, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
}

/** Each frame pixel of a row: the two scaled rows mixed by weight, over the fill, under the veil. */
TX5_PIXEL_LOOP void mixRowOverFill (const juce::uint32* upper, const juce::uint32* lower, juce::uint32 weight, juce::uint32 veilKeep,
                                    juce::uint32* out, int count)
{
    int i = 0;
    const Lanes keep = Lanes {} + (juce::uint16) (256 - weight);
    const Lanes wy = Lanes {} + (juce::uint16) weight;
    const Lanes veil = Lanes {} + (juce::uint16) veilKeep;
    Lanes fill;
    splatPixel (fill, HomeBackdrop::fillColour);
    for (; i + lanePixels <= count; i += lanePixels)
    {
        Lanes a, b, alpha;
        load (a, upper + i);
        load (b, lower + i);
        const Lanes mixed = (a * keep + b * wy + 128) >> 8;
        spreadAlpha (alpha, mixed);
        store (out + i, ((mixed + ((fill * (256 - alpha)) >> 8)) * veil) >> 8);
    }
    for (; i < count; ++i)
        out[i] = scaleChannels (over (mixChannels (upper[i], lower[i], weight), HomeBackdrop::fillColour), veilKeep);
}

/** One source row scaled along x: each pixel mixes the source pixel at its column and the next one by the
    column's weight (four lanes each, as 16-bit values). */
TX5_PIXEL_LOOP void scaleRow (const juce::uint32* source, const int* columns, const juce::uint16* weights, juce::uint32* out, int count,
                              bool pairs)
{
    if (! pairs) // a one-pixel-wide source: every pixel is its only one
    {
        std::fill (out, out + count, source[0]);
        return;
    }
    int i = 0;
    for (; i + lanePixels <= count; i += lanePixels)
    {
        const int* c = columns + i;
        const Words left { source[c[0]], source[c[1]], source[c[2]], source[c[3]] };
        const Words right { source[c[0] + 1], source[c[1] + 1], source[c[2] + 1], source[c[3] + 1] };
        Lanes weight;
        std::memcpy (&weight, weights + 4 * i, sizeof (weight));
        const Lanes mixed = (__builtin_convertvector ((Bytes) left, Lanes) * (256 - weight)
                             + __builtin_convertvector ((Bytes) right, Lanes) * weight + 128) >> 8;
        store (out + i, mixed);
    }
    for (; i < count; ++i)
    {
        const int c = columns[i];
        const auto wx = (juce::uint32) weights[4 * i];
        out[i] = wx == 0 ? source[c] : mixChannels (source[c], source[c + 1], wx);
    }
}

/** A row of premultiplied layer pixels over the frame's row, as the renderer blends an image. */
TX5_PIXEL_LOOP void layerOver (const juce::uint32* layer, juce::uint32* out, int count)
{
    int i = 0;
    for (; i + lanePixels <= count; i += lanePixels)
    {
        Lanes top, below, alpha;
        load (top, layer + i);
        load (below, out + i);
        spreadAlpha (alpha, top);
        store (out + i, top + ((below * (256 - alpha)) >> 8));
    }
    for (; i < count; ++i)
        out[i] = over (layer[i], out[i]);
}

/** Packed ARGB pixels written as the 3-byte pixels of an RGB image (blue, green, red). Four pixels become
    twelve bytes of a 16-byte store whose last four bytes the next store (or the scalar tail) overwrites, so
    the vector loop stops two pixels short of the row's end. */
TX5_PIXEL_LOOP void packRgb (const juce::uint32* line, juce::uint8* out, int count)
{
    int i = 0;
    for (; i + 6 <= count; i += 4, out += 12)
    {
        Bytes argb;
        std::memcpy (&argb, line + i, sizeof (argb));
        const Bytes rgb = __builtin_shufflevector (argb, argb, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15, 15, 15, 15);
        std::memcpy (out, &rgb, sizeof (rgb));
    }
    for (; i < count; ++i, out += 3)
    {
        out[0] = (juce::uint8) line[i];
        out[1] = (juce::uint8) (line[i] >> 8);
        out[2] = (juce::uint8) (line[i] >> 16);
    }
}
} // namespace

void HomeBackdrop::setLayers (std::vector<Layer> layers)
{
    for (auto& layer : layers)
        if (layer.image.isValid())
            layer.image = layer.image.convertedToFormat (juce::Image::ARGB);
    layers_ = std::move (layers);
}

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
    size_ = { juce::jmax (0, width), juce::jmax (0, height) };
    dropZone_ = dropZone;
    placed_ = false;
    placeOnGrid (grid_);
}

void HomeBackdrop::placeOnGrid (const PixelGrid& grid)
{
    if (placed_ && grid == grid_)
        return;
    grid_ = grid;
    placed_ = true;
    strip_ = {};
    dotPixels_.clear();
    pixels_ = grid.pixelsCovering ({ size_.x, size_.y });
    const int width = pixels_.getRight();
    if (size_.x <= 0 || size_.y <= 0 || pixels_.isEmpty())
        return;
    strip_ = juce::Image (juce::Image::RGB, width, stripRows, false);
    line_.malloc ((size_t) width);
    columnIndex_.malloc ((size_t) width);
    columnWeight_.malloc ((size_t) (4 * width));

    const auto dotArea = dropZone_.expanded (12).getIntersection ({ size_.x, size_.y });
    const auto zone = grid.pixelsCovering (dotArea).getIntersection (pixels_);
    if (! zone.isEmpty())
    {
        juce::Image dots (juce::Image::ARGB, zone.getWidth(), zone.getHeight(), true);
        {
            juce::Graphics g (dots);
            g.addTransform (grid.logicalToPixels().translated (-zone.getPosition().toFloat()));
            g.reduceClipRegion (dotArea);
            drawDots (g, dropZone_.expanded (12));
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

juce::Image HomeBackdrop::render (double t)
{
    juce::Image frame (juce::Image::RGB, juce::jmax (1, size_.x), juce::jmax (1, size_.y), false);
    juce::Graphics g (frame);
    draw (g, t, frame.getBounds());
    return frame;
}

void HomeBackdrop::draw (juce::Graphics& g, double t, juce::Rectangle<int> area)
{
    const auto grid = PixelGrid::of (g);
    placeOnGrid (grid);
    const int w = size_.x;
    const int h = size_.y;
    area = area.getIntersection ({ w, h });
    if (area.isEmpty() || ! strip_.isValid())
        return;
    // From here on in the context's own pixels.
    const PixelSpace onPixels (g, grid);
    area = grid.pixelsCovering (area).getIntersection (pixels_);

    const int size = pictureSize (w, h, t);
    const juce::Rectangle<int> target (w / 2 - size / 2 + 7, h / 2 - size / 2 - 58, size, size);
    const auto placed = picture_.isValid() ? juce::RectanglePlacement (juce::RectanglePlacement::centred)
                                                 .getTransformToFit (picture_.getBounds().toFloat(), target.toFloat())
                                                 .followedBy (grid.logicalToPixels())
                                           : juce::AffineTransform();
    const auto scaleX = placed.mat00;
    const auto scaleY = placed.mat11;
    const auto drawn = picture_.isValid() && scaleX > 0.0f && scaleY > 0.0f
                           ? picture_.getBounds().toFloat().transformedBy (placed).getSmallestIntegerContainer().getIntersection (area)
                           : juce::Rectangle<int>();

    // The picture is scaled along x one source row at a time, as the rows come; each frame row mixes two.
    const int lastY = picture_.getHeight() - 1;
    std::unique_ptr<juce::Image::BitmapData> source;
    if (! drawn.isEmpty())
    {
        source = std::make_unique<juce::Image::BitmapData> (picture_, juce::Image::BitmapData::readOnly);
        const int lastX = picture_.getWidth() - 1;
        for (int x = drawn.getX(); x < drawn.getRight(); ++x)
        {
            int index = 0, weight = 0;
            sampleAt (sourcePosition (x, placed.mat02, scaleX), lastX, index, weight);
            // A held edge mixes its pixel with itself (weight 0), never reading past the row.
            const int i = x - drawn.getX();
            columnIndex_[i] = index < lastX ? index : juce::jmax (0, lastX - 1);
            const auto w = (juce::uint16) (index < lastX ? weight : (lastX > 0 ? 256 : 0));
            std::fill (columnWeight_.get() + 4 * i, columnWeight_.get() + 4 * i + 4, w);
        }
        scaledRows_.malloc ((size_t) (2 * drawn.getWidth()));
    }
    int scaledIndex[2] = { -1, -1 };
    const auto scaledRow = [&] (int sourceRow) -> const juce::uint32*
    {
        const int width = drawn.getWidth();
        for (int slot = 0; slot < 2; ++slot)
            if (scaledIndex[slot] == sourceRow)
                return scaledRows_.get() + slot * width;
        // Rows come in increasing order: the lower-numbered one is no longer needed.
        const int slot = scaledIndex[0] < scaledIndex[1] ? 0 : 1;
        scaledIndex[slot] = sourceRow;
        auto* scaled = scaledRows_.get() + slot * width;
        scaleRow (reinterpret_cast<const juce::uint32*> (source->getLinePointer (sourceRow)), columnIndex_.get(), columnWeight_.get(), scaled,
                  width, picture_.getWidth() > 1);
        return scaled;
    };

    struct LayerRows
    {
        std::unique_ptr<juce::Image::BitmapData> pixels;
        juce::Point<int> origin;
        juce::Rectangle<int> area;
    };
    std::vector<LayerRows> layerRows;
    for (const auto& layer : layers_)
    {
        const auto covered = layer.image.getBounds().withPosition (layer.position).getIntersection (area);
        if (layer.image.isValid() && ! covered.isEmpty())
            layerRows.push_back ({ std::make_unique<juce::Image::BitmapData> (layer.image, juce::Image::BitmapData::readOnly), layer.position,
                                   covered });
    }

    const auto veilKeep = 256u - (juce::uint32) veilAlpha (t);
    const auto veiledFill = scaleChannels (fillColour, veilKeep);
    auto dot = std::lower_bound (dotPixels_.cbegin(), dotPixels_.cend(), area.getY(),
                                 [] (const DotPixel& pixel, int row) { return pixel.y < row; });
    const int left = area.getX();
    const int right = area.getRight();
    auto* line = line_.get();

    for (int stripTop = area.getY(); stripTop < area.getBottom(); stripTop += stripRows)
    {
        const int rows = juce::jmin (stripRows, area.getBottom() - stripTop);
        {
            const juce::Image::BitmapData out (strip_, juce::Image::BitmapData::writeOnly);
            for (int r = 0; r < rows; ++r)
            {
                const int y = stripTop + r;
                const bool pictureRow = y >= drawn.getY() && y < drawn.getBottom();
                const juce::uint32* upper = nullptr;
                const juce::uint32* lower = nullptr;
                int rowWeight = 0;
                if (pictureRow)
                {
                    int rowIndex = 0;
                    sampleAt (sourcePosition (y, placed.mat12, scaleY), lastY, rowIndex, rowWeight);
                    upper = scaledRow (rowIndex);
                    lower = scaledRow (juce::jmin (lastY, rowIndex + 1));
                    std::fill (line + left, line + drawn.getX(), veiledFill);
                    mixRowOverFill (upper, lower, (juce::uint32) rowWeight, veilKeep, line + drawn.getX(), drawn.getWidth());
                    std::fill (line + drawn.getRight(), line + right, veiledFill);
                }
                else
                {
                    std::fill (line + left, line + right, veiledFill);
                }

                // The dots lie over the unveiled pixel: those few are composed again one by one.
                for (; dot != dotPixels_.cend() && dot->y == y; ++dot)
                {
                    const auto x = dot->x;
                    if (x < left || x >= right)
                        continue;
                    const auto below = pictureRow && x >= drawn.getX() && x < drawn.getRight()
                                           ? over (mixChannels (upper[x - drawn.getX()], lower[x - drawn.getX()], (juce::uint32) rowWeight),
                                                   fillColour)
                                           : fillColour;
                    line[x] = scaleChannels (over (dot->colour, below), veilKeep);
                }

                for (const auto& layer : layerRows)
                    if (y >= layer.area.getY() && y < layer.area.getBottom())
                        layerOver (reinterpret_cast<const juce::uint32*> (
                                       layer.pixels->getPixelPointer (layer.area.getX() - layer.origin.x, y - layer.origin.y)),
                                   line + layer.area.getX(), layer.area.getWidth());

                jassert (out.pixelStride == 3);
                packRgb (line + left, out.getPixelPointer (left, r), right - left);
            }
        }
        g.drawImage (strip_, left, stripTop, right - left, rows, left, 0, right - left, rows);
    }
}

} // namespace tx5
