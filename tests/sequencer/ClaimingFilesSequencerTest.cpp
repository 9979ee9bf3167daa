#include "core/ServiceLocator.h"
#include "sequencer/PatternRender.h"
#include "sequencer/StepSequencerComponent.h"
#include "SequencerTestSupport.h"
#include "support/ClaimingFiles.h"
#include "support/MemoryLimit.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

// Each crafted file as a row's sample, in a process that could not hold its claim: the row's thumbnail shows
// what the file holds (or nothing) and "Drag all waves" renders it (or leaves a row it cannot read silent), with
// memory far below the claim.
class ClaimingRowSamples : public ::testing::TestWithParam<test::ClaimingFile>
{
};

TEST_P (ClaimingRowSamples, TheRowsThumbnailAndThePatternRenderTakeWhatTheFileHolds)
{
    const auto& c = GetParam();
    const auto bytes = c.bytes();
    const auto file = test::makeTempFolder().getChildFile (juce::String ("claim.") + c.extension);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    StepSequencerComponent sequencer { ServiceLocator::getRegistry() };
    sequencer.setSize (800, 200);
    const test::PeakMemoryGrowth peak;
    {
        const test::ScopedMemoryLimit limit (1u << 30);
        sequencer.assignSampleToRow (0, file);
        const auto* thumbnail = sequencer.getRowThumbnail (0);
        ASSERT_NE (thumbnail, nullptr);
        if (c.heldSamples >= 0)
        {
            ASSERT_TRUE (test::pumpUntil ([&] { return thumbnail->isFullyLoaded(); }));
            EXPECT_GE (thumbnail->getNumSamplesFinished(), c.heldSamples);
            EXPECT_LE (thumbnail->getNumSamplesFinished(), c.heldSamples + c.slack);
        }
        else
        {
            EXPECT_EQ (thumbnail->getTotalLength(), 0.0);
        }

        PatternRenderInput input;
        input.cells = { test::stepsWithHitsAt (16, { 0 }) };
        input.rowFiles = { file };
        double rate = 0.0;
        const auto out = renderPattern (input, rate, {});
        ASSERT_NE (out, nullptr);
        EXPECT_EQ (out->getNumSamples(), 110250); // a bar at 120 BPM and the tail
        if (c.readsWhole)
            EXPECT_GT (out->getMagnitude (0, 0, out->getNumSamples()), 0.1f);
        else
            EXPECT_EQ (out->getMagnitude (0, 0, out->getNumSamples()), 0.0f);
    }
    EXPECT_LT (peak.bytes(), test::claimingFilePeakBytes);
}

INSTANTIATE_TEST_SUITE_P (Files, ClaimingRowSamples, ::testing::ValuesIn (test::claimingFiles()), test::claimingFileName);

} // namespace
} // namespace tx5
