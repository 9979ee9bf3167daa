/*
 * Runs PatternLibraryDialog::showDialog through its real modal loop and checks what it hands back.
 * The call blocks until the window closes, so a test first queues a lambda; the modal loop
 * delivers it, and the lambda finds the window by title, acts on the dialog and has to bring the
 * loop to an end. A chosen row comes back as a PatternSet, and a closed or cancelled library comes
 * back as null.
 */
#include "PatternLibraryFixture.h"

#include "core/PluginPreviewService.h"
#include "core/ServiceRegistry.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

using test::stepsWithHitsAt;

// Searches JUCE's list of top-level windows by title, so it needs no pointer from showDialog. Null
// means the library is not open, which the tests also use after the call to prove the window is
// gone.
juce::DialogWindow* findLibraryWindow()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (window->getName() == "Pattern Library")
                return window;
    return nullptr;
}

class ShowPatternLibrary : public test::PatternLibraryFixture
{
protected:
    void SetUp() override
    {
        TX5_SKIP_WITHOUT_DISPLAY();
        PatternLibraryFixture::SetUp();
    }

    /** Runs showDialog while a posted call acts on the open window; the act must end the modal loop. */
    std::unique_ptr<PatternSet> show (const juce::String& genre, float variation,
                                      std::function<void (juce::DialogWindow&, PatternLibraryDialog&)> act,
                                      PatternLibraryDialog::SampleSource source = {})
    {
        // Queued before showDialog is entered, because nothing after that call runs until the
        // window has closed. The loop inside showDialog is what delivers this lambda.
        juce::MessageManager::callAsync ([act = std::move (act)] {
            auto* window = findLibraryWindow();
            auto* dialog = window != nullptr ? dynamic_cast<PatternLibraryDialog*> (window->getContentComponent())
                                             : nullptr;
            // The act cannot run without a dialog. If a window is there all the same it is closed
            // here, otherwise showDialog would not return and the test would hang.
            if (dialog == nullptr)
            {
                ADD_FAILURE() << "no library window";
                if (window != nullptr)
                    window->exitModalState (0);
                return;
            }
            act (*window, *dialog);
        });
        // The first null stands for the service registry and the second for the parent component;
        // the test of the parent's deletion passes real ones.
        return PatternLibraryDialog::showDialog (nullptr, nullptr, genre, std::move (source), variation);
    }
};

// Jazz is the first genre, so finding "rock" selected shows that "ROCK" was matched and is not
// just the default. Row indices start at 0: index 1 is Bravo and index 2 is Charlie.
TEST_F (ShowPatternLibrary, UseSelectedReturnsACopyOfTheChosenSetFromTheCallersGenreIgnoringCase)
{
    learn ("Beat_Kick", DrumCategory::Kick, stepsWithHitsAt (16, { 0, 8 }), "jazz");
    test::LogCapture log;
    bool asked = false;
    auto set = show (
        "ROCK", 0.0f,
        [] (juce::DialogWindow& window, PatternLibraryDialog& dialog) {
            EXPECT_TRUE (window.isCurrentlyModal());
            EXPECT_TRUE (window.isResizable());
            EXPECT_FALSE (window.isUsingNativeTitleBar());
            EXPECT_EQ (window.getBackgroundColour(), juce::Colour (0xff0e0e0e));
            // The slack, 892 to 908 by 568 to 632, allows for the border and title bar that JUCE
            // draws inside the window.
            EXPECT_NEAR (dialog.getWidth(), 900, 8);
            EXPECT_NEAR (dialog.getHeight(), 600, 32);
            EXPECT_EQ (dialog.getGenres()[(size_t) dialog.getSelectedGenreIndex()].name, "rock");
            EXPECT_TRUE ((bool) dialog.getPreviewEngine().sampleSource);
            dialog.selectPattern (1);
            // triggerClick only posts the click, so the window and dialog stay valid until this
            // lambda has returned.
            findButton (dialog, "Use Selected")->triggerClick();
        },
        [&asked] (DrumCategory) {
            asked = true;
            return juce::File();
        });
    ASSERT_NE (set, nullptr);
    EXPECT_EQ (set->name, "Bravo");
    EXPECT_EQ (set->genre, "rock");
    EXPECT_EQ (set->categoryPatterns.size(), 2u);
    EXPECT_TRUE (log.contains ("[PatternLibraryDialog] Sample source callback set"));
    EXPECT_TRUE (log.contains ("[PatternLibraryDialog] Returning selected pattern"));
    EXPECT_EQ (findLibraryWindow(), nullptr);
}

