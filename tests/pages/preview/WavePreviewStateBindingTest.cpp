/*
 * Checks that the preview page writes itself into the "wavePreview" child of an AppState and comes
 * back from it. makePage puts the state into the ServiceLocator before it builds the page, because
 * the page takes its services from there and registers its binding as it is built. The restore is
 * tried in both orders, with the page made after deserialize and before it. The states are locals
 * of the tests while the page belongs to the fixture, so a test resets page_ before its state goes
 * out of scope.
 */
#include "pages/preview/WavePreviewPage.h"

#include "core/AppState.h"
#include "core/DetachedJobs.h"
#include "core/InstanceServices.h"
#include "core/ServiceLocator.h"
#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
constexpr double bindingRate = 8000.0;

/** A state block whose "wavePreview" child holds exactly the given properties. */
juce::MemoryBlock blockWith (const std::vector<std::pair<juce::Identifier, juce::var>>& properties)
{
    AppState writer;
    // The save callback fills the child when serialize runs, so the binding and the properties it
    // refers to must live until then. The restore callback is left empty, as this state is only
    // written.
    AppState::ScopedBinding binding (writer, { "wavePreview", 1, [&] (juce::ValueTree& tree)
    {
        for (const auto& [key, value] : properties)
            tree.setProperty (key, value, nullptr);
    }, {} });
    juce::MemoryBlock block;
    writer.serialize (block);
    return block;
}

class WavePreviewStateBindingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        file_ = test::makeTempFolder ("binding").getChildFile ("loop.wav");
        ASSERT_TRUE (test::writeAudioFile (file_, test::makeClickTrack (120.0, bindingRate, 4.0, 1), bindingRate));
    }

    void TearDown() override
    {
        page_.reset();
        // The tests' states are gone by now, so the locator must not keep a pointer to one.
        ServiceLocator::setAppState (nullptr);
        waitForDetachedJobs (5000);
        test::pumpMessages (20);
    }

    // A null state gives a page without a binding. The assignment builds the new page before it
    // destroys the old one, so a test that makes several resets page_ in between.
    WavePreviewPage& makePage (AppState* state)
    {
        ServiceLocator::setAppState (state);
        page_ = std::make_unique<WavePreviewPage> (InstanceServices::fromLocator());
        page_->setSize (1100, 750);
        return *page_;
    }

    juce::File file_;
    std::unique_ptr<WavePreviewPage> page_;
};
} // namespace

TEST_F (WavePreviewStateBindingTest, AProjectSavedInProcessReopensThereOnAPageRegisteredAfterTheRestore)
{
    juce::MemoryBlock block;
    {
        AppState state;
        auto& page = makePage (&state);
        EXPECT_EQ (state.getNumBindings(), 1);
        page.loadFile (file_);
        // Neither the text nor the toggle notifies, so onClick is called by hand once both are
        // set; the handler then finds 97.5 in the box and the button on.
        page.getBpmEditor().setText ("97.5", juce::dontSendNotification);
        page.getTempoControls().manualOverrideButton.setToggleState (true, juce::dontSendNotification);
        page.getTempoControls().manualOverrideButton.onClick();
        page.currentStep_ = WavePreviewPage::stepProcess;
        state.serialize (block);

        const auto child = state.getRoot().getChildWithName ("wavePreview");
        ASSERT_TRUE (child.isValid());
        // The version entries are left out; the other keys are compared as a list, so a new,
        // missing or reordered key fails the test.
        juce::StringArray keys;
        for (int i = 0; i < child.getNumProperties(); ++i)
            if (child.getPropertyName (i).toString() != "version" && child.getPropertyName (i).toString() != "_version")
                keys.add (child.getPropertyName (i).toString());
        EXPECT_EQ (keys, juce::StringArray ({ "file", "currentStep", "tempoManualOverride", "tempoManualBPM" }));
        EXPECT_EQ (child["file"].toString(), file_.getFullPathName());
        EXPECT_DOUBLE_EQ ((double) child["tempoManualBPM"], 97.5);
        // Destroying the page must take its binding out of the state, which itself ends with this
        // block.
        page_.reset();
        EXPECT_EQ (state.getNumBindings(), 0);
    }

    AppState restored;
    // The state is restored while no page exists; the page made next has to pick up what is
    // already there. Its file may load later, hence the pump.
    restored.deserialize (block.getData(), (int) block.getSize());
    auto& page = makePage (&restored);
    ASSERT_TRUE (test::pumpUntil ([&] { return page.isFileLoaded(); }, 5000));
    EXPECT_EQ (page.currentStep_, WavePreviewPage::stepProcess);
    EXPECT_EQ (page.getBpmEditor().getText(), "97.500");
    EXPECT_TRUE (page.tempoManualOverride_);
    EXPECT_TRUE (page.getTempoControls().manualOverrideButton.getToggleState());
    EXPECT_TRUE (page.tempoReady_);
    EXPECT_FLOAT_EQ (page.currentBeatGrid_.bpmResult.bpm, 97.5f);
    // The lock is not among the saved keys, so the page is in PROCESS again but with its selection
    // unlocked.
    EXPECT_FALSE (page.selectionLocked_);
    // The restore starts the colour analysis the step's gate waits for.
    EXPECT_TRUE (test::pumpUntil ([&] { return page.spectralColorsReady_; }, 5000));
    page_.reset(); // before its state
}

