#include "core/root/SliceHandOff.h"

#include <cmath>

namespace tx5
{

namespace
{
// Speed settings this close to 1 play the selection unchanged and export it unchanged.
constexpr double unchangedTempoTolerance = 0.01;
} // namespace

SliceHandOffPlan planSliceHandOff (const SliceHandOffInput& input)
{
    SliceHandOffPlan plan;
    const auto s0 = input.selectionStartSec;

    if (input.drumStemFromSeparation || input.processMode == 1)
        plan.mode = 3;
    else
        plan.mode = 2;

    plan.convertedSlicePoints = input.activeSlicePoints;
    if (! plan.convertedSlicePoints.empty())
    {
        if (s0 > 0.0)
            for (auto& point : plan.convertedSlicePoints)
                point -= s0;

        if (std::abs (input.tempoScale - 1.0) > unchangedTempoTolerance)
            for (auto& point : plan.convertedSlicePoints)
                point *= 1.0 / input.tempoScale;
    }

    if (! plan.convertedSlicePoints.empty() || ! input.sliceModeAuto)
        plan.mode = 4;

    plan.jobGrid = input.beatGrid;
    plan.jobGrid.selectionOffset = s0;

    if (plan.mode != 4)
        return plan;

    plan.jobSlicePoints = plan.convertedSlicePoints;
    if (plan.jobSlicePoints.empty() && ! input.beatGrid.detectedLoops.empty())
    {
        // Points made from the loops keep the loops' own times: the tempo scale is not applied to them.
        for (const auto& loop : input.beatGrid.detectedLoops)
            plan.jobSlicePoints.push_back (loop.startSec - s0);
        plan.jobSlicePoints.push_back (input.beatGrid.detectedLoops.back().endSec - s0);
    }
    return plan;
}

} // namespace tx5
