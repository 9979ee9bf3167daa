/*
 * Opens the category editor through its launcher, waits for the window, checks its title and the
 * log, and closes it again.
 */
#include "sequencer/CategoryEditorLauncher.h"

#include "analysis/classify/editor/CategoryEditorDialog.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

// Recognises the editor by its content component, so another open dialog is not mistaken for it.
juce::DialogWindow* editorWindow()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (dynamic_cast<CategoryEditorDialog*> (window->getContentComponent()) != nullptr)
                return window;
    return nullptr;
}

TEST (CategoryEditorLauncher, OpensTheEditorOnTheStore)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    test::LogCapture logs;
    CategoryEditorLauncher::open();
    ASSERT_TRUE (test::pumpUntil ([] { return editorWindow() != nullptr; }));
    EXPECT_EQ (editorWindow()->getName(), "Category Editor");
    EXPECT_FALSE (logs.contains ("not available"));
    editorWindow()->exitModalState (0);
    // Closing completes on the message loop, and a leftover window would remain for later tests.
    EXPECT_TRUE (test::pumpUntil ([] { return editorWindow() == nullptr; }));
}

} // namespace
} // namespace tx5
