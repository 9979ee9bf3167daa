/*
 * Drives a notification button by hand and checks its log lines, its pulse phase and the pixels it
 * paints. The tests advance the pulse through tick, which calls the timer callback directly, so an
 * expected phase is a number of calls times 0.05 and not a matter of elapsed time. Painting is
 * checked through render, which draws the button into an image whose pixels are then compared by
 * colour and alpha.
 */
#include "core/NotificationButton.h"

#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
// Each callback in mode 1 adds 0.05 to the phase, so three calls give 0.15.
void tick (NotificationButton& button, int count)
{
    for (int i = 0; i < count; ++i)
        button.timerCallback();
}

// The image starts out fully transparent, so the alpha read from a pixel is what the button itself
// painted. It takes its dimensions from the button, which therefore needs a size first.
juce::Image render (NotificationButton& button, bool highlighted = false, bool pressed = false)
{
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (image);
    button.paintButton (g, highlighted, pressed);
    return image;
}
} // namespace

TEST (NotificationButton, StartsVisibleAndStillInUpToDateMode)
{
    test::LogCapture log;
    NotificationButton button;
    EXPECT_EQ (button.getName(), "Notification");
    EXPECT_EQ (button.getTooltip(), "Version Info");
    EXPECT_TRUE (button.isVisible());
    EXPECT_EQ (button.getMode(), 0);
    EXPECT_FALSE (button.isPulsing());
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    EXPECT_EQ (log.lines(), juce::StringArray ({ "[NotificationButton] === constructor START ===",
                                                 "[NotificationButton] === constructor END === visible: true, mode: UpToDate" }));
}

TEST (NotificationButton, ModeOnePulsesAndModeZeroStopsButStaysVisible)
{
    test::LogCapture log;
    NotificationButton button;
    // Drops the constructor's lines, so that index 1 below is the second line of the first setMode
    // call.
    log.clear();

    button.setMode (1);
    // Setting the mode it already has is not skipped: the decision is logged again, hence the
    // count of 2.
    button.setMode (1);
    EXPECT_TRUE (button.isPulsing());
    EXPECT_EQ (log.count ("Decision: Active mode, starting 30Hz timer and showing"), 2);
    EXPECT_EQ (log.lines()[1], "[NotificationButton]   mode: UpdateAvailable");

    tick (button, 3);
    EXPECT_NEAR (button.getPulsePhase(), 0.15f, 1e-5f);

    button.setMode (0);
    EXPECT_FALSE (button.isPulsing());
    EXPECT_TRUE (button.isVisible());
    EXPECT_TRUE (log.contains ("[NotificationButton]   Decision: UpToDate mode, stopping timer, staying visible"));

    // The phase is never reset: a later pulse continues where this one stopped.
    button.setMode (1);
    tick (button, 1);
    EXPECT_NEAR (button.getPulsePhase(), 0.20f, 1e-5f);
}

TEST (NotificationButton, PhaseWrapsAfterAFullTurn)
{
    NotificationButton button;
    button.setMode (1);
    // 125 steps of 0.05 make 6.25, still just below a full turn, so nothing has wrapped yet.
    tick (button, 125);
    EXPECT_NEAR (button.getPulsePhase(), 6.25f, 1e-3f);
    tick (button, 1); // 6.30 exceeds 6.2831855
    // The wrap subtracts a turn and keeps the remainder, about 0.017; a reset to zero would miss
    // the tolerance of 0.001.
    EXPECT_NEAR (button.getPulsePhase(), 6.30f - 6.2831855f, 1e-3f);
    EXPECT_GE (button.getPulsePhase(), 0.0f);
}

TEST (NotificationButton, PaintsAGreyDiscOrAGreenPulsingOne)
{
    NotificationButton button;
    button.setSize (20, 20);

    // Up to date: a faint grey disc with the "i" stem at the centre.
    auto still = render (button);
    const auto stem = still.getPixelAt (10, 11);
    EXPECT_GT (stem.getAlpha(), 100);
    EXPECT_EQ (stem.getRed(), stem.getGreen());
    const auto disc = still.getPixelAt (5, 10);
    // 0.1 of 255 is 25.5, and the tolerance of 3 leaves room for rounding and blending.
    EXPECT_NEAR (disc.getAlpha(), 26, 3); // alpha 0.1
    // 0.25 of 255 is about 64, just above the limit of 60.
    EXPECT_GT (render (button, true).getPixelAt (5, 10).getAlpha(), 60); // highlighted: 0.25

    // Update waiting: green, and the disc breathes with the phase.
    button.setMode (1);
    // No tick has run yet, so this is phase 0, where the sine is at its middle value.
    const auto brightDisc = render (button).getPixelAt (5, 12);
    EXPECT_GT (brightDisc.getGreen(), brightDisc.getRed() + 100);
    tick (button, 94); // phase 4.7: sin near -1, the dimmest point
    const auto dimDisc = render (button).getPixelAt (5, 12);
    EXPECT_LT (dimDisc.getAlpha(), brightDisc.getAlpha());
    const auto arrow = render (button).getPixelAt (10, 8);
    EXPECT_GT (arrow.getAlpha(), 150);
    EXPECT_GT (arrow.getGreen(), 200);
}

TEST (NotificationButton, ScreenshotsOfBothModes)
{
    NotificationButton button;
    button.setSize (40, 40);
    const auto folder = test::makeTempFolder ("shots");
    EXPECT_TRUE (test::saveSnapshot (button, folder.getChildFile ("notification_up_to_date.png")));
    button.setMode (1);
    EXPECT_TRUE (test::saveSnapshot (button, folder.getChildFile ("notification_update_available.png")));
}

} // namespace tx5
