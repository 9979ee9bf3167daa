/*
 * Checks the processing page from its fixed geometry up to a rendered screenshot: layout,
 * progress, the tiled border, and when its animations run. The static helpers for cutting and
 * placing tiles are tested on their own with plain numbers. Tests of a live page have to allow for
 * the tile sheet, which loads in the background and is handed over through the message queue.
 * Visibility starts and stops both animations, while preloading only fetches the GIF.
 */
#include "pages/shell/ProcessingPage.h"

#include "core/ServiceLocator.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <limits>

namespace tx5
{

TEST (ProcessingPage, LayoutAt1100By750)
{
    ProcessingPage page { ServiceLocator::getRegistry() };
    page.setSize (1100, 750);
    // Centred across the page: (1100 - 715) / 2 = 192.5, rounded to 193.
    EXPECT_EQ (page.getPanel(), juce::Rectangle<int> (193, 140, 715, 337));
    EXPECT_EQ (page.getGifBackground().getBounds(), page.getPanel());
    // Centred in the panel: x is 193 + (715 - 140) / 2, y is 140 + (337 - 60) / 2, both cut to
    // whole pixels.
    EXPECT_EQ (page.getLoadingAnimation().getBounds(), juce::Rectangle<int> (480, 278, 140, 60));
    EXPECT_EQ (page.getHomeButton().getBounds(), juce::Rectangle<int> (20, 705, 100, 32));
}

TEST (ProcessingPage, ProgressIsLimitedAndBlockedAfterHomeUntilReset)
{
    ProcessingPage page { ServiceLocator::getRegistry() };
    int homeCalls = 0;
    page.onHome = [&] { ++homeCalls; };

    // Out-of-range values are limited to 0 and 100, not-a-number counts as 0, and the text keeps
    // six significant digits without trailing zeros, so 12.345678 reads 12.3457%.
    const std::pair<double, const char*> cases[] = { { 150.0, "100%" }, { -5.0, "0%" }, { 37.5, "37.5%" },
                                                     { std::numeric_limits<double>::quiet_NaN(), "0%" }, { 12.345678, "12.3457%" } };
    for (const auto& [percent, text] : cases)
    {
        page.setProgress (percent);
        EXPECT_EQ (ProcessingPage::formatPercent (page.getProgress()), text) << percent;
    }

    page.setProgress (40.0);
    page.getHomeButton().triggerClick();
    test::pumpUntil ([&] { return homeCalls == 1; }, 1000);
    EXPECT_EQ (homeCalls, 1);
    page.setProgress (80.0);
    // Progress is given in percent but kept as a fraction. The 80 is ignored after the Home click,
    // so the 0.4 from before stays, and a late report can't move the bar of a job the user has
    // left.
    EXPECT_DOUBLE_EQ (page.getProgress(), 0.4);

    page.statusText = "Separating";
    page.totalFiles = 3;
    page.reset();
    EXPECT_EQ (page.statusText, "Initializing...");
    EXPECT_EQ (page.totalFiles, 1);
    EXPECT_DOUBLE_EQ (page.getProgress(), 0.0);
    // The same call that was ignored above works again, which shows that reset() lifts the block.
    page.setProgress (80.0);
    EXPECT_DOUBLE_EQ (page.getProgress(), 0.8);
}

TEST (ProcessingPage, TilesAreCutFromAFiveByFiveSheet)
{
    // Five by five cells of 200 px each, scaled down to tiles of 32 px.
    juce::Image sheet (juce::Image::ARGB, 1000, 1000, true);
    sheet.clear (sheet.getBounds(), juce::Colours::orange);
    const auto tiles = ProcessingPage::extractBorderTiles (sheet);
    ASSERT_EQ (tiles.size(), 25u);
    for (const auto& tile : tiles)
    {
        EXPECT_EQ (tile.getWidth(), 32);
        EXPECT_EQ (tile.getHeight(), 32);
        EXPECT_LT (tile.getPixelAt (0, 0).getAlpha(), 40); // rounded corner
        EXPECT_EQ (tile.getPixelAt (16, 16).getARGB(), juce::Colours::orange.getARGB());
    }
}

TEST (ProcessingPage, TileFrameOf779By401)
{
    // The 715 by 337 panel grown by 32 px on each side.
    const auto placements = ProcessingPage::tilePlacements ({ 161, 108, 779, 401 });
    // Top and bottom need 779 / 32 = 24.3, so 25 tiles each. The sides run between those rows:
    // (401 - 64) / 32 = 10.5, so 11 each. The order is top, bottom, left, right, starting at
    // indices 0, 25, 50 and 61.
    ASSERT_EQ (placements.size(), 25u + 25u + 11u + 11u);
    // 24 whole tiles cover 768 px, which leaves 11 px for this one.
    EXPECT_EQ (placements[24], juce::Rectangle<int> (161 + 24 * 32, 108, 779 - 24 * 32, 32)); // last top tile is cut
    // Gives 477, the panel's lower edge (140 + 337).
    EXPECT_EQ (placements[25].getY(), 108 + 32 + 401 - 64);
    EXPECT_EQ (placements[50], juce::Rectangle<int> (161, 140, 32, 32));
    // Ten whole tiles cover 320 of the 337 px, which leaves 17.
    EXPECT_EQ (placements[60].getHeight(), 401 - 64 - 10 * 32); // last left tile is cut
    // Gives 908, the panel's right edge (193 + 715).
    EXPECT_EQ (placements[61].getX(), 161 + 32 + 779 - 64);
}

TEST (ProcessingPage, PreloadOfAHiddenPageLeavesTheGifStill)
{
    // A new JUCE component starts out hidden, so preloading here happens before the page was ever
    // shown.
    ProcessingPage page { ServiceLocator::getRegistry() };
    page.preloadGifBackground();
    ASSERT_TRUE (page.isGifLoaded());
    EXPECT_FALSE (page.getGifBackground().isAnimating());
    page.setVisible (true);
    EXPECT_TRUE (page.getGifBackground().isAnimating());
}

TEST (ProcessingPage, LoadsTilesAndBackdropThenAnimatesOnlyWhileVisible)
{
    ProcessingPage page { ServiceLocator::getRegistry() };
    page.setSize (1100, 750);
    ASSERT_TRUE (test::pumpUntil ([&] { return page.getNumBorderTiles() == 25; }, 3000));

    // JUCE reports visibility only when it changes; going through hidden makes sure that the next
    // line is a real change.
    page.setVisible (false);
    page.setVisible (true);
    // Nothing was preloaded here, so showing the page has to load the GIF by itself.
    EXPECT_TRUE (page.isGifLoaded());
    EXPECT_TRUE (page.getGifBackground().isAnimating());
    EXPECT_TRUE (page.getLoadingAnimation().isAnimating());

    page.setVisible (false);
    EXPECT_FALSE (page.getGifBackground().isAnimating());
    EXPECT_FALSE (page.getLoadingAnimation().isAnimating());

    page.preloadGifBackground(); // already loaded: nothing more
    EXPECT_EQ (page.getGifBackground().getNumFrames(), 12);
}

TEST (ProcessingPage, DestroyedPageDropsTheLateTileSheet)
{
    {
        // Destroyed at once, while its tile sheet may still be loading.
        ProcessingPage page { ServiceLocator::getRegistry() };
    }
    test::pumpMessages (300); // the posted result finds no page and is dropped
    SUCCEED();
}

TEST (ProcessingPage, ScreenshotAt37AndAHalfPercent)
{
    TX5_SKIP_WITHOUT_DISPLAY();

    ProcessingPage page { ServiceLocator::getRegistry() };
    page.setSize (1100, 750);
    ASSERT_TRUE (test::pumpUntil ([&] { return page.getNumBorderTiles() == 25; }, 3000));
    page.setVisible (true);
    page.preloadGifBackground();
    page.processingMode = 2;
    page.totalFiles = 3;
    page.currentFileIndex = 2;
    page.currentFile = juce::File (TX5_SOURCE_DIR).getChildFile ("resources/mentor_lessons.json");
    page.statusText = "Separating drums...";
    page.setProgress (37.5);

    const auto png = test::makeTempFolder ("shots").getChildFile ("processing_37_5.png");
    ASSERT_TRUE (test::saveSnapshot (page, png));
    const auto image = juce::ImageFileFormat::loadFrom (png);
    // The bar is filled up to 150 of its 400 px: green inside, track grey beyond.
    const auto inside = image.getPixelAt (350 + 75, 569 + 12);
    const auto beyond = image.getPixelAt (350 + 300, 569 + 12);
    EXPECT_GT (inside.getGreen(), 150);
    EXPECT_EQ (beyond.getARGB(), 0xFF2A2A2Au);
    // The screenshot goes to a temporary folder; this variable names a folder that receives a copy
    // to look at.
    if (const auto* keep = std::getenv ("TX5_KEEP_SCREENSHOTS"))
        png.copyFileTo (juce::File (juce::String (keep)).getChildFile (png.getFileName()));

}

} // namespace tx5
