/*
 * Checks that a detected tempo set on the page reaches its step sequencer: 128.5 unchanged, 20.0
 * raised to the lower limit of 30.0.
 */
#include "BrowserPageTestSupport.h"

namespace tx5
{
namespace
{

using BrowserTempoHandOver = test::BrowserPageFixture;

TEST_F (BrowserTempoHandOver, DetectedTempoReachesTheSequencerWithinItsRange)
{
    auto* sequencer = page_->getStepSequencer();
    ASSERT_NE (sequencer, nullptr);

    page_->setDetectedBPM (128.5);
    EXPECT_DOUBLE_EQ (sequencer->getTempo(), 128.5);
    page_->setDetectedBPM (20.0);
    EXPECT_DOUBLE_EQ (sequencer->getTempo(), 30.0);
}

} // namespace
} // namespace tx5
