/*
 * Opens a plain JUCE window with a native title bar and saves its content as an image, without
 * using the application's own window class.
 */
#include "support/TestEnvironment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace tx5
{

// The window path itself (X workaround, a real top-level window, a snapshot) works under Xvfb.
TEST (AppWindow, OpensARealWindowAndTakesASnapshot)
{
    TX5_SKIP_WITHOUT_DISPLAY();

    juce::DocumentWindow window ("Tobrix", juce::Colours::black, juce::DocumentWindow::allButtons);
    window.setUsingNativeTitleBar (true);
    auto* content = new juce::Label ("label", "Tobrix 5");
    content->setSize (1100, 750);
    // The window takes ownership of the label and, because of the true argument, resizes itself to
    // fit the label's 1100 by 750.
    window.setContentOwned (content, true);
    window.setVisible (true);
    test::pumpUntil ([&] { return window.isShowing(); }, 2000);
    EXPECT_TRUE (window.isOnDesktop());
    EXPECT_EQ (window.getContentComponent()->getWidth(), 1100);

    const auto png = test::makeTempFolder().getChildFile ("window.png");
    EXPECT_TRUE (test::saveSnapshot (*window.getContentComponent(), png));
    EXPECT_GT (png.getSize(), 0);
}

} // namespace tx5
