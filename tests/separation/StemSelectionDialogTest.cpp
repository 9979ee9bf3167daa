/*
 * Checks the stem selection dialog first as a bare component and then as a modal window launched
 * over an owner. Both routes press its buttons, found by their visible text, and read the answer
 * from a callback as a pair of flags, proceed and wants-808s; an empty optional means the callback
 * never ran. Clicks and window changes go through the message loop, so the tests pump messages
 * before they look at the outcome.
 */
#include "separation/StemSelectionDialog.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <optional>

namespace tx5
{
namespace
{

// Searches direct children only and compares the whole text, so a reworded button gives nullptr.
juce::Button* findButton (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            if (button->getButtonText() == text)
                return button;
    return nullptr;
}

// Returns the first dialog window of the whole process, so the tests need no other one to be open
// at the time.
juce::DialogWindow* findDialogWindow()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            return window;
    return nullptr;
}

using Answer = std::optional<std::pair<bool, bool>>;

TEST (StemSelectionDialog, LaysOutItsTogglesAndButtons)
{
    StemSelectionDialog dialog;
    EXPECT_EQ (dialog.getWidth(), 360);
    EXPECT_EQ (dialog.getHeight(), 200);
    // Both buttons keep 16 pixels to the edges: the bottom is at 152 + 32 = 184 of 200, and OK
    // ends at 264 + 80 = 344 of 360.
    EXPECT_EQ (findButton (dialog, "Cancel")->getBounds(), juce::Rectangle<int> (16, 152, 80, 32));
    EXPECT_EQ (findButton (dialog, "OK")->getBounds(), juce::Rectangle<int> (264, 152, 80, 32));
    // The toggles are centred, (360 - 160) / 2 = 100, and the second sits 28 + 6 = 34 pixels below
    // the first.
    EXPECT_EQ (findButton (dialog, "Drums")->getBounds(), juce::Rectangle<int> (100, 53, 160, 28));
    EXPECT_EQ (findButton (dialog, "808s (bass)")->getBounds(), juce::Rectangle<int> (100, 87, 160, 28));

    dialog.setSize (20, 20); // smaller than its margins
    EXPECT_EQ (findButton (dialog, "OK")->getHeight(), 0);
}

struct ClickCase
{
    const char* label;
    // Button texts, pressed in this order.
    std::vector<const char*> clicks;
    // Empty when the callback must not run at all.
    Answer expected;
};

class DialogClicks : public ::testing::TestWithParam<ClickCase>
{
};

TEST_P (DialogClicks, AnswerThroughTheCallback)
{
    StemSelectionDialog dialog;
    Answer answer;
    dialog.onResult = [&] (bool proceed, bool wants808s) { answer = std::make_pair (proceed, wants808s); };
    for (const auto* text : GetParam().clicks)
    {
        // triggerClick only posts the click, so messages are pumped before the next click or the
        // checks.
        findButton (dialog, text)->triggerClick();
        test::pumpMessages (20);
    }
    EXPECT_EQ (answer, GetParam().expected);
    EXPECT_TRUE (findButton (dialog, "Drums")->getToggleState()) << "drums stay on";
}

// Cancel answers false for the 808s although that toggle was switched on first. The label becomes
// part of the test name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (
    Cases, DialogClicks,
    ::testing::Values (ClickCase { "ok_untouched", { "OK" }, std::make_pair (true, false) },
                       ClickCase { "ok_with_808s", { "808s (bass)", "OK" }, std::make_pair (true, true) },
                       ClickCase { "ok_after_toggling_back", { "808s (bass)", "808s (bass)", "OK" }, std::make_pair (true, false) },
                       ClickCase { "cancel", { "808s (bass)", "Cancel" }, std::make_pair (false, false) },
                       ClickCase { "drums_toggle_is_fixed", { "Drums" }, std::nullopt }),
    [] (const auto& info) { return std::string (info.param.label); });

