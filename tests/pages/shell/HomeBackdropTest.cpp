#include "pages/shell/HomeBackdrop.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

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

/** The page's backdrop drawn with the renderer's own calls, one layer after another. */
juce::Image drawnLayerByLayer (const juce::Image& picture, double t, const std::vector<HomeBackdrop::Layer>& layers)
{
    juce::Image page (juce::Image::ARGB, pageWidth, pageHeight, true);
    juce::Graphics g (page);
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
        g.drawImageAt (layer.image, layer.position.x, layer.position.y);
    return page;
}

juce::Image drawnByTheBackdrop (HomeBackdrop& backdrop, double t, juce::Rectangle<int> area)
{
    juce::Image page (juce::Image::ARGB, pageWidth, pageHeight, true);
    juce::Graphics g (page);
    g.reduceClipRegion (area);
    backdrop.draw (g, t, g.getClipBounds());
    return page;
}

/** The largest channel difference and the number of pixels off by more than 3, inside the area. */
std::pair<int, int> difference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int worst = 0, loose = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y);
            const auto q = b.getPixelAt (x, y);
            const int d = juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                      std::abs (p.getBlue() - q.getBlue()));
            worst = juce::jmax (worst, d);
            loose += d > 3 ? 1 : 0;
        }
    }
    return { worst, loose };
}
} // namespace

TEST (HomeBackdropTest, MatchesTheRendererLayerByLayerForSquarePicturesOfAnySize)
{
    TX5_SKIP_WITHOUT_DISPLAY();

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
            const auto expected = drawnLayerByLayer (picture, t, layers);
            const auto [worst, loose] = difference (drawnByTheBackdrop (backdrop, t, { pageWidth, pageHeight }), expected, { pageWidth, pageHeight });
            EXPECT_LE (worst, 16) << width << "x" << height << " at " << t;
            EXPECT_LE (loose, pageWidth * pageHeight / 500) << width << "x" << height << " at " << t;
        }
    }
}

TEST (HomeBackdropTest, AnAreaIsDrawnAsTheWholeFrameDrawsIt)
{
    TX5_SKIP_WITHOUT_DISPLAY();

    HomeBackdrop backdrop;
    backdrop.setPicture (makePicture (512, 512));
    backdrop.setLayout (pageWidth, pageHeight, dropZone);
    const auto whole = drawnByTheBackdrop (backdrop, 0.6, { pageWidth, pageHeight });
    // Odd edges, a single column, the last rows and an area reaching past the page.
    for (const auto area : { juce::Rectangle<int> (37, 211, 301, 77), juce::Rectangle<int> (400, 0, 1, pageHeight),
                             juce::Rectangle<int> (0, pageHeight - 3, pageWidth, 3), juce::Rectangle<int> (750, 550, 200, 200) })
    {
        const auto part = drawnByTheBackdrop (backdrop, 0.6, area);
        EXPECT_EQ (difference (part, whole, area.getIntersection ({ pageWidth, pageHeight })).first, 0) << area.toString();
    }
}

} // namespace tx5
