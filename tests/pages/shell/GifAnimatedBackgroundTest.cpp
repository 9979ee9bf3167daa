#include "pages/shell/GifAnimatedBackground.h"

#include "pages/shell/GifTestFiles.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{

std::vector<std::uint8_t> threeFrames()
{
    test::GifBuilder gif ("GIF89a", 2, 1, { 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF });
    gif.controlExtension (5, 0).image (0, 0, 2, 1, { 0, 0 }).controlExtension (30, 0).image (0, 0, 2, 1, { 1, 1 }).image (0, 0, 2, 1, { 2, 2 }).trailer();
    return gif.bytes();
}
} // namespace

TEST (GifAnimatedBackground, LoadStartsPlaybackWithEachFramesDelay)
{
    test::LogCapture logger;
    GifAnimatedBackground background;
    const auto bytes = threeFrames();
    ASSERT_TRUE (background.loadFromMemory (bytes.data(), (int) bytes.size()));
    EXPECT_EQ (background.getNumFrames(), 3);
    EXPECT_TRUE (background.isAnimating());
    EXPECT_TRUE (logger.lines().contains ("[GifBackground] Loaded 3 frames"));
    EXPECT_TRUE (logger.lines().contains ("[GifBackground] Animation started, 3 frames"));
    EXPECT_EQ (background.getFrame (0).delayMs, 50);
    EXPECT_EQ (background.getFrame (1).delayMs, 300);
    EXPECT_EQ (background.getFrame (2).delayMs, 100);

    background.timerCallback();
    background.timerCallback();
    background.timerCallback();
    EXPECT_EQ (background.getCurrentFrame(), 0); // wraps after the last frame

    background.timerCallback();
    background.stopAnimation();
    EXPECT_FALSE (background.isAnimating());
    EXPECT_EQ (background.getCurrentFrame(), 1); // stopping keeps the frame
    background.startAnimation();
    EXPECT_TRUE (background.isAnimating());
    EXPECT_EQ (background.getCurrentFrame(), 1);
}

TEST (GifAnimatedBackground, CoversItsBoundsOnlyWithAnOpaqueFrameFillingThem)
{
    // Frame 0 has a transparent pixel (index 3, nothing under it yet); frame 1 paints both pixels.
    test::GifBuilder gif ("GIF89a", 2, 1, { 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF });
    gif.controlExtension (5, 1, 3).image (0, 0, 2, 1, { 3, 2 }).controlExtension (5, 0).image (0, 0, 2, 1, { 0, 1 }).trailer();
    const auto bytes = gif.bytes();
    GifAnimatedBackground background;
    ASSERT_TRUE (background.loadFromMemory (bytes.data(), (int) bytes.size()));
    background.stopAnimation();
    background.setBounds (0, 0, 40, 30);
    EXPECT_FALSE (background.coversItsBounds()); // the hole shows what lies below

    background.timerCallback();
    background.stopAnimation();
    struct Case
    {
        int mode;
        bool covers;
    };
    for (const auto& c : { Case { GifAnimatedBackground::cover, true }, Case { GifAnimatedBackground::stretch, true },
                           Case { GifAnimatedBackground::fit, false }, Case { GifAnimatedBackground::tile, false } })
    {
        background.setScaleMode (c.mode);
        EXPECT_EQ (background.coversItsBounds(), c.covers) << c.mode;
        EXPECT_EQ (background.isOpaque(), c.covers) << c.mode;
    }

    background.setScaleMode (GifAnimatedBackground::cover);
    background.timerCallback(); // back to the frame with the hole
    background.stopAnimation();
    EXPECT_FALSE (background.coversItsBounds());
}

TEST (GifAnimatedBackground, InvalidDataKeepsFramesFailedDecodeClearsThem)
{
    GifAnimatedBackground background;
    const auto bytes = threeFrames();
    ASSERT_TRUE (background.loadFromMemory (bytes.data(), (int) bytes.size()));

    test::LogCapture logger;
    EXPECT_FALSE (background.loadFromMemory (bytes.data(), 12));
    EXPECT_FALSE (background.loadFromMemory (nullptr, 100));
    EXPECT_EQ (background.getNumFrames(), 3);
    EXPECT_EQ (logger.lines(), juce::StringArray ({ "[GifBackground] Invalid data", "[GifBackground] Invalid data" }));

    const test::GifBuilder noImage ("GIF89a", 4, 4, { 0xFF0000, 0x00FF00 });
    auto withTrailer = noImage;
    withTrailer.trailer();
    EXPECT_FALSE (background.loadFromMemory (withTrailer.bytes().data(), (int) withTrailer.bytes().size()));
    EXPECT_EQ (background.getNumFrames(), 0);
    EXPECT_EQ (logger.lines()[2], "[GifBackground] Failed to decode GIF");
}

TEST (GifAnimatedBackground, CoverAndFitBounds)
{
    EXPECT_EQ (GifAnimatedBackground::scaledImageBounds (300, 300, 100, 50, true), juce::Rectangle<int> (-150, 0, 600, 300));
    EXPECT_EQ (GifAnimatedBackground::scaledImageBounds (300, 300, 100, 50, false), juce::Rectangle<int> (0, 75, 300, 150));
}

TEST (GifAnimatedBackground, EmptyPaintsFlatAndFilesAreFoundBesideTheProgram)
{
    GifAnimatedBackground background;
    background.setSize (20, 20);
    const auto empty = background.createComponentSnapshot (background.getLocalBounds());
    EXPECT_EQ (empty.getPixelAt (10, 10).getARGB(), 0xFF1A1A1Au);

    // The test program lies below the source tree, whose BACKGROUNDS folder the upward search reaches.
    test::LogCapture logger;
    ASSERT_TRUE (background.loadRandomBackground());
    EXPECT_EQ (background.getNumFrames(), 12);
    EXPECT_TRUE (logger.lines()[0].startsWith ("[GifBackground] Random selection: "));
    EXPECT_TRUE (logger.lines().contains ("[GifBackground] Load result: SUCCESS, frames loaded: 12"));

    background.setSize (300, 300);
    background.setOverlayDarkness (0.0f);
    const auto shown = background.createComponentSnapshot (background.getLocalBounds());
    EXPECT_EQ (shown.getPixelAt (150, 150).getAlpha(), 255);
    EXPECT_NE (shown.getPixelAt (150, 150).getARGB(), 0xFF1A1A1Au);
}

} // namespace tx5