TEST (StemSelectionDialog, PaintsItsBackgroundAndBorder)
{
    StemSelectionDialog dialog;
    const auto image = dialog.createComponentSnapshot (dialog.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colour (255, 200, 80));
    // Column 359 is the last of 360, so this samples the right border halfway down.
    EXPECT_EQ (image.getPixelAt (359, 100), juce::Colour (255, 200, 80));
    EXPECT_EQ (image.getPixelAt (8, 8), juce::Colour (35, 35, 40));
    EXPECT_EQ (image.getPixelAt (180, 30), juce::Colour (35, 35, 40)) << "the title label stays hidden";
    EXPECT_TRUE (test::saveSnapshot (dialog, test::makeTempFolder ("shots").getChildFile ("stem_selection_dialog.png")));
}

class StemSelectionWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TX5_SKIP_WITHOUT_DISPLAY();
        owner_.setSize (800, 600);
        owner_.addToDesktop (0);
        owner_.setVisible (true);
    }

    // Closes a window that a failed assertion left open. Its callback holds this fixture, and the
    // next test would find the old window instead of its own.
    void TearDown() override
    {
        if (auto* window = findDialogWindow())
            window->exitModalState (0);
        test::pumpUntil ([] { return findDialogWindow() == nullptr; }, 2000);
    }

    // Waits for the window to show up and returns nullptr if it does not in time, so callers
    // assert on the result first.
    juce::DialogWindow* launch()
    {
        StemSelectionDialog::launchAsModal (&owner_, [this] (bool proceed, bool wants808s) {
            answer_ = std::make_pair (proceed, wants808s);
        });
        test::pumpUntil ([] { return findDialogWindow() != nullptr; }, 2000);
        return findDialogWindow();
    }

    juce::Component owner_;
    Answer answer_;
};

TEST_F (StemSelectionWindow, OpensAsATitledModalWindowAndOkAnswers)
{
    auto* window = launch();
    ASSERT_NE (window, nullptr);
    // The three escaped bytes are an em dash in UTF-8, hence fromUTF8 rather than the plain
    // constructor.
    EXPECT_EQ (window->getName(), juce::String::fromUTF8 ("Tobrix \xe2\x80\x94 Stem selection"));
    EXPECT_TRUE (window->isCurrentlyModal());
    EXPECT_FALSE (window->isResizable());
    auto* content = dynamic_cast<StemSelectionDialog*> (window->getContentComponent());
    ASSERT_NE (content, nullptr);
    // On a bare X server (no window manager) JUCE grows the window by the frame it expected, a few pixels.
    EXPECT_NEAR (content->getWidth(), 360, 8);
    EXPECT_NEAR (content->getHeight(), 200, 32);
    EXPECT_EQ (window->getBounds().getCentre().getX(), owner_.getScreenBounds().getCentreX()) << "centred on its owner";
    EXPECT_TRUE (test::saveSnapshot (*window, test::makeTempFolder ("shots").getChildFile ("stem_selection_window.png")));

    findButton (*content, "OK")->triggerClick();
    ASSERT_TRUE (test::pumpUntil ([] { return findDialogWindow() == nullptr; }, 2000));
    EXPECT_EQ (answer_, std::make_optional (std::make_pair (true, false)));
}

TEST_F (StemSelectionWindow, EscapeAndTheCloseButtonAnswerNothing)
{
    auto* window = launch();
    ASSERT_NE (window, nullptr);
    // The call through the base class is still virtual and reaches the window's own key handling.
    static_cast<juce::Component*> (window)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (test::pumpUntil ([] { return findDialogWindow() == nullptr; }, 2000));
    EXPECT_FALSE (answer_.has_value());

    // The second launch writes to the same answer_, which is still empty, so the last check covers
    // the close button alone.
    window = launch();
    ASSERT_NE (window, nullptr);
    window->closeButtonPressed();
    ASSERT_TRUE (test::pumpUntil ([] { return findDialogWindow() == nullptr; }, 2000));
    EXPECT_FALSE (answer_.has_value());
}

} // namespace
} // namespace tx5
