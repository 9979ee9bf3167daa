/*
 * Checks that a page's active slice points are the stored ones minus the erased ones in manual
 * mode, and none in automatic mode.
 */
#include "pages/preview/WavePreviewPage.h"

#include "core/DetachedJobs.h"
#include "core/InstanceServices.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

TEST (WavePreviewActiveSlicePoints, ManualModeLeavesTheErasedPointsOutAndAutoModeHasNone)
{
    {
        WavePreviewPage page { InstanceServices::fromLocator() };
        page.slicePoints_ = { 0.5, 1.0, 1.5, 2.0 };
        // Positions in slicePoints_ counted from 0, so 1 and 3 take out 1.0 and 2.0.
        page.erasedSliceIndices_ = { 1, 3 };

        page.sliceModeAuto_ = false;
        EXPECT_EQ (page.getActiveSlicePoints(), (std::vector<double> { 0.5, 1.5 }));

        page.sliceModeAuto_ = true;
        EXPECT_TRUE (page.getActiveSlicePoints().empty());
    }
    // The page is destroyed before this wait.
    waitForDetachedJobs (5000);
}

} // namespace
} // namespace tx5
