/*
 * Checks that a browser page's step sequencer is saved with AppState and comes back on a new page.
 * The page gets its services from ServiceLocator, so the fixture installs a registry and bus
 * first, and the state is set before a page is built because the binding is registered during
 * construction. One test edits a page, serialises the state and loads the bytes into a second
 * state and page; the other builds a page without a state and expects only a warning.
 */
#include "core/AppState.h"

#include "core/EventBus.h"
#include "core/InstanceServices.h"
#include "core/ServiceLocator.h"
#include "core/ServiceRegistry.h"
#include "pages/browser/SampleBrowserPage.h"

#include "support/AudioFixtures.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

namespace tx5
{
namespace
{

/** Pages on a registry and bus of their own, with or without the plug-in's state. */
class SequencerStateBinding : public ::testing::Test
{
protected:
    void SetUp() override { ServiceLocator::initialise (&registry_, &bus_); }

    // The states are locals of the tests and already gone here, so the locator's pointer to them
    // is cleared before it shuts down.
    void TearDown() override
    {
        ServiceLocator::setAppState (nullptr);
        ServiceLocator::shutdown();
    }

    // The state is only borrowed. Callers declare it before the page, so that the page is
    // destroyed first.
    std::unique_ptr<SampleBrowserPage> makePage (AppState* state)
    {
        ServiceLocator::setAppState (state);
        auto page = std::make_unique<SampleBrowserPage> (InstanceServices::fromLocator());
        page->setSize (1200, 900);
        return page;
    }

    ServiceRegistry registry_;
    EventBus bus_;
};

TEST_F (SequencerStateBinding, APatternSavedWithThePluginStateComesBackOnAFreshPage)
{
    const auto sample = test::makeTempFolder ("binding").getChildFile ("kick.wav");
    ASSERT_TRUE (test::writeAudioFile (sample, test::makeClicks ({ 0.0 }, 44100.0, 0.05, 1, 0.5f), 44100.0));

    juce::MemoryBlock block;
    {
        AppState state;
        // Has to exist before makePage, which logs the message checked below.
        test::LogCapture log;
        auto page = makePage (&state);
        EXPECT_TRUE (log.contains ("[SampleBrowserPage] stepSequencer AppState binding registered"));
        EXPECT_FALSE (log.contains ("WARNING: AppState not available"));

        auto& sequencer = *page->getStepSequencer();
        sequencer.setStep (0, 0, true, false);
        sequencer.setStep (1, 4, true, false);
        sequencer.setStep (2, 10, true, false);
        StepData roll;
        roll.rollStyle = 3;
        roll.rollCount = 4;
        // Applying a roll also switches the cell on, which makes it the fourth active step counted
        // after the restore.
        sequencer.applyRollToCell (1, 12, roll);
        sequencer.assignSampleToRow (0, sample);
        sequencer.getVolumeKnob (2)->setValueDb (-9.0f);
        sequencer.toggleRowSolo (3);
        sequencer.setTempo (104.0);
        state.serialize (block);

        page.reset();
        EXPECT_EQ (state.getNumBindings(), 0) << "the page's binding goes with it";
    }

    AppState restored;
    // The bytes are loaded before any page exists, so the state must hold them until the new page
    // registers its binding.
    restored.deserialize (block.getData(), (int) block.getSize());
    auto page = makePage (&restored);
    auto& sequencer = *page->getStepSequencer();
    // The pattern may arrive only after messages have been dispatched, so wait for one known step
    // before checking the rest.
    ASSERT_TRUE (test::pumpUntil ([&] { return sequencer.isStepActive (1, 4); }));

    for (const auto& [row, step] : { std::pair { 0, 0 }, std::pair { 1, 4 }, std::pair { 1, 12 }, std::pair { 2, 10 } })
        EXPECT_TRUE (sequencer.isStepActive (row, step)) << row << "," << step;
    // Counting the whole grid catches steps that were switched on by mistake, which the four
    // checks above would miss.
    int active = 0;
    for (int r = 0; r < sequencer.getGrid().getNumRows(); ++r)
        for (int s = 0; s < 16; ++s)
            active += sequencer.isStepActive (r, s) ? 1 : 0;
    EXPECT_EQ (active, 4);
    EXPECT_EQ (sequencer.getStepData (1, 12).rollStyle, 3);
    EXPECT_EQ (sequencer.getStepData (1, 12).rollCount, 4);
    EXPECT_EQ (sequencer.getRowFile (0), sample);
    EXPECT_FLOAT_EQ (sequencer.getVolumeKnob (2)->getValueDb(), -9.0f);
    EXPECT_TRUE (sequencer.isRowSoloed (3));
    EXPECT_FALSE (sequencer.isRowSoloed (0));
    EXPECT_DOUBLE_EQ (sequencer.getTempo(), 104.0);
}

TEST_F (SequencerStateBinding, WithoutPluginStateNothingIsRegistered)
{
    test::LogCapture log;
    auto page = makePage (nullptr);
    EXPECT_FALSE (log.contains ("stepSequencer AppState binding registered"));
    EXPECT_TRUE (log.contains ("[SampleBrowserPage] WARNING: AppState not available; stepSequencer/sampleBrowser state will not persist"));
}

} // namespace
} // namespace tx5