TEST_F (ShowPatternLibrary, ADoubleClickReturnsThatRowsSetWithItsVariation)
{
    auto set = show ("rock", 1.0f, [] (juce::DialogWindow&, PatternLibraryDialog& dialog) {
        EXPECT_FLOAT_EQ (dialog.getVariation(), 1.0f);
        auto& row = *dialog.getPatternItems()[2];
        // The event is built by hand with a click count of 2 and no drag, and goes straight to the
        // row without passing through the desktop's mouse handling.
        row.mouseDoubleClick (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f,
                                                0.0f, 0.0f, 0.0f, &row, &row, juce::Time::getCurrentTime(), {},
                                                juce::Time::getCurrentTime(), 2, false));
    });
    ASSERT_NE (set, nullptr);
    EXPECT_EQ (set->name, "Charlie");
}

// The sequencer's page going (a plug-in editor closed) ends the library: its preview plays through the page's
// instance, which may go next.
TEST_F (ShowPatternLibrary, TheParentsDeletionEndsTheLibraryAndItsPreview)
{
    ServiceRegistry registry;
    auto service = std::make_unique<PluginPreviewService>();
    service->setHostSampleRate (44100.0);
    // The reference is taken before the unique_ptr is moved away. The service object itself stays
    // at its address, so the mixer can still be used until shutdownAll at the end.
    auto& mixer = service->getMixer();
    mixer.prepareToPlay (512, 44100.0);
    registry.registerService ("preview_audio", std::move (service));
    auto parent = std::make_unique<juce::Component>();

    test::LogCapture log;
    // show() passes no registry or parent, so this test queues its own call.
    juce::MessageManager::callAsync ([&parent] {
        auto* window = findLibraryWindow();
        auto* dialog = window != nullptr ? dynamic_cast<PatternLibraryDialog*> (window->getContentComponent()) : nullptr;
        ASSERT_NE (dialog, nullptr);
        dialog->selectPattern (0);
        // The preview has to be running before the parent goes, or the silence checked below would
        // prove nothing.
        dialog->getPreviewEngine().start();
        parent.reset();
        // Looks again in a later message, which gives the dialog a turn to react to the deletion.
        // A window still open is reported and then closed, so that showDialog can return.
        juce::MessageManager::callAsync ([] {
            if (auto* left = findLibraryWindow())
            {
                ADD_FAILURE() << "the library outlived its parent";
                left->exitModalState (0);
            }
        });
    });
    EXPECT_EQ (PatternLibraryDialog::showDialog (&registry, parent.get(), "rock", {}, 0.0f), nullptr);
    EXPECT_EQ (findLibraryWindow(), nullptr);
    EXPECT_TRUE (log.contains ("[PatternPreviewEngine] Connected to the plug-in preview mixer"));
    EXPECT_TRUE (log.contains ("[PatternPreviewEngine] Disconnecting from audio"));
    juce::AudioBuffer<float> out (2, 512);
    // 20 blocks of 512 samples are about 232 ms at 44100 Hz. The buffer is cleared before each
    // block, so a non-zero sample can only come from the mixer.
    for (int block = 0; block < 20; ++block)
    {
        out.clear();
        mixer.getNextAudioBlock (juce::AudioSourceChannelInfo (out));
        ASSERT_EQ (out.getMagnitude (0, 512), 0.0f) << block;
    }
    registry.shutdownAll();
}

