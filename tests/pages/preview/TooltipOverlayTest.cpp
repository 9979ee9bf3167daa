/*
 * Checks the overlay that shows help cards above the preview page: its layout, its texts in two
 * languages, the ways to close a card, and what it remembers. Seen ids and the language live in
 * one JSON settings file that a new overlay reads, so the tests prove persistence by creating a
 * second overlay or page. The fixture removes that file before and after each test. The last two
 * tests run the overlay inside a WavePreviewPage, which requests a card on loading a file or
 * changing step and can keep the first request pending until it is shown at a usable size.
 */
#include "pages/preview/TooltipOverlay.h"

#include "core/InstanceServices.h"
#include "pages/preview/WavePreviewPage.h"
#include "core/DetachedJobs.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
class TooltipOverlayTest : public ::testing::Test
{
protected:
    // Without a file no id counts as seen and the language is English, which the tests take as
    // their start.
    void SetUp() override { TooltipOverlay::settingsFile().deleteFile(); }
    void TearDown() override
    {
        // Clicks still in the queue are handled first; one handled after the deletion could write
        // the file again.
        test::pumpMessages (10);
        TooltipOverlay::settingsFile().deleteFile();
    }
};

juce::MouseEvent clickAt (TooltipOverlay& overlay, int x, int y)
{
    const auto now = juce::Time::getCurrentTime();
    // A single left click without movement: position and press point are the same, and they are in
    // the overlay's own coordinates because it is passed as the event's component.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { (float) x, (float) y },
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &overlay,
                             &overlay, now, { (float) x, (float) y }, now, 1, false);
}

struct BoundsCase
{
    int width, height;
    juce::Rectangle<int> card;
};
} // namespace

TEST_F (TooltipOverlayTest, CardIsCentredAndFallsBackBelow100Pixels)
{
    // The card is min (420, W - 40) wide and 280 high, centred with halves cut off. For 300 x 400:
    // width 260, x = 40 / 2 = 20, y = 120 / 2 = 60. If either side is under 100, a fixed rectangle
    // is used.
    const BoundsCase cases[] = {
        { 300, 400, { 20, 60, 260, 280 } },
        { 1100, 750, { 340, 235, 420, 280 } },
        { 461, 281, { 20, 0, 420, 280 } }, // W - 40 is above 420
        { 99, 500, { 50, 50, 300, 280 } },
        { 500, 99, { 50, 50, 300, 280 } },
    };
    TooltipOverlay overlay;
    for (const auto& c : cases)
    {
        overlay.setSize (c.width, c.height);
        EXPECT_EQ (overlay.calculateTooltipBounds(), c.card) << c.width << " x " << c.height;
    }
}

TEST_F (TooltipOverlayTest, ButtonsSitOnTheCard)
{
    TooltipOverlay overlay;
    overlay.setSize (300, 400);
    // The card is at 20, 60 with a size of 260 x 280. Buttons keep 16 px from its sides and
    // bottom: 20 + 16 = 36 on the left, 280 - 16 = 264 as the right edge, and 340 - 16 = 324 as
    // the lower edge.
    EXPECT_EQ (overlay.getLanguageButton().getBounds(), juce::Rectangle<int> (36, 70, 40, 24));
    EXPECT_EQ (overlay.getDontShowButton().getBounds(), juce::Rectangle<int> (36, 292, 160, 32));
    EXPECT_EQ (overlay.getGotItButton().getBounds(), juce::Rectangle<int> (154, 292, 110, 32));
}

