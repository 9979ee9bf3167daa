/*
 * Checks that pictures the shell pages keep for a scaled screen look the same as drawing their
 * layers directly at that scale. Each test builds the expected picture itself, layer by layer in
 * the page's own order, through test::drawnAtScale(), then draws the real component twice. The
 * first drawing may have to make the kept pictures and the second can reuse them, so both paths
 * are compared. Sizes and corners are chosen so that edges fall between screen pixels, where
 * rounding errors would show. The whole suite runs once for each scale in test::lookScales.
 */
#include "pages/shell/GifAnimatedBackground.h"

#include "core/ServiceLocator.h"
#include "pages/shell/InitialPage.h"
#include "pages/shell/LoadingAnimation.h"
#include "pages/shell/ProcessingPage.h"

#include "core/BackdropImage.h"
#include "core/DetachedJobs.h"
#include "core/WebServiceAddress.h"
#include "core/platform/UserFolders.h"
#include "support/ScaledPictures.h"
#include "support/TestEnvironment.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

namespace tx5
{

namespace
{
/** Each kept picture of the shell pages on a screen at a scale, against JUCE drawing the same layers
    straight onto that screen. */
class ScaledLook : public ::testing::TestWithParam<float>
{
protected:
    void SetUp() override
    {
        getSettingsFile (".ini").deleteFile();
        setWebServiceBaseUrl ("http://127.0.0.1:9");
    }

    // Ends each message with the scale, so a failure tells which run it came from.
    juce::String at() const { return " at " + juce::String (GetParam()); }
};

/** A child painted as JUCE paints one that keeps no picture: at its place, clipped to its bounds. */
void paintStraight (juce::Graphics& g, juce::Component& child)
{
    // Undoes the clip and the moved origin, so that the next child again starts from the page's
    // own coordinates.
    juce::Graphics::ScopedSaveState state (g);
    if (g.reduceClipRegion (child.getBounds()))
    {
        g.setOrigin (child.getPosition());
        child.paintEntireComponent (g, true);
    }
}

juce::Image drawnPage (juce::Component& page, float scale)
{
    return test::drawnAtScale (scale, page.getWidth(), page.getHeight(), [&page] (juce::Graphics& g) { page.paintEntireComponent (g, true); });
}
} // namespace

TEST_P (ScaledLook, HomePageWithItsStillChildrenAndDots)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    const auto scale = GetParam();

    InitialPage page { ServiceLocator::getRegistry() };
    page.setSize (1100, 750);
    ASSERT_TRUE (page.hasBackgroundPicture());
    // At 1.5x the drop zone's left edge (x 247) falls between two pixels.
    const auto expected = test::drawnAtScale (scale, 1100, 750, [&page] (juce::Graphics& g)
    {
        // No timer step is run on the page, so its breathing is still at the start; any other
        // value would change both the picture size and the veil.
        const double t = 0.0; // a fresh page's breathing position
        {
            juce::Graphics::ScopedSaveState backdropState (g); // the veil's colour stays with the page's own paint
            g.fillAll (juce::Colour (HomeBackdrop::fillColour));
            const int size = HomeBackdrop::pictureSize (1100, 750, t);
            // Centred 7 px right of and 58 px above the page's centre (550, 375), that is at (557,
            // 317), whatever size the breathing gives.
            g.drawImage (page.getBackgroundPicture(), juce::Rectangle<int> (550 - size / 2 + 7, 375 - size / 2 - 58, size, size).toFloat(),
                         juce::RectanglePlacement::centred);
            {
                juce::Graphics::ScopedSaveState state (g);
                // The dots reach 12 px beyond the drop zone on each side. Clipping and drawing use
                // the same area, so no dot spills onto the rest of the backdrop.
                const auto zone = page.getDropZone().getBounds().expanded (12);
                g.reduceClipRegion (zone);
                HomeBackdrop::drawDots (g, zone);
            }
            // The veil darkens the backdrop and the dots but has to come before the children,
            // which stay at full brightness.
            g.setColour (juce::Colours::black.withAlpha (HomeBackdrop::veilAlpha (t)));
            g.fillAll();
        }
        // JUCE lists children from back to front, so painting in this order lets later ones cover
        // earlier ones, as on the page.
        for (auto* child : page.getChildren())
            if (child->isVisible())
                paintStraight (g, *child);
    });

    test::expectLooksAlike (drawnPage (page, scale), expected, "home" + at());
    // Same drawing again, now with whatever the first one kept.
    test::expectLooksAlike (drawnPage (page, scale), expected, "home, kept pictures" + at());
}

