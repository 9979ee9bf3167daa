/*
 * Exercises the pattern preview dialog inside a real desktop window, so it needs a display. The
 * fixture opens the window through showDialogAsync and stores whatever the callbacks deliver in
 * its own fields, which the tests then compare. Windows are found by title, so one must be gone
 * before the next with the same title is opened. Two child windows, for adding a category and for
 * spectral separation, are driven as a user would, including the case where the preview disappears
 * before their answer comes. A parameterised suite repeats the spectral round trip on several
 * grids.
 */
#include "PatternPreviewFixture.h"

#include "patterns/SpectralSeparateDialog.h"
#include "support/LogCapture.h"
#include "support/SyntheticMouse.h"

namespace tx5
{
namespace
{

using Dialog = PatternPreviewDialog;

// Serves as the lookup key for the window: if the dialog's title changes, open() finds nothing and
// returns null.
constexpr const char* title = "Learn Pattern from Audio";

/** Opens the window through showDialogAsync and records what reaches the caller. */
class PatternPreviewWindow : public test::PatternPreviewFixture
{
protected:
    void SetUp() override
    {
        TX5_SKIP_WITHOUT_DISPLAY();
        PatternPreviewFixture::SetUp();
    }

    // GoogleTest runs this even after a failed assertion or a skip, so a window may or may not be
    // left. It is looked up afresh because window_ may point to one already deleted.
    void TearDown() override
    {
        if (auto* window = test::findDesktopWindow<juce::DialogWindow> (title))
            window->exitModalState (0);
        test::windowGoes (title);
        PatternPreviewFixture::TearDown();
    }

    // Bars follow from the steps at sixteen per bar, so 32 steps make two bars and 128 make eight.
    // The callbacks capture this fixture, so the window must not outlive the test. Returns null if
    // no window with the title holds a preview dialog.
    Dialog* open (int gridSteps = 16, const juce::StringArray& genres = { "Hip Hop", "Rock" },
                  juce::Component* parent = nullptr)
    {
        Dialog::showDialogAsync (
            nullptr, parent, test::makeExtraction (gridSteps / 16, gridSteps), "Beat.wav", test::shared (test::makeLoopAudio (rate, 2.0f)), rate,
            genres,
            [this] (const Dialog::Result& r) {
                results_.push_back (r);
                // Looked up inside the callback itself, because afterwards the window may already
                // be closing.
                dialogWhileCalled_ = findDialog() != nullptr;
            },
            [this] (DrumCategory c, int step) { hits_.push_back ({ c, step }); }, [] (float, float) {},
            [this] { ++stops_; });
        // No messages are pumped before this lookup, so it succeeds only if the window exists as
        // soon as showDialogAsync returns.
        window_ = test::findDesktopWindow<juce::DialogWindow> (title);
        return findDialog();
    }

    Dialog* findDialog() const
    {
        auto* window = test::findDesktopWindow<juce::DialogWindow> (title);
        return window != nullptr ? dynamic_cast<Dialog*> (window->getContentComponent()) : nullptr;
    }