TEST_F (TooltipOverlayTest, DontShowAgainIsRememberedInTheFileAndGotItIsNot)
{
    {
        // The scope destroys this overlay before the file is read and the next one is created.
        TooltipOverlay overlay;
        overlay.setSize (600, 400);
        overlay.showTooltip ("step1_intro");
        ASSERT_TRUE (overlay.isShowingTooltip());
        overlay.getGotItButton().triggerClick();
        test::pumpMessages (10);
        EXPECT_FALSE (overlay.isShowingTooltip());
        // Closing with this button leaves the id unseen, so the card may come up again.
        EXPECT_FALSE (overlay.hasSeenTooltip ("step1_intro"));

        overlay.showTooltip ("step2_intro");
        overlay.getDontShowButton().triggerClick();
        test::pumpMessages (10);
        overlay.showTooltip ("zoom_pan");
        overlay.getDontShowButton().triggerClick();
        test::pumpMessages (10);
        EXPECT_FALSE (overlay.isVisible());
        EXPECT_TRUE (overlay.hasSeenTooltip ("step2_intro"));
    }

    // Read as raw bytes, because JUCE's text loading would strip a byte-order mark and hide it
    // from the check.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (TooltipOverlay::settingsFile().loadFileAsData (bytes));
    const juce::String text (static_cast<const char*> (bytes.getData()), bytes.getSize());
    EXPECT_NE ((unsigned char) text[0], 0xef); // no byte-order mark
    EXPECT_TRUE (text.contains ("\r\n"));
    // With all CR LF pairs removed, a line feed that is left would have stood alone.
    EXPECT_FALSE (text.replace ("\r\n", "").contains ("\n"));
    const auto parsed = juce::JSON::parse (text);
    ASSERT_TRUE (parsed["seen"].isArray());
    ASSERT_EQ (parsed["seen"].size(), 2);
    EXPECT_EQ (parsed["seen"][0].toString(), "step2_intro"); // ascending
    EXPECT_EQ (parsed["seen"][1].toString(), "zoom_pan");
    EXPECT_FALSE ((bool) parsed["spanish"]);

    TooltipOverlay again;
    again.showTooltip ("step2_intro");
    // showTooltip respects the seen list read from the file; forceShowTooltip, used below, ignores
    // it.
    EXPECT_FALSE (again.isShowingTooltip());
    again.showTooltip ("step1_intro");
    EXPECT_TRUE (again.isShowingTooltip());
    again.hideTooltip();
    again.forceShowTooltip ("step2_intro");
    EXPECT_EQ (again.getCurrentTooltipId(), "step2_intro");
}

TEST_F (TooltipOverlayTest, SpanishSurvivesARestartAndTheButtonOffersEnglish)
{
    {
        TooltipOverlay overlay;
        overlay.forceShowTooltip ("step1_intro");
        overlay.getLanguageButton().triggerClick();
        test::pumpMessages (10);
        // The button names the language it would switch to, so it says EN while the card is in
        // Spanish.
        EXPECT_EQ (overlay.getLanguageButton().getButtonText(), "EN");
        EXPECT_EQ (overlay.getGotItButton().getButtonText(), "Entendido!");
        EXPECT_EQ (overlay.getDontShowButton().getButtonText(), "No mostrar de nuevo");
    } // saved when destroyed

    TooltipOverlay next;
    EXPECT_TRUE (next.isSpanish());
    next.forceShowTooltip ("playback");
    EXPECT_EQ (next.getLanguageButton().getButtonText(), "EN");
}

TEST_F (TooltipOverlayTest, SettingsFilesThatAreNotWhatTheyShouldBe)
{
    // One settings file and what an overlay must make of it: a damaged or foreign file falls back
    // to the defaults, and a usable key counts even beside a bad one.
    struct FileCase
    {
        const char* text;
        bool spanish;
        bool step1Seen;
    };
    const FileCase cases[] = {
        { "{\"seen\": \"step1_intro\", \"spanish\": true}", true, false }, // seen not an array: the language still counts
        { "{\"seen\": [\"step1_intro\"]}", false, true },
        { "[1, 2, 3]", false, false },
        { "not json at all", false, false },
    };
    for (const auto& c : cases)
    {
        // Written before the overlay is created, since that is when the file is read. The overlay
        // of the previous case is already destroyed, so nothing it saved can leak into this one.
        ASSERT_TRUE (TooltipOverlay::settingsFile().replaceWithText (c.text));
        TooltipOverlay overlay;
        EXPECT_EQ (overlay.isSpanish(), c.spanish) << c.text;
        EXPECT_EQ (overlay.hasSeenTooltip ("step1_intro"), c.step1Seen) << c.text;
    }
}

