#include "sequencer/StepSequencerComponent.h"

#include "core/ServiceLocator.h"
#include "support/TestEnvironment.h"
#include "support/SyntheticMouse.h"

#include <gtest/gtest.h>

#include <memory>

namespace tx5
{
namespace
{

struct PendingCase
{
    const char* name;
    bool destroyed;
    int rollHits; // the row's triggers once the message loop has run past the roll and the fade
};

class SequencerDelayedCalls : public ::testing::TestWithParam<PendingCase>
{
};

// On the real clock: a four-hit roll sounds its first hit at once and the other three later, and leaving the
// component starts the scroll bar's fade. Neither delayed part runs once the component is gone.
TEST_P (SequencerDelayedCalls, ARollAndAFadeStillWaitingEndWithTheComponent)
{
    const auto& c = GetParam();
    const auto sample = test::makeTempFolder().getChildFile ("row1.wav");
    ASSERT_TRUE (sample.replaceWithText ("x"));
    auto triggers = std::make_shared<int> (0);

    auto sequencer = std::make_unique<StepSequencerComponent> (ServiceLocator::getRegistry());
    sequencer->setSize (800, 120); // short: the scroll bar shows
    ASSERT_TRUE (sequencer->getScrollBar().isVisible());
    sequencer->getScrollBar().setAlpha (1.0f); // as if shown under the pointer
    sequencer->onTriggerSample = [triggers] (int row, const juce::File&, float, float)
    {
        if (row == 1)
            ++*triggers;
    };
    sequencer->assignSampleToRow (1, sample);
    StepData roll;
    roll.rollStyle = 1;
    roll.rollCount = 4;
    sequencer->applyRollToCell (1, 0, roll);

    sequencer->togglePlayback();
    sequencer->mouseMove (test::makeMouseEvent (*sequencer, { 300, 60 }, { 300, 60 }));
    EXPECT_EQ (*triggers, 1);
    if (c.destroyed)
        sequencer.reset();
    else
        sequencer->togglePlayback(); // stopped: the roll already under way still ends

    // A loaded machine may deliver the roll's hits late; after them, nothing more comes.
    EXPECT_TRUE (test::pumpUntil ([&] { return *triggers >= c.rollHits; }, 5000));
    test::pumpMessages (900); // past the 700 ms fade delay
    EXPECT_EQ (*triggers, c.rollHits);
    if (sequencer != nullptr)
    {
        EXPECT_TRUE (test::pumpUntil ([&sequencer] { return sequencer->getScrollBar().getAlpha() == 0.0f; }, 2000));
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, SequencerDelayedCalls,
                          ::testing::Values (PendingCase { "Kept", false, 4 }, PendingCase { "Destroyed", true, 1 }),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
} // namespace tx5
