#include "pages/shell/HomeBackdrop.h"

#include "support/ScaledPictures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace tx5
{

namespace
{
constexpr int pageWidth = 803;
constexpr int pageHeight = 601;
const juce::Rectangle<int> dropZone { 241, 218, 321, 305 };

/** A translucent picture with detail in both directions. */
juce::Image makePicture (int width, int height)
{
    juce::Image picture (juce::Image::ARGB, width, height, true);
    juce::Graphics g (picture);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF0A7890), width * 0.5f, height * 0.5f, juce::Colours::transparentBlack, 0.0f,
                                             0.0f, true));
    g.fillAll();
    g.setColour (juce::Colours::orange.withAlpha (0.7f));
    for (int x = 0; x < width; x += 7)
        g.fillRect (x, 0, 2, height);
    return picture;
}

/** The page's backdrop drawn with the renderer's own calls, one layer after another, on a screen at that
    scale (the layers lie at its pixels). */
juce::Image drawnLayerByLayer (const juce::Image& picture, double t, const std::vector<HomeBackdrop::Layer>& layers, float scale)
{
    return test::drawnAtScale (scale, pageWidth, pageHeight, [&] (juce::Graphics& g)
    {
        g.fillAll (juce::Colour (HomeBackdrop::fillColour));
        const int size = HomeBackdrop::pictureSize (pageWidth, pageHeight, t);
        g.drawImage (picture, juce::Rectangle<int> (pageWidth / 2 - size / 2 + 7, pageHeight / 2 - size / 2 - 58, size, size).toFloat(),
                     juce::RectanglePlacement::centred);
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (dropZone.expanded (12));
            HomeBackdrop::drawDots (g, dropZone.expanded (12));
        }
        g.setColour (juce::Colours::black.withAlpha (HomeBackdrop::veilAlpha (t)));
        g.fillAll();
        g.setOpacity (1.0f);
        for (const auto& layer : layers)
            g.drawImageTransformed (layer.image, juce::AffineTransform::translation (layer.position.toFloat()).scaled (1.0f / scale));
    });
}

juce::Image drawnByTheBackdrop (HomeBackdrop& backdrop, double t, juce::Rectangle<int> area, float scale)
{
    return test::drawnAtScale (scale, pageWidth, pageHeight, [&] (juce::Graphics& g)
    {
        g.reduceClipRegion (area);
        backdrop.draw (g, t, g.getClipBounds());
    });
}

/** The pixels a scaled page covers whole: the last column and row of an odd size are shared with the window. */
juce::Rectangle<int> wholePixels (float scale)
{
    return { (int) (pageWidth * scale), (int) (pageHeight * scale) };
}

class HomeBackdropAtScale : public ::testing::TestWithParam<float>
{
};
} // namespace

TEST_P (HomeBackdropAtScale, MatchesTheRendererLayerByLayerForSquarePicturesOfAnySize)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    const auto scale = GetParam();

    // A layer with a translucent panel and an opaque bar, placed off the pixel grid of four.
    juce::Image layer (juce::Image::ARGB, 157, 43, true);
    {
        juce::Graphics g (layer);
        g.setColour (juce::Colours::teal.withAlpha (0.22f));
        g.fillRoundedRectangle (layer.getBounds().toFloat(), 9.0f);
        g.setColour (juce::Colours::gold);
        g.fillRect (10, 15, 101, 9);
    }
    const std::vector<HomeBackdrop::Layer> layers { { layer, { 123, 57 } }, { layer, { 700, 580 } } };

    // Square pictures overflow the page on every side, as the home page's does; a one-pixel picture has no
    // neighbour to mix with.
    for (const auto& [width, height] : { std::pair { 512, 512 }, std::pair { 97, 97 }, std::pair { 1, 1 } })
    {
        const auto picture = makePicture (width, height);
        HomeBackdrop backdrop;
        backdrop.setPicture (picture);
        backdrop.setLayout (pageWidth, pageHeight, dropZone);
        backdrop.setLayers (layers);
        for (const double t : { 0.0, 0.37, 1.0 })
        {
            const auto expected = drawnLayerByLayer (picture, t, layers, scale);
            test::expectLooksAlike (drawnByTheBackdrop (backdrop, t, { pageWidth, pageHeight }, scale), expected,
                                    juce::String (width) + "x" + juce::String (height) + " at " + juce::String (t) + ", scale "
                                        + juce::String (scale),
                                    wholePixels (scale));
        }
    }
}

TEST_P (HomeBackdropAtScale, AnAreaIsDrawnAsTheWholeFrameDrawsIt)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    const auto scale = GetParam();

    HomeBackdrop backdrop;
    backdrop.setPicture (makePicture (512, 512));
    backdrop.setLayout (pageWidth, pageHeight, dropZone);
    const auto whole = drawnByTheBackdrop (backdrop, 0.6, { pageWidth, pageHeight }, scale);
    // Odd edges, a single column, the last rows and an area reaching past the page.
    for (const auto area : { juce::Rectangle<int> (37, 211, 301, 77), juce::Rectangle<int> (400, 0, 1, pageHeight),
                             juce::Rectangle<int> (0, pageHeight - 3, pageWidth, 3), juce::Rectangle<int> (750, 550, 200, 200) })
    {
        const auto part = drawnByTheBackdrop (backdrop, 0.6, area, scale);
        // The pixels inside the area, but those its edges share with the rest of the frame.
        const auto inside = juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil ((float) area.getX() * scale),
                                                                      (int) std::ceil ((float) area.getY() * scale),
                                                                      (int) std::floor ((float) area.getRight() * scale),
                                                                      (int) std::floor ((float) area.getBottom() * scale))
                                .getIntersection (wholePixels (scale));
        EXPECT_EQ (test::pictureDifference (part, whole, inside).first, 0) << area.toString() << " at " << scale;
    }
}

INSTANTIATE_TEST_SUITE_P (Scales, HomeBackdropAtScale, ::testing::ValuesIn (test::lookScales));

} // namespace tx5
