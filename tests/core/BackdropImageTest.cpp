#include "core/BackdropImage.h"

#include "core/ResourcesRoot.h"
#include "core/platform/UserFolders.h"
#include "support/ScaledPictures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
void writePng (const juce::File& file, int width, int height)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (image, out));
}

/** An opaque backdrop of 14 x 10 whose every pixel differs from its neighbours. */
juce::Image detailedBackdrop()
{
    juce::Image backdrop (juce::Image::RGB, 14, 10, false);
    for (int y = 0; y < backdrop.getHeight(); ++y)
        for (int x = 0; x < backdrop.getWidth(); ++x)
            backdrop.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 18 + (y % 2) * 90), (juce::uint8) (y * 25 + (x % 2) * 70),
                                                     (juce::uint8) (x * 7 + y * 11)));
    return backdrop;
}

/** A tiled fill at an anchor over an area, through a clip. */
struct TileCase
{
    int offsetX, offsetY;
    juce::Rectangle<int> area, clip;
};

/** The wave editor's and preview page's veil over the tile. */
const juce::ColourGradient gradient = juce::ColourGradient::vertical (juce::Colours::black.withAlpha (0.2f), 0.0f,
                                                                      juce::Colour (0xff161B22).withAlpha (0.5f), 40.0f);

struct RootOverride
{
    explicit RootOverride (const juce::File& folder) { setResourcesRootOverride (folder); }
    ~RootOverride() { setResourcesRootOverride ({}); }
};
} // namespace

TEST (BackdropImage, TheFirstFileThatDecodesWinsInSearchOrder)
{
    const auto root = test::makeTempFolder ("backdrop");
    const RootOverride useRoot (root);

    root.getChildFile ("backdrop.png").replaceWithText ("not a picture");
    writePng (root.getChildFile ("Tobrix5/backdrop.png"), 6, 4);
    EXPECT_EQ (loadBackdropImage().getBounds(), juce::Rectangle<int> (0, 0, 6, 4)); // the junk file is passed over

    writePng (root.getChildFile ("backdrop.png"), 2, 8);
    EXPECT_EQ (loadBackdropImage().getBounds(), juce::Rectangle<int> (0, 0, 2, 8));
}

TEST (BackdropImage, BackgroundsAreSoughtInTheRootBesideTheProgramThenInTheUserFolder)
{
    const auto root = test::makeTempFolder ("backgrounds");
    const RootOverride useRoot (root);

    const auto candidates = backgroundImageCandidates ("TILESET.png");
    ASSERT_EQ (candidates.size(), 12);
    EXPECT_EQ (candidates.getFirst(), root.getChildFile ("BACKGROUNDS/TILESET.png"));
    const auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    EXPECT_EQ (candidates[1], program.getChildFile ("BACKGROUNDS/TILESET.png"));
    EXPECT_EQ (candidates[2], program.getParentDirectory().getChildFile ("BACKGROUNDS/TILESET.png"));
    EXPECT_EQ (candidates.getLast(), getUserDataFolder().getChildFile ("BACKGROUNDS/TILESET.png"));
}

TEST (BackdropImage, TileIsHalfSizeAndItsOffsetDriftsAndWraps)
{
    EXPECT_EQ (halfSizeTile (juce::Image (juce::Image::RGB, 9, 5, true)).getBounds(), juce::Rectangle<int> (0, 0, 4, 2));
    EXPECT_EQ (halfSizeTile (juce::Image (juce::Image::RGB, 1, 1, true)).getBounds(), juce::Rectangle<int> (0, 0, 1, 1));

    const BackdropTile tile (juce::Image (juce::Image::RGB, 4, 2, true)); // a tile of 2 x 1
    struct Step
    {
        float x, y, expectedX, expectedY;
    };
    for (const auto& step : { Step { 0.0f, 0.0f, -0.5f, 0.3f },   // one plain step
                              Step { -1.5f, 0.8f, 0.0f, 0.1f },   // -2 wraps to 0, 1.1 wraps to 0.1
                              Step { 2.5f, -1.4f, 0.0f, -0.1f } }) // 2 and -1.1 wrap back into range
    {
        auto x = step.x;
        auto y = step.y;
        driftBackdrop (tile, x, y);
        EXPECT_NEAR (x, step.expectedX, 1e-5f) << step.x;
        EXPECT_NEAR (y, step.expectedY, 1e-5f) << step.y;
    }

    float x = 3.0f, y = 3.0f;
    driftBackdrop ({}, x, y);
    EXPECT_EQ (x, 3.0f); // no tile, no drift
    EXPECT_EQ (y, 3.0f);
}


TEST (BackdropImage, OpaqueTileBecomesRgbAndTranslucentStaysArgb)
{
    juce::Image opaque (juce::Image::ARGB, 8, 6, true);
    opaque.clear (opaque.getBounds(), juce::Colour (0xFF336699));
    EXPECT_EQ (halfSizeTile (opaque).getFormat(), juce::Image::RGB);

    juce::Image translucent (juce::Image::ARGB, 8, 6, true);
    translucent.clear (translucent.getBounds(), juce::Colour (0x80336699));
    EXPECT_EQ (halfSizeTile (translucent).getFormat(), juce::Image::ARGB);
}

