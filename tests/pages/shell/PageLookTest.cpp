/*
 * Compares whole pages, pixel by pixel, with PNG pictures stored in the source tree, so that a
 * change in painting shows up as a failed look. Each test brings a page into a repeatable state
 * first: it waits for background loading, stops timers that would move the picture, and steps the
 * animations by calling timerCallback() itself. It then hands the page to expectLooksAsStored(),
 * which either compares or, in writing mode, replaces the stored picture. Tests that start
 * background work wait for it after their page is gone.
 */
#include "pages/preview/WavePreviewPage.h"

#include "core/InstanceServices.h"
#include "core/ServiceLocator.h"
#include "pages/shell/GifAnimatedBackground.h"
#include "pages/shell/InitialPage.h"
#include "pages/shell/ProcessingPage.h"

#include "core/WebServiceAddress.h"
#include "core/platform/UserFolders.h"
#include "core/DetachedJobs.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cmath>

namespace tx5
{

namespace
{
// Pictures of the pages as they looked before their painting was cached. TX5_WRITE_LOOKS=1 rewrites them.
juce::File looksFolder()
{
    return juce::File (TX5_SOURCE_DIR).getChildFile ("tests/pages/shell/looks");
}

/** Compares a page's picture with its stored look: anti-aliasing may move a channel by a few steps. */
void expectLooksAsStored (juce::Component& page, const juce::String& name)
{
    // Both pictures are brought to the same pixel format, so the comparison doesn't depend on what
    // the snapshot or the PNG reader returns.
    const auto image = page.createComponentSnapshot (page.getLocalBounds()).convertedToFormat (juce::Image::ARGB);
    const auto file = looksFolder().getChildFile (name + ".png");
    // Setting the variable to anything at all, even "0", turns writing on. Nothing is compared in
    // that run.
    if (std::getenv ("TX5_WRITE_LOOKS") != nullptr)
    {
        // A JUCE file stream appends to an existing file, so the old picture has to go first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out));
        return;
    }

    const auto stored = juce::ImageFileFormat::loadFrom (file).convertedToFormat (juce::Image::ARGB);
    // A fatal assertion leaves only this helper; the calling test goes on to its next look.
    ASSERT_TRUE (stored.isValid()) << file.getFullPathName();
    ASSERT_EQ (stored.getBounds(), image.getBounds()) << name;

    int loose = 0;
    int worst = 0;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto a = image.getPixelAt (x, y);
            const auto b = stored.getPixelAt (x, y);
            // The largest difference among red, green and blue counts for the pixel. Alpha is not
            // compared.
            const int diff = juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                         std::abs (a.getBlue() - b.getBlue()));
            worst = juce::jmax (worst, diff);
            if (diff > 3)
                ++loose;
        }
    }
    // Two limits work together. No pixel may differ by more than 16, and at most one in 500 may
    // differ by more than 3: for 1100 by 750 that is 825000 / 500 = 1650 pixels, for 800 by 600 it
    // is 960. A small shift of a whole area thus fails by number, a single wrong spot by size.
    EXPECT_LE (worst, 16) << name;
    EXPECT_LE (loose, image.getWidth() * image.getHeight() / 500) << name;
    // Repeats the two limits above and must change with them, or a failed look would leave no
    // drawn picture behind.
    if (worst > 16 || loose > image.getWidth() * image.getHeight() / 500)
    {
        // The picture as drawn, to look at beside the stored one.
        const auto drawn = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (name + "_drawn.png");
        drawn.deleteFile();
        juce::FileOutputStream out (drawn);
        juce::PNGImageFormat().writeImageToStream (image, out);
        ADD_FAILURE() << "drawn: " << drawn.getFullPathName();
    }
}

class PageLookTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Settings left by an earlier run could change what a page shows.
        getSettingsFile (".ini").deleteFile();
        // Points at this machine, so that the pages don't depend on a live web service.
        setWebServiceBaseUrl ("http://127.0.0.1:9");
    }
};
} // namespace

TEST_F (PageLookTest, HomePageThroughItsBreathingCycle)
{
    TX5_SKIP_WITHOUT_DISPLAY();

    InitialPage page { ServiceLocator::getRegistry() };
    page.setSize (1100, 750);
    ASSERT_TRUE (page.hasBackgroundPicture());
    // Steps of the 60 Hz animation, driven by hand: the start, rising, the widest, falling.
    int step = 0;
    for (const int target : { 0, 40, 79, 157, 230 })
    {
        for (; step < target; ++step)
            page.timerCallback();
        expectLooksAsStored (page, "home_" + juce::String (target));
    }
    // Resized at step 230 without another tick, so pictures cached for the old size would show
    // here.
    page.setSize (800, 600);
    expectLooksAsStored (page, "home_resized");
}