    // Not owned, set again by each open(), and dangling once the window has gone.
    juce::DialogWindow* window_ = nullptr;
    // One entry per result callback, so its size also counts the calls.
    std::vector<Dialog::Result> results_;
    std::vector<std::pair<DrumCategory, int>> hits_;
    int stops_ = 0;
    bool dialogWhileCalled_ = false;
};

TEST_F (PatternPreviewWindow, OpensModalAtOnceWithItsSizeTitleAndGenres)
{
    // Must exist before open(), as the size is logged while the window is being opened.
    test::LogCapture logs;
    auto* dialog = open (16);
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (window_->isCurrentlyModal());
    EXPECT_FALSE (window_->isResizable());
    EXPECT_FALSE (window_->isUsingNativeTitleBar());
    EXPECT_EQ (window_->getBackgroundColour().getARGB(), 0xff1a1a2eu);
    EXPECT_EQ (dialog->getWidth(), 750);
    EXPECT_EQ (dialog->getHeight(), 803);
    EXPECT_EQ (window_->getContentComponent()->getBounds().getWidth(), 750);
    // Genre ids are the index plus one, so index 1 has id 2; JUCE keeps id 0 for "nothing
    // selected".
    EXPECT_EQ (dialog->getGenreCombo().getNumItems(), 2);
    EXPECT_EQ (dialog->getGenreCombo().getItemId (1), 2);
    EXPECT_EQ (dialog->getGenreCombo().getText(), "Hip Hop");
    EXPECT_EQ (dialog->getPatternNameEditor().getText(), "Beat");
    EXPECT_TRUE ((bool) dialog->hitTriggerCallback && (bool) dialog->stepAudioCallback && (bool) dialog->stopAudioCallback);
    EXPECT_TRUE (logs.contains ("[PatternPreviewDialog] showDialogAsync: 750 x 803"));
    EXPECT_FALSE (logs.contains ("scrolling enabled"));

    dialog->setSize (900, 803);
    EXPECT_EQ (window_->getContentComponent()->getWidth(), 900) << "the window follows its content";
}

// Both grids end at a width of 1400, but only the 128-step one has to scroll inside it. An empty
// genre list must leave the combo with no item and no selection.
TEST_F (PatternPreviewWindow, WidthClampsAndEmptyGenresShowOptional)
{
    struct WidthCase
    {
        int steps;
        int width;
        bool scrolling;
    };
    for (const auto& c : { WidthCase { 64, 1400, false }, WidthCase { 128, 1400, true } })
    {
        test::LogCapture logs;
        auto* dialog = open (c.steps, {});
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getWidth(), c.width);
        EXPECT_EQ (dialog->getHeight(), 803);
        EXPECT_EQ (dialog->getGenreCombo().getNumItems(), 0);
        EXPECT_EQ (dialog->getGenreCombo().getSelectedId(), 0);
        EXPECT_EQ (dialog->getGenreCombo().getText(), "");
        EXPECT_EQ (logs.contains ("(scrolling enabled)"), c.scrolling) << c.steps;
        dialog->saveAndClose();
        // The next pass searches by the same title, so this window has to be gone first.
        ASSERT_TRUE (test::windowGoes (title));
        EXPECT_EQ (results_.back().genre, "") << "an unedited custom field and no genre";
    }
}

TEST_F (PatternPreviewWindow, CentresOnTheParent)
{
    juce::Component parent;
    parent.setBounds (100, 80, 900, 700);
    parent.addToDesktop (0);
    parent.setVisible (true);
    ASSERT_NE (open (16, {}, &parent), nullptr);
    EXPECT_NEAR (window_->getScreenBounds().getCentreX(), parent.getScreenBounds().getCentreX(), 2);
    // Closed here because the parent is a local: it is destroyed at the end of this body, before
    // TearDown runs.
    window_->exitModalState (0);
    test::windowGoes (title);
}

// One filled step gives one saved pattern, so rows without hits are left out. The emptied name
// falls back to "Beat", and the custom genre wins over the selected "Hip Hop" and is stored in
// lower case.
TEST_F (PatternPreviewWindow, SaveAndCancelCallTheCallerOnceThenTheWindowGoes)
{
    for (const bool save : { true, false })
    {
        results_.clear();
        auto* dialog = open();
        ASSERT_NE (dialog, nullptr);
        dialog->getCategoryRows()[0].steps[4] = 100;
        dialog->getCustomGenreEditor().setText ("Trap");
        dialog->getPatternNameEditor().setText ("");
        auto& button = save ? dialog->getSaveButton() : dialog->getCancelButton();
        button.triggerClick();
        // triggerClick only posts the click, so both clicks are waiting before either is handled;
        // still just one result may arrive.
        button.triggerClick();
        ASSERT_TRUE (test::windowGoes (title)) << save;
        ASSERT_EQ (results_.size(), 1u) << save;
        EXPECT_TRUE (dialogWhileCalled_) << "the caller hears while the dialog exists";
        EXPECT_EQ (results_[0].accepted, save);
        if (save)
        {
            EXPECT_EQ (results_[0].patternName, "Beat");
            EXPECT_EQ (results_[0].genre, "trap");
            EXPECT_EQ (results_[0].patterns.size(), 1u);
        }
    }
}

// Unlike the Cancel button, which reports a result with accepted false, these two ways out report
// nothing at all.
TEST_F (PatternPreviewWindow, EscapeAndTheCloseButtonEndItWithoutACallback)
{
    for (const bool escape : { true, false })
    {
        ASSERT_NE (open(), nullptr);
        // The key goes straight to the window through the public Component method, so the test
        // doesn't depend on keyboard focus.
        if (escape)
            static_cast<juce::Component*> (window_)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        else
            window_->getCloseButton()->triggerClick();
        EXPECT_TRUE (test::windowGoes (title)) << escape;
    }
    EXPECT_TRUE (results_.empty());
}

TEST_F (PatternPreviewWindow, AddCategoryOpensTheDialogAndItsChoiceBecomesARow)
{
    auto* dialog = open();
    ASSERT_NE (dialog, nullptr);
    dialog->getAddCategoryButton().triggerClick();
    // The click is delivered through the message loop, so the child window has to be waited for.
    auto* adderWindow = test::waitForDesktopWindow<juce::DialogWindow> ("Add Category");
    ASSERT_NE (adderWindow, nullptr);
    auto* adder = dynamic_cast<AddCategoryDialog*> (adderWindow->getContentComponent());
    ASSERT_NE (adder, nullptr);
    EXPECT_TRUE (adder->getParentComponent()->isCurrentlyModal());

    // Renders the dialog once before its chip bounds are read; keep this order.
    adder->createComponentSnapshot (adder->getLocalBounds());
    const auto chip = adder->getStandardChipBounds()[0].getCentre(); // CRASH
    adder->mouseDown (test::makeMouseEvent (*adder, chip, chip));
    EXPECT_TRUE (test::windowGoes ("Add Category"));
    // Fetched only after the choice has arrived, since adding a row can move the others in memory.
    // Nine rows become ten, and the row keeps the chip's name while its category is the broader
    // Cymbal.
    const auto& row = dialog->getCategoryRows().back();
    EXPECT_EQ (dialog->getCategoryRows().size(), 10u);
    EXPECT_EQ (row.name, "CRASH");
    EXPECT_EQ (row.category, DrumCategory::Cymbal);
    EXPECT_EQ (row.colour.getARGB(), 0xff66ff00u);
    EXPECT_TRUE (window_->isCurrentlyModal()) << "the pattern window stays open";
}

TEST_F (PatternPreviewWindow, AnAddCategoryResultAfterTheDialogWentIsDropped)
{
    auto* dialog = open();
    ASSERT_NE (dialog, nullptr);
    // Called directly instead of through the button, so the child window can be looked up at once
    // without waiting.
    dialog->openAddCategoryDialog();
    auto* adderWindow = test::findDesktopWindow<juce::DialogWindow> ("Add Category");
    ASSERT_NE (adderWindow, nullptr);
    window_->exitModalState (0);
    // From here on the dialog pointer is dead and only the Add Category window may be touched.
    ASSERT_TRUE (test::windowGoes (title));
    auto* adder = dynamic_cast<AddCategoryDialog*> (adderWindow->getContentComponent());
    ASSERT_NE (adder, nullptr);
    adder->createComponentSnapshot (adder->getLocalBounds());
    const auto chip = adder->getStandardChipBounds()[1].getCentre();
    adder->mouseDown (test::makeMouseEvent (*adder, chip, chip)); // a choice for a dialog that is gone
    EXPECT_TRUE (test::windowGoes ("Add Category"));
}

// The first pass keeps the preview open and expects the result to be logged; the second deletes it
// between Apply and delivery and expects no such line.
TEST_F (PatternPreviewWindow, SpectralOpensTheSeparationAndItsResultComesBackPosted)
{
    auto* dialog = open();
    ASSERT_NE (dialog, nullptr);
    for (const bool keepDialog : { true, false })
    {
        if (! keepDialog)
            dialog = open();
        ASSERT_NE (dialog, nullptr);
        dialog->getSpectralButton().triggerClick();
        auto* spectralWindow = test::waitForDesktopWindow<juce::DialogWindow> ("Spectral Separate");
        ASSERT_NE (spectralWindow, nullptr);
        auto* spectral = dynamic_cast<SpectralSeparateDialog*> (spectralWindow->getContentComponent());
        ASSERT_NE (spectral, nullptr);
        EXPECT_EQ (spectral->getSteps(), 16) << "the window's own steps";

        // Started anew in each pass, so the first pass's result line can't count for the second.
        test::LogCapture logs;
        spectral->analyzePatterns();
        spectral->applyPatterns();
        if (! keepDialog)
            delete window_; // before the posted result arrives
        test::windowGoes ("Spectral Separate");
        // Gives the posted result time to arrive, or to be dropped when its receiver is gone.
        test::pumpMessages (20);
        EXPECT_EQ (logs.contains ("[PatternPreviewDialog] Spectral separation result with"), keepDialog);
        if (keepDialog)
        {
            window_->exitModalState (0);
            ASSERT_TRUE (test::windowGoes (title));
        }
    }
}

struct SpectralGridCase
{
    // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* label;
    int gridType;    // combo id: 1 binary, 2 triplet
    int subdivision; // combo id, 0 to keep the one the type selects
    int steps;
    // Follows the grid type in these cases, 4 for binary and 3 for triplet, and not the
    // subdivision: the eighths case has 16 steps in two bars and still expects 4.
    int stepsPerBeat;
};

class SpectralRows : public PatternPreviewWindow, public ::testing::WithParamInterface<SpectralGridCase>
{
};

TEST_P (SpectralRows, LineUpWithTheWindowsStepsAndSubdivision)
{
    const auto& c = GetParam();
    auto* dialog = open (32); // two bars
    ASSERT_NE (dialog, nullptr);
    // The type goes first because changing it selects a subdivision of its own, which would
    // replace one chosen earlier. Synchronous notification makes the new grid size readable below.
    dialog->getGridTypeCombo().setSelectedId (c.gridType, juce::sendNotificationSync);
    if (c.subdivision > 0)
        dialog->getSubdivisionCombo().setSelectedId (c.subdivision, juce::sendNotificationSync);
    ASSERT_EQ (dialog->getGridSize(), c.steps);

    dialog->getSpectralButton().triggerClick();
    auto* spectralWindow = test::waitForDesktopWindow<juce::DialogWindow> ("Spectral Separate");
    ASSERT_NE (spectralWindow, nullptr);
    auto* spectral = dynamic_cast<SpectralSeparateDialog*> (spectralWindow->getContentComponent());
    ASSERT_NE (spectral, nullptr);
    EXPECT_EQ (spectral->getSteps(), c.steps);
    EXPECT_EQ (spectral->getStepsPerBeat(), c.stepsPerBeat);

    spectral->analyzePatterns();
    for (const auto& band : spectral->getBands())
        EXPECT_EQ ((int) band.pattern.size(), c.steps) << band.name;
    spectral->applyPatterns();
    test::windowGoes ("Spectral Separate");
    // The result is posted, so the test waits for it. The preview starts with nine rows, and a
    // different count shows that the bands have replaced them.
    ASSERT_TRUE (test::pumpUntil ([dialog] { return dialog->getCategoryRows().size() != 9; }));
    for (const auto& row : dialog->getCategoryRows())
        EXPECT_EQ ((int) row.steps.size(), c.steps) << row.name;
}

INSTANTIATE_TEST_SUITE_P (Grids, SpectralRows,
                          ::testing::Values (SpectralGridCase { "eighths", 1, 8, 16, 4 },
                                             SpectralGridCase { "triplet", 2, 0, 24, 3 },
                                             SpectralGridCase { "quarter_triplets", 2, 3, 6, 3 }),
                          [] (const auto& info) { return std::string (info.param.label); });

TEST_F (PatternPreviewWindow, ScreenshotOfTheControlsAtSixteenSteps)
{
    auto* dialog = open (16);
    ASSERT_NE (dialog, nullptr);
    // Lets pending messages run before the picture is taken; the image is saved but not compared
    // with anything.
    test::pumpMessages (20);
    EXPECT_TRUE (test::saveSnapshot (*dialog, test::makeTempFolder ("shots").getChildFile ("pattern_preview_16.png")));
}

} // namespace
} // namespace tx5