TEST (BackdropImage, TileCopiesMatchATiledFillAtEachAnchor)
{
    // A tile whose every pixel differs, so a shifted copy shows.
    auto tile = BackdropTile (detailedBackdrop());

    const TileCase cases[] { { 0, 0, { 0, 0, 30, 20 }, { 0, 0, 30, 20 } },
                         { -3, 2, { 0, 0, 30, 20 }, { 0, 0, 30, 20 } },   // drifted left and down
                         { -6, -4, { 4, 3, 17, 11 }, { 0, 0, 30, 20 } },  // a part of the page
                         { 5, -1, { 0, 0, 30, 20 }, { 9, 6, 8, 9 } } };   // a repaint of one region
    for (const auto& c : cases)
    {
        juce::Image expected (juce::Image::RGB, 30, 20, true), drawn (juce::Image::RGB, 30, 20, true);
        {
            juce::Graphics g (expected);
            g.reduceClipRegion (c.clip);
            g.setTiledImageFill (tile.getImage(), c.offsetX, c.offsetY, 1.0f);
            g.fillRect (c.area);
        }
        {
            juce::Graphics g (drawn);
            g.reduceClipRegion (c.clip);
            fillWithTile (g, tile, c.offsetX, c.offsetY, c.area);
        }
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x)
                ASSERT_EQ (drawn.getPixelAt (x, y), expected.getPixelAt (x, y)) << c.offsetX << "," << c.offsetY << " at " << x << "," << y;
    }
}


TEST (BackdropImage, TileUnderAGradientMatchesTheTwoFillsDrawnInTurn)
{
    // A tile whose every pixel differs, so a shifted copy shows.
    auto tile = BackdropTile (detailedBackdrop());

    // Pages taller than one strip of rows, drawn whole, in part and through a clip.
    const TileCase cases[] { { 0, 0, { 0, 0, 30, 40 }, { 0, 0, 30, 40 } },
                         { -3, 2, { 0, 0, 30, 40 }, { 0, 0, 30, 40 } },
                         { -6, -4, { 4, 3, 17, 31 }, { 0, 0, 30, 40 } },
                         { 5, -1, { 0, 0, 30, 40 }, { 9, 6, 8, 29 } } };
    for (const auto& c : cases)
    {
        juce::Image expected (juce::Image::ARGB, 30, 40, true), drawn (juce::Image::ARGB, 30, 40, true);
        {
            juce::Graphics g (expected);
            g.reduceClipRegion (c.clip);
            g.setTiledImageFill (tile.getImage(), c.offsetX, c.offsetY, 1.0f);
            g.fillRect (c.area);
            g.reduceClipRegion (c.area);
            g.setGradientFill (gradient);
            g.fillRect (c.area);
        }
        {
            juce::Graphics g (drawn);
            g.reduceClipRegion (c.clip);
            fillWithTileUnderGradient (g, tile, c.offsetX, c.offsetY, c.area, gradient);
        }
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 30; ++x)
                ASSERT_EQ (drawn.getPixelAt (x, y), expected.getPixelAt (x, y)) << c.offsetX << "," << c.offsetY << " at " << x << "," << y;
    }
}

class BackdropTileAtScale : public ::testing::TestWithParam<float>
{
};

TEST_P (BackdropTileAtScale, IsTheBackdropAtHalfSizeOnTheScreensPixelsTiledAndUnderItsGradient)
{
    const auto scale = GetParam();
    const auto backdrop = detailedBackdrop();
    BackdropTile tile (backdrop);
    EXPECT_EQ (tile.getWidth(), 7); // the drift wraps at the logical size, whatever the scale
    // JUCE's own tiled fill of the backdrop scaled to the tile's size on the screen, drawn back at 1 / scale.
    // (An opaque backdrop's tile is opaque: the resampler's last column, a step short, counts as opaque.)
    const auto tileOnScreen = backdrop.rescaled (juce::roundToInt (7 * scale), juce::roundToInt (5 * scale), juce::Graphics::highResamplingQuality)
                                  .convertedToFormat (juce::Image::RGB);

    // Even offsets, so every scale's tiles start on whole pixels.
    const TileCase cases[] { { 0, 0, { 0, 0, 30, 40 }, { 0, 0, 30, 40 } },
                         { -4, 2, { 0, 0, 30, 40 }, { 0, 0, 30, 40 } },
                         { -6, -4, { 4, 2, 16, 30 }, { 0, 0, 30, 40 } },
                         { 6, -2, { 0, 0, 30, 40 }, { 10, 6, 8, 28 } } };
    for (const auto& c : cases)
    {
        for (const bool underGradient : { false, true })
        {
            const auto expected = test::drawnAtScale (scale, 30, 40, [&] (juce::Graphics& g)
            {
                g.reduceClipRegion (c.clip);
                g.setFillType (juce::FillType (tileOnScreen, juce::AffineTransform::scale (1.0f / scale).translated ((float) c.offsetX,
                                                                                                                  (float) c.offsetY)));
                g.fillRect (c.area);
                if (underGradient)
                {
                    g.setGradientFill (gradient);
                    g.fillRect (c.area);
                }
            });
            const auto drawn = test::drawnAtScale (scale, 30, 40, [&] (juce::Graphics& g)
            {
                g.reduceClipRegion (c.clip);
                if (underGradient)
                    fillWithTileUnderGradient (g, tile, c.offsetX, c.offsetY, c.area, gradient);
                else
                    fillWithTile (g, tile, c.offsetX, c.offsetY, c.area);
            });
            // A channel may round a step or two apart (the gradient's rows are rounded once in the one pass, twice
            // in the two fills; JUCE's fill resamples by a hair where 1 / scale times scale misses 1); a tile off
            // by a pixel, or the 1x tile scaled up, is off by tens.
            EXPECT_LE (test::pictureDifference (drawn, expected).first, 2) << scale << " at " << c.offsetX << "," << c.offsetY;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Scales, BackdropTileAtScale, ::testing::ValuesIn (test::lookScales));

} // namespace tx5