TEST_F (TooltipOverlayTest, EscapeAndAClickOutsideCloseTheCard)
{
    TooltipOverlay overlay;
    overlay.setSize (600, 400);
    overlay.forceShowTooltip ("step3_intro");
    // Other keys are reported as unhandled and leave the card open; Escape is consumed.
    EXPECT_FALSE (overlay.keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (overlay.isShowingTooltip());
    EXPECT_TRUE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (overlay.isShowingTooltip());

    overlay.forceShowTooltip ("step3_intro");
    const auto card = overlay.calculateTooltipBounds();
    // A click on the card itself must not close it. The second click at 5, 5 is outside, as the
    // card starts at 90, 60 for this size.
    overlay.mouseDown (clickAt (overlay, card.getCentreX(), card.getCentreY()));
    EXPECT_TRUE (overlay.isShowingTooltip());
    overlay.mouseDown (clickAt (overlay, 5, 5));
    EXPECT_FALSE (overlay.isShowingTooltip());
    EXPECT_TRUE (overlay.getCurrentTooltipId().isEmpty());
}

TEST_F (TooltipOverlayTest, AnUnknownIdShowsNothingAndAnotherIdReplacesTheCard)
{
    // Has to exist before the call whose message it catches.
    test::LogCapture logs;
    TooltipOverlay overlay;
    overlay.forceShowTooltip ("step25_intro");
    EXPECT_FALSE (overlay.isShowingTooltip());
    EXPECT_TRUE (logs.contains ("[TooltipOverlay] Tooltip not found: step25_intro"));

    overlay.forceShowTooltip ("step1_intro");
    overlay.forceShowTooltip ("step3_erase");
    EXPECT_EQ (overlay.getCurrentTooltipId(), "step3_erase");
    overlay.forceShowTooltip ("nope");
    // An unknown id doesn't close or replace the card that is already up.
    EXPECT_EQ (overlay.getCurrentTooltipId(), "step3_erase");

    // A replaced definition is what shows.
    TooltipOverlay::TooltipDefinition custom;
    // Same id as the card on display, so addTooltip has to replace the definition, not add a
    // second one.
    custom.id = "step3_erase";
    custom.title = "Other";
    overlay.addTooltip (custom);
    overlay.setSize (500, 400);
    juce::Image image (juce::Image::ARGB, 500, 400, true);
    juce::Graphics g (image);
    overlay.paint (g);
    // 5, 5 is outside the card, which starts at 40, 60, and the image began transparent, so this
    // alpha can only be the dimming.
    EXPECT_GT (image.getPixelAt (5, 5).getAlpha(), 150); // the page is dimmed
}

TEST_F (TooltipOverlayTest, TipsDrawBulletsAndOnlyNumberedStepsDrawTheirNumber)
{
    // Step number sits at the card's top right; tips start 98 px + the body below the card's top.
    const auto brightPixelsIn = [] (const juce::Image& image, juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += image.getPixelAt (x, y).getBrightness() > 0.3f ? 1 : 0;
        return count;
    };
    const auto render = [] (TooltipOverlay& overlay, const juce::String& id)
    {
        // Forced, so the result doesn't depend on which ids have been seen.
        overlay.forceShowTooltip (id);
        juce::Image image (juce::Image::ARGB, 600, 400, true);
        juce::Graphics g (image);
        overlay.paint (g);
        return image;
    };
    TooltipOverlay overlay;
    overlay.setSize (600, 400);
    const auto card = overlay.calculateTooltipBounds();
    const juce::Rectangle<int> stepArea (card.getRight() - 50, card.getY() + 12, 35, 16);
    EXPECT_GT (brightPixelsIn (render (overlay, "step1_intro"), stepArea), 0);
    // This card belongs to no numbered step, so the corner must stay dark.
    EXPECT_EQ (brightPixelsIn (render (overlay, "zoom_pan"), stepArea), 0);

    // Has a body of one line and no tips, so the tip area must stay empty; it is the counterpart
    // to step3_erase below.
    TooltipOverlay::TooltipDefinition bare;
    bare.id = "bare";
    bare.title = "T";
    bare.body = "B";
    overlay.addTooltip (bare);
    // 98 px for the parts above the tips, plus 40 px that leave room for the body text.
    const juce::Rectangle<int> tipArea (card.getX() + 20, card.getY() + 98 + 40, card.getWidth() - 40, 60);
    EXPECT_EQ (brightPixelsIn (render (overlay, "bare"), tipArea), 0);
    EXPECT_GT (brightPixelsIn (render (overlay, "step3_erase"), tipArea), 0);
}

namespace
{
class PreviewTooltipTest : public TooltipOverlayTest
{
protected:
    void TearDown() override
    {
        // The pages are gone by now, but jobs they started may still run. They end here, before
        // the base class removes the settings file and the next test begins.
        waitForDetachedJobs (5000);
        test::pumpMessages (20);
        TooltipOverlayTest::TearDown();
    }
};
} // namespace

TEST_F (PreviewTooltipTest, TheFirstTooltipWaitsForAShownPageOfUsableSize)
{
    // Needs a real window: a JUCE component counts as showing only if it and all its parents are
    // visible and on the desktop.
    TX5_SKIP_WITHOUT_DISPLAY();
    const auto folder = test::makeTempFolder ("tooltip");
    const auto file = folder.getChildFile ("loop.wav");
    ASSERT_TRUE (test::writeAudioFile (file, test::makeSine (80.0, 44100.0, 2.0, 2, 0.4f), 44100.0));

    juce::Component window;
    window.setSize (800, 600);
    window.addToDesktop (0);
    window.setVisible (true);
    {
        // The inner scope destroys the page while the window that holds it still exists.
        WavePreviewPage page { InstanceServices::fromLocator() };
        // Added without being made visible, so the file is loaded into a hidden page and the
        // request has to wait.
        window.addChildComponent (page);
        // 90 px is under the 100 px at which the overlay falls back to its fixed card.
        page.setBounds (0, 0, 90, 600);
        page.loadFile (file);
        EXPECT_EQ (page.getPendingTooltipId(), "step1_intro");
        page.setVisible (true); // too narrow: stays pending
        EXPECT_FALSE (page.getTooltipOverlay()->isShowingTooltip());
        EXPECT_EQ (page.getPendingTooltipId(), "step1_intro");

        // Hidden first, because it is the change to visible that makes the page try the pending
        // card again.
        page.setVisible (false);
        page.setBounds (window.getLocalBounds());
        page.setVisible (true);
        EXPECT_EQ (page.getTooltipOverlay()->getCurrentTooltipId(), "step1_intro");
        EXPECT_EQ (page.getTooltipOverlay()->getBounds(), page.getLocalBounds());
        EXPECT_TRUE (page.getPendingTooltipId().isEmpty());

        // Got it: the next load asks again, and shows once the page shows again.
        page.getTooltipOverlay()->getGotItButton().triggerClick();
        test::pumpMessages (10);
        page.loadFile (file);
        // Loading into a page that is already visible only leaves the request pending; the hide
        // and show below bring the card up.
        EXPECT_FALSE (page.getTooltipOverlay()->isShowingTooltip());
        page.setVisible (false);
        page.setVisible (true);
        EXPECT_EQ (page.getTooltipOverlay()->getCurrentTooltipId(), "step1_intro");
        page.getTooltipOverlay()->getDontShowButton().triggerClick();
        test::pumpMessages (10);
        page.loadFile (file);
        // The id is now marked as seen, so loading doesn't even request it.
        EXPECT_TRUE (page.getPendingTooltipId().isEmpty());
    }
    window.removeFromDesktop();
}

TEST_F (PreviewTooltipTest, LeavingLengthAsksForStep2AndStep25ShowsNothing)
{
    const auto folder = test::makeTempFolder ("tooltip");
    const auto file = folder.getChildFile ("loop.wav");
    ASSERT_TRUE (test::writeAudioFile (file, test::makeSine (80.0, 44100.0, 2.0, 2, 0.4f), 44100.0));
    // Brings a page from a fresh load to the tempo step. Continue needs a selection, and the click
    // that makes it is only posted, so the queue runs in between.
    const auto toTempo = [&file] (WavePreviewPage& page)
    {
        page.setSize (1000, 700);
        page.loadFile (file);
        page.getSelectAllButton().triggerClick();
        test::pumpMessages (10);
        page.onContinueClicked();
    };
    {
        WavePreviewPage page { InstanceServices::fromLocator() };
        toTempo (page);
        auto* overlay = page.getTooltipOverlay();
        // Shown at once, although this page is in no window, unlike the first card after a load.
        EXPECT_EQ (overlay->getCurrentTooltipId(), "step2_intro");
        EXPECT_EQ (overlay->getBounds(), page.getLocalBounds());
        overlay->getDontShowButton().triggerClick();
        test::pumpMessages (10);

        // Both flags are set by hand, so the change of step doesn't depend on a detection having
        // finished.
        page.tempoReady_ = page.spectralColorsReady_ = true;
        test::LogCapture logs;
        page.transitionToStep25();
        // The step changes even though its card has no definition; the request leaves only the log
        // message.
        EXPECT_EQ (page.currentStep_, WavePreviewPage::stepProcess);
        EXPECT_FALSE (overlay->isShowingTooltip());
        EXPECT_TRUE (logs.contains ("Tooltip not found: step25_intro"));
    }
    // After a restart the seen id still holds.
    WavePreviewPage page { InstanceServices::fromLocator() };
    toTempo (page);
    // Confirms that the tempo step was reached, so the absent card is due to the remembered id and
    // not to a failed Continue.
    EXPECT_EQ (page.currentStep_, WavePreviewPage::stepTempo);
    EXPECT_FALSE (page.getTooltipOverlay()->isShowingTooltip());
}

} // namespace tx5