TEST_F (PageLookTest, HomePageUnderADragAndWithItsHint)
{
    TX5_SKIP_WITHOUT_DISPLAY();

    InitialPage page { ServiceLocator::getRegistry() };
    page.setSize (1100, 750);
    for (int step = 0; step < 60; ++step)
        page.timerCallback();
    page.fileDragEnter ({}, 500, 400);
    expectLooksAsStored (page, "home_drag");
    page.fileDragExit ({});

    page.addRecentFile (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("recent.wav"));
    auto& zone = page.getDropZone();
    const auto now = juce::Time::getCurrentTime();
    // The event names the drop zone as its component, which stands for the pointer entering that
    // zone; no real mouse is moved.
    page.mouseEnter (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &zone,
                                       &zone, now, {}, now, 0, false));
    expectLooksAsStored (page, "home_hint");
}

TEST_F (PageLookTest, ProcessingPageFreshAndWithAJob)
{
    TX5_SKIP_WITHOUT_DISPLAY();

    const auto folder = test::makeTempFolder ("looks");
    const auto song = folder.getChildFile ("Drum Loop 07.wav");
    ASSERT_TRUE (song.replaceWithText ("not audio"));
    {
        ProcessingPage page { ServiceLocator::getRegistry() };
        page.setSize (1100, 750);
        // The border tiles arrive from a background load; a picture taken earlier would lack the
        // frame.
        ASSERT_TRUE (test::pumpUntil ([&page] { return page.getNumBorderTiles() == 25; }, 5000));
        auto& gif = page.getGifBackground();
        ASSERT_TRUE (gif.loadBackgroundFile (true));
        // From here the GIF moves only when the test steps it.
        gif.stopAnimation();
        expectLooksAsStored (page, "processing_fresh");

        page.currentFile = song;
        page.processingMode = 2;
        page.totalFiles = 3;
        page.currentFileIndex = 2;
        page.statusText = "Separating drums from the mix";
        page.setProgress (37.5);
        for (int step = 0; step < 45; ++step)
            page.timerCallback();
        // Two steps by hand bring the GIF to a known frame, and stopping it again keeps it there
        // for the picture.
        gif.timerCallback();
        gif.timerCallback();
        gif.stopAnimation();
        expectLooksAsStored (page, "processing_job");
    }
    // Placed after the page's scope, so the page is already destroyed when the remaining jobs are
    // waited for.
    waitForDetachedJobs (5000);
}

TEST_F (PageLookTest, PreviewPageEmptyAndWithALoop)
{
    TX5_SKIP_WITHOUT_DISPLAY();

    const auto folder = test::makeTempFolder ("looks");
    auto audio = test::makeSine (80.0, 44100.0, 4.0, 2, 0.4f);
    const auto loop = folder.getChildFile ("loop.wav");
    ASSERT_TRUE (test::writeAudioFile (loop, audio, 44100.0));
    {
        WavePreviewPage page { InstanceServices::fromLocator() };
        page.setSize (1100, 750);
        // The waiting dots follow the clock: both analyses read as done.
        page.tempoReady_ = true;
        page.spectralColorsReady_ = true;
        page.detectedBpm_ = 120.0f;
        expectLooksAsStored (page, "preview_empty");
        // Forced to true above. Without this reset the wait below could pass before the loop's
        // colours are worked out.
        page.spectralColorsReady_ = false;

        page.loadFile (loop);
        ASSERT_TRUE (test::pumpUntil ([&page] { return page.spectralColorsReady_ && page.getThumbnail().isFullyLoaded(); }, 5000));
        // The tempo is set by hand again, so the picture doesn't depend on when or how the
        // analysis of the loop ends.
        page.tempoReady_ = true;
        page.detectedBpm_ = 120.0f;
        for (int step = 0; step < 45; ++step)
            page.timerCallback();
        expectLooksAsStored (page, "preview_loop");
    }
    waitForDetachedJobs (5000);
}

TEST_F (PageLookTest, GifBackgroundInEachScaledMode)
{
    TX5_SKIP_WITHOUT_DISPLAY();

    // The background sits inside a larger page, as on the processing page.
    juce::Component page;
    page.setSize (760, 420);
    GifAnimatedBackground background;
    page.addAndMakeVisible (background);
    background.setBounds (22, 31, 715, 337);
    ASSERT_TRUE (background.loadBackgroundFile (true));
    background.stopAnimation();
    // Frame 2 must exist, or the stepping loop below would never end.
    ASSERT_GT (background.getNumFrames(), 2);

    for (const int mode : { (int) GifAnimatedBackground::cover, (int) GifAnimatedBackground::fit, (int) GifAnimatedBackground::stretch })
    {
        background.setScaleMode (mode);
        for (const int frame : { 0, 2 })
        {
            // Stepping only goes forward, so returning from frame 2 to frame 0 for the next mode
            // runs on to the last frame and wraps around.
            while (background.getCurrentFrame() != frame)
                background.timerCallback();
            background.stopAnimation();
            expectLooksAsStored (page, "gif_mode" + juce::String (mode) + "_frame" + juce::String (frame));
        }
    }
    // Still in stretch mode and on frame 2, the last pair of the loop, so only the size is new.
    background.setBounds (10, 10, 400, 300);
    expectLooksAsStored (page, "gif_resized");
}

} // namespace tx5