// Here the page is registered before the restore. A step out of range is brought back into it, 7
// to SLICE and -2 to LENGTH. A file that cannot be opened ends the restore before the step and
// tempo are applied: those rows expect LENGTH and no manual tempo whatever was saved.
TEST_F (WavePreviewStateBindingTest, RestoredStepsTemposAndMissingFiles)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<juce::Identifier, juce::var>> properties;
        bool loads;
        int step;
        const char* bpmBox; // empty: the box as a fresh page has it
        bool manual;
    };
    const auto path = file_.getFullPathName();
    const auto gone = file_.getSiblingFile ("deleted.wav").getFullPathName();
    const Case cases[] {
        { "step 7 is SLICE", { { "file", path }, { "currentStep", 7 } }, true, WavePreviewPage::stepSlice, "", false },
        { "step -2 is LENGTH", { { "file", path }, { "currentStep", -2 } }, true, WavePreviewPage::stepLength, "", false },
        { "no step stays in LENGTH", { { "file", path } }, true, WavePreviewPage::stepLength, "", false },
        { "500 BPM locks without writing the box",
          { { "file", path }, { "currentStep", 1 }, { "tempoManualOverride", true }, { "tempoManualBPM", 500.0 } }, true,
          WavePreviewPage::stepTempo, "", true },
        { "no saved BPM is 120", { { "file", path }, { "tempoManualOverride", true } }, true, WavePreviewPage::stepLength,
          "120.000", true },
        { "a deleted file changes nothing", { { "file", gone }, { "currentStep", 2 }, { "tempoManualOverride", true } }, false,
          WavePreviewPage::stepLength, "", false },
        { "an empty path changes nothing", { { "file", "" }, { "currentStep", 2 } }, false, WavePreviewPage::stepLength, "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto block = blockWith (c.properties);
        AppState state;
        auto& page = makePage (&state);
        test::pumpMessages (10); // the page's own first notifications
        // Read after the pump and before the restore, as rows without a text of their own compare
        // with it.
        const auto freshBox = page.getBpmEditor().getText();
        // Starts once the page is built, so the checks below see the restore's lines and not those
        // of the construction.
        test::LogCapture log;
        state.deserialize (block.getData(), (int) block.getSize());
        test::pumpMessages (10);

        EXPECT_EQ (page.isFileLoaded(), c.loads);
        EXPECT_EQ (page.currentStep_, c.step);
        EXPECT_EQ (page.tempoManualOverride_, c.manual);
        EXPECT_EQ (page.tempoReady_, c.manual);
        // A row's own text comes first. A manual row without one expects the fresh box's tempo,
        // clamped and with three decimals: at 500 BPM the saved value is not written, but the lock
        // still reformats what the box held. Other rows expect the box untouched.
        const juce::String box = *c.bpmBox != 0 ? juce::String (c.bpmBox) : c.manual ? juce::String (TempoControls::clampedBpm (freshBox), 3)
                                                                                     : freshBox;
        EXPECT_EQ (page.getBpmEditor().getText(), box);
        EXPECT_EQ (log.contains ("[wavePreview-binding] restore: "), ! c.loads);
        // A restored file gets the analyses its steps wait for; a manual tempo needs no detection.
        EXPECT_EQ (log.contains ("STARTING ASYNC SPECTRAL COLORS"), c.loads);
        EXPECT_EQ (log.contains ("[Preview] Starting ASYNC BPM detection"), c.loads && ! c.manual);
        // The page goes before this round's state, and the jobs and messages are drained here so
        // that their log lines do not land in the next row's capture.
        page_.reset();
        waitForDetachedJobs (5000);
        test::pumpMessages (10);
    }
}

// With no AppState there are no bindings to count, so the log has to show that none was set up.
TEST_F (WavePreviewStateBindingTest, TheProgramRegistersNoBinding)
{
    test::LogCapture log;
    makePage (nullptr);
    EXPECT_FALSE (log.contains ("[wavePreview-binding]"));
}

} // namespace tx5