// One way to close the library without choosing. The label becomes part of the test's name, so it
// must be unique and hold only letters, digits and underscores; close has to end the modal loop.
struct CloseCase
{
    const char* label;
    std::function<void (juce::DialogWindow&, PatternLibraryDialog&)> close;
};

class ClosingPatternLibrary : public ShowPatternLibrary, public ::testing::WithParamInterface<CloseCase>
{
};

TEST_P (ClosingPatternLibrary, ReturnsNoSet)
{
    test::LogCapture log;
    EXPECT_EQ (show ("rock", 0.0f, GetParam().close), nullptr);
    EXPECT_TRUE (log.contains ("[PatternLibraryDialog] === showDialog END (no selection) ==="));
    EXPECT_EQ (findLibraryWindow(), nullptr);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, ClosingPatternLibrary,
    ::testing::Values (
        CloseCase { "cancel", [] (juce::DialogWindow&, PatternLibraryDialog& d) { test::PatternLibraryFixture::findButton (d, "Cancel")->triggerClick(); } },
        CloseCase { "escape",
                    [] (juce::DialogWindow& w, PatternLibraryDialog&) {
                        // Called through the Component base, where keyPressed is public; virtual
                        // dispatch still reaches the window's own handler.
                        static_cast<juce::Component&> (w).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
                    } },
        CloseCase { "close_button", [] (juce::DialogWindow& w, PatternLibraryDialog&) { w.closeButtonPressed(); } }),
    [] (const auto& info) { return std::string (info.param.label); });

// "polka" matches no genre, so index 0 stays selected. The amount of 0.5 is kept and shown, yet
// the kick steps of the current sets still equal those of the base sets.
TEST_F (ShowPatternLibrary, AnUnknownGenreLeavesTheFirstGenreUnvariedWhileTheSliderShowsTheAmount)
{
    auto set = show ("polka", 0.5f, [] (juce::DialogWindow&, PatternLibraryDialog& dialog) {
        EXPECT_EQ (dialog.getSelectedGenreIndex(), 0);
        EXPECT_FLOAT_EQ (dialog.getVariation(), 0.5f);
        // The slider is recognised by its maximum of 1.0.
        auto* variation = findChild<juce::Slider> (dialog, [] (juce::Slider& s) { return s.getMaximum() == 1.0; });
        EXPECT_DOUBLE_EQ (variation->getValue(), 0.5);
        const auto& current = dialog.getCurrentPatternSets();
        const auto& base = dialog.getBasePatternSets();
        ASSERT_EQ (current.size(), base.size());
        for (size_t i = 0; i < current.size(); ++i)
            EXPECT_EQ (current[i].categoryPatterns.at (DrumCategory::Kick).steps,
                       base[i].categoryPatterns.at (DrumCategory::Kick).steps);
        findButton (dialog, "Use Selected")->triggerClick();
    });
    ASSERT_NE (set, nullptr);
    EXPECT_EQ (set->name, "Delta") << "jazz, the first genre";
}

TEST_F (ShowPatternLibrary, WithNoGenreUseSelectedWarnsAndTheDialogStaysOpen)
{
    writeGenres ("");
    test::LogCapture log;
    auto set = show ({}, 0.0f, [&log] (juce::DialogWindow& window, PatternLibraryDialog& dialog) {
        EXPECT_TRUE (dialog.getGenres().empty());
        findButton (dialog, "Use Selected")->triggerClick();
        // The posted click has to be handled while the lambda is still running, otherwise the log
        // and the modal state would be checked too early. Cancel then ends the loop.
        test::pumpMessages (50);
        EXPECT_TRUE (log.contains ("[PatternLibraryDialog] WARNING: Invalid pattern index, doing nothing"));
        EXPECT_TRUE (window.isCurrentlyModal());
        findButton (dialog, "Cancel")->triggerClick();
    });
    EXPECT_EQ (set, nullptr);
}

} // namespace
} // namespace tx5