TEST_P (ScaledLook, ProcessingFrameOfTilesCutAtTheScreensScale)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    const auto scale = GetParam();

    juce::Image sheet;
    // Takes the first candidate that exists and can be read; later ones are skipped once the sheet
    // is valid.
    for (const auto& candidate : backgroundImageCandidates ("TILESET.png"))
        if (! sheet.isValid() && candidate.existsAsFile())
            sheet = juce::ImageFileFormat::loadFrom (candidate);
    ASSERT_TRUE (sheet.isValid());
    {
        ProcessingPage page { ServiceLocator::getRegistry() };
        page.setSize (1100, 750);
        ASSERT_TRUE (test::pumpUntil ([&page] { return page.getNumBorderTiles() == 25; }, 5000));
        // The panel grown by 32: at 1.5x its left edge (x 161) falls between two pixels.
        const auto frame = page.getPanel().expanded (32);

        // Cut at the size the tile has on the screen, 48 px at 1.5x, so the sheet is scaled once
        // and not first to 32 px and then up again.
        const auto tiles = ProcessingPage::cutBorderTiles (sheet, juce::roundToInt (32.0f * scale));
        const auto expected = test::drawnAtScale (scale, 1100, 750, [&] (juce::Graphics& g)
        {
            size_t k = 0;
            for (const auto& place : ProcessingPage::tilePlacements (frame))
            {
                // The tiles are used in turn over all placements and start over after the last:
                // with 25 tiles, placement 50, the first on the left side, gets tile 0 again.
                const auto& tile = tiles[k++ % tiles.size()];
                // The last tile of a side is cut off and not squeezed, so its part is taken from
                // the top left at the tile's own scale.
                const auto part = tile.getClippedImage (
                    { juce::roundToInt ((float) place.getWidth() * scale), juce::roundToInt ((float) place.getHeight() * scale) });
                // Shrinking by the scale cancels the screen's enlargement, so one tile pixel lands
                // on one screen pixel. The position stays in page coordinates.
                g.drawImageTransformed (part, juce::AffineTransform::scale (1.0f / scale).translated (place.getPosition().toFloat()));
            }
        });
        for (const auto* pass : { "frame", "frame, kept pictures" })
            test::expectLooksAlike (test::drawnAtScale (scale, 1100, 750, [&] (juce::Graphics& g) { page.drawTiledBorder (g, frame); }),
                                    expected, pass + at());
    }
    // The page is gone by now; only its background jobs are still waited for.
    waitForDetachedJobs (5000);
}

TEST_P (ScaledLook, GifFramesScaledOnceInEachMode)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    const auto scale = GetParam();

    juce::Component page;
    page.setSize (760, 420);
    GifAnimatedBackground background;
    page.addAndMakeVisible (background);
    background.setBounds (22, 31, 715, 337); // y 31 falls between two pixels at 1.5x
    // Must match the 0.3 veil painted last in the expected picture.
    background.setOverlayDarkness (0.3f);
    ASSERT_TRUE (background.loadBackgroundFile (true));
    background.stopAnimation();

    for (const int mode : { (int) GifAnimatedBackground::cover, (int) GifAnimatedBackground::fit, (int) GifAnimatedBackground::stretch })
    {
        background.setScaleMode (mode);
        // Read from the stopped background, so the expected picture uses the very frame that is
        // drawn.
        const auto& image = background.getFrame (background.getCurrentFrame()).image;
        const auto expected = test::drawnAtScale (scale, 760, 420, [&] (juce::Graphics& g)
        {
            // In cover mode the scaled image is larger than the background and has to be cut at
            // its edges.
            g.reduceClipRegion (background.getBounds());
            g.setOrigin (background.getPosition());
            // Only fit leaves bars beside the image, and these are black.
            if (mode == GifAnimatedBackground::fit)
                g.fillAll (juce::Colours::black);
            // Stretch ignores the image's proportions and fills everything. The other two keep
            // them, and the last argument chooses between covering the area and fitting inside it.
            const auto area = mode == GifAnimatedBackground::stretch
                                  ? background.getLocalBounds()
                                  : GifAnimatedBackground::scaledImageBounds (715, 337, image.getWidth(), image.getHeight(),
                                                                              mode == GifAnimatedBackground::cover);
            g.drawImage (image, area.toFloat());
            g.fillAll (juce::Colours::black.withAlpha (0.3f));
        });
        for (const auto* pass : { " first", " kept" })
            test::expectLooksAlike (drawnPage (page, scale), expected, "mode " + juce::String (mode) + pass + at());
    }
}

TEST_P (ScaledLook, LoadingFigureCellScaledOnce)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    const auto scale = GetParam();

    juce::Component page;
    page.setSize (300, 200);
    LoadingAnimation animation;
    page.addAndMakeVisible (animation);
    animation.setBounds (13, 21, 141, 61); // odd corner and size
    ASSERT_TRUE (animation.isSheetLoaded());
    const auto sheet = juce::ImageFileFormat::loadFrom (BinaryData::loading_spritesheet_png, (size_t) BinaryData::loading_spritesheet_pngSize);
    for (const int frame : { 0, 12 })
    {
        // Steps by hand until the wanted cell is shown; the first frame tested may need no step.
        while (animation.getCurrentFrame() != frame)
            animation.timerCallback();
        // Over the processing page's dark panel: a translucent pixel's colour alone says little.
        const auto expected = test::drawnAtScale (scale, 300, 200, [&] (juce::Graphics& g)
        {
            g.fillAll (juce::Colour (0xFF141418));
            // The cell is worked out for the animation's own 141 by 61 area, then moved to its
            // corner on the page.
            const auto cell = LoadingAnimation::cellBounds (141, 61).translated (13, 21);
            // Cells are 400 by 172 px, numbered row by row: the remainder gives the column, the
            // quotient the row.
            g.drawImage (sheet, cell.getX(), cell.getY(), cell.getWidth(), cell.getHeight(), (frame % LoadingAnimation::columns) * 400,
                         (frame / LoadingAnimation::columns) * 172, 400, 172);
        });
        for (const auto* pass : { " first", " kept" })
            test::expectLooksAlike (test::drawnAtScale (scale, 300, 200,
                                                        [&page] (juce::Graphics& g)
                                                        {
                                                            // The same panel colour as in the expected picture,
                                                            // as the bare page paints no background of its own.
                                                            g.fillAll (juce::Colour (0xFF141418));
                                                            page.paintEntireComponent (g, true);
                                                        }),
                                    expected, "cell " + juce::String (frame) + pass + at());
    }
}

INSTANTIATE_TEST_SUITE_P (Scales, ScaledLook, ::testing::ValuesIn (test::lookScales));

} // namespace tx5
