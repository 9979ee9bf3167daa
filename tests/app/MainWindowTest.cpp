/*
 * Drives the real MainWindow on a display and checks how it passes work to its RootComponent. The
 * tests cover the opening size and look, the question asked when closing during a batch, the
 * forwarding of file drags, and the F1 presses that switch debug mode. Effects that arrive through
 * the message loop are awaited with pumpUntil() or pumpMessages() before they are checked.
 */
#include "app/MainWindow.h"

#include "core/root/RootComponent.h"
#include "core/root/RootWorkflowTestSupport.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <set>

namespace tx5
{

namespace
{
// Searches direct children only, by exact button text, and returns null if none matches.
juce::Button* findButton (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            if (button->getButtonText() == text)
                return button;
    return nullptr;
}
} // namespace

TEST (MainWindow, OpensBorderlessAt1100By750OnTheHomePage)
{
    TX5_SKIP_WITHOUT_DISPLAY();

    MainWindow window ("Tobrix");
    ASSERT_TRUE (test::pumpUntil ([&] { return window.isShowing(); }, 3000));
    test::pumpMessages (100);

    EXPECT_EQ (window.getName(), "Tobrix");
    EXPECT_EQ (window.getWidth(), 1100);
    EXPECT_EQ (window.getHeight(), 750);
    EXPECT_FALSE (window.isUsingNativeTitleBar());
    EXPECT_EQ (window.getTitleBarHeight(), 0);
    EXPECT_EQ (window.getBorderThickness(), juce::BorderSize<int> (0));
    EXPECT_TRUE (window.isResizable());

    auto* root = window.getRootComponent();
    ASSERT_NE (root, nullptr);
    // With no title bar and no border, the root component covers the full window area.
    EXPECT_EQ (root->getBounds(), juce::Rectangle<int> (0, 0, 1100, 750));
    EXPECT_EQ (root->getCurrentPage(), 0);

    const auto centre = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea.getCentre();
    EXPECT_NEAR (window.getBounds().getCentreX(), centre.getX(), 2);
    EXPECT_NEAR (window.getBounds().getCentreY(), centre.getY(), 2);

    const auto png = test::makeTempFolder ("shots").getChildFile ("main_window_home.png");
    ASSERT_TRUE (test::saveSnapshot (window, png));
    const auto image = juce::ImageFileFormat::loadFrom (png);
    ASSERT_EQ (image.getWidth(), 1100);
    ASSERT_EQ (image.getHeight(), 750);
    // Samples every fifth pixel in both directions, 220 by 150 points, and counts distinct
    // colours. A window that painted nothing would show a single colour or very few.
    std::set<juce::uint32> colours;
    for (int y = 0; y < image.getHeight(); y += 5)
        for (int x = 0; x < image.getWidth(); x += 5)
            colours.insert (image.getPixelAt (x, y).getARGB());
    EXPECT_GT (colours.size(), 3u) << "the window image is blank";

    // Setting this variable to a folder keeps a copy of the screenshot there after the run.
    if (const auto* keep = std::getenv ("TX5_KEEP_SCREENSHOTS"))
        png.copyFileTo (juce::File (juce::String (keep)).getChildFile (png.getFileName()));
}

TEST (MainWindow, CloseDuringABatchAsksFirstAndContinueKeepsTheWindow)
{
    TX5_SKIP_WITHOUT_DISPLAY();

    MainWindow window ("Tobrix");
    auto* root = window.getRootComponent();
    ASSERT_NE (root, nullptr);
    // Sets the flag directly to stand for a running batch; no separation is started.
    root->batchSeparationActive_ = true;

    window.closeButtonPressed();
    juce::AlertWindow* alert = nullptr;
    // The condition also stores the alert it finds, so the pointer is valid for the button lookups
    // once the wait succeeds.
    ASSERT_TRUE (test::pumpUntil ([&] { return (alert = test::findAlert ("Batch Processing In Progress")) != nullptr; }, 3000));
    EXPECT_NE (findButton (*alert, "Exit Anyway"), nullptr);
    auto* keepGoing = findButton (*alert, "Continue Processing");
    ASSERT_NE (keepGoing, nullptr);

    // triggerClick() posts the click as a message, so the alert closes only while messages are
    // pumped. Neither alert nor keepGoing may be used after that.
    keepGoing->triggerClick();
    EXPECT_TRUE (test::pumpUntil ([&] { return test::findAlert ("Batch Processing In Progress") == nullptr; }, 3000));
    EXPECT_TRUE (window.isOnDesktop());
    // Continuing must leave the batch flag set as well as the window open.
    EXPECT_TRUE (root->batchSeparationActive_.load());
}

TEST (MainWindow, CloseWithoutABatchAsksNothing)
{
    TX5_SKIP_WITHOUT_DISPLAY();

    MainWindow window ("Tobrix");
    window.closeButtonPressed(); // no application object here: the quit request goes nowhere
    test::pumpMessages (100);
    EXPECT_EQ (test::findAlert ("Batch Processing In Progress"), nullptr);
}

TEST (MainWindow, FileDragsAreForwardedToTheRootComponent)
{
    TX5_SKIP_WITHOUT_DISPLAY();

    MainWindow window ("Tobrix");
    juce::StringArray lines;
    {
        // The capture begins after the window is built, which keeps construction messages out. The
        // matching lines are copied to the outer list because the capture ends with this block.
        test::LogCapture capture;
        window.fileDragEnter ({ "/tmp/a.wav" }, 5, 5);
        window.filesDropped ({ "/tmp/a.wav" }, 5, 5);
        for (const auto& line : capture.lines())
            if (line.startsWith ("[MainWindow]") || line.startsWith ("[RootComponent]"))
                lines.add (line);
    }

    // Two calls give four lines: each handler in the window logs first, then the root component's
    // handler logs as it passes the event on.
    EXPECT_EQ (lines, juce::StringArray ({ "[MainWindow] fileDragEnter called - forwarding to RootComponent",
                                          "[RootComponent] fileDragEnter called - forwarding to InitialPage",
                                          "[MainWindow] filesDropped called - forwarding to RootComponent",
                                          "[RootComponent] filesDropped called - forwarding to InitialPage" }));
}

} // namespace tx5

namespace tx5
{

TEST (MainWindow, TenF1KeyPressesThroughTheWindowShowTheDebugPages)
{
    TX5_SKIP_WITHOUT_DISPLAY();

    MainWindow window ("Tobrix");
    ASSERT_TRUE (test::pumpUntil ([&] { return window.isShowing(); }, 3000));
    auto* root = window.getRootComponent();
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);

    // Keys reach the focused page first; the home page does not use F1, so it bubbles up to the root.
    root->getPage (0)->grabKeyboardFocus();
    // Sends the keys through the window's peer, so they take the normal route from the focused
    // component up through its parents.
    for (int i = 0; i < 10; ++i)
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::F1Key));
    EXPECT_TRUE (root->isDebugModeOn());
    // Debug mode shifts the container of the pages 184 pixels to the right.
    EXPECT_EQ (root->getPage (0)->getParentComponent()->getX(), 184);

    // Ten further presses switch the mode off again, so the count has to start afresh after each
    // switch.
    for (int i = 0; i < 10; ++i)
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::F1Key));
    EXPECT_FALSE (root->isDebugModeOn());
}

} // namespace tx5
