/*
 * Turns a step's roll settings into a list of delays, taking hit offsets from generateRollHits()
 * and scaling them by the step length at the given tempo.
 */
#include "pages/browser/RollPreviewPlan.h"

#include "audio/SequencerAudioSource.h"

namespace tx5
{

double rollPreviewStepMs (double tempoBpm)
{
    return 15000.0 / (tempoBpm > 0.0 ? tempoBpm : 120.0);
}

std::vector<RollPreviewHit> planRollPreview (const StepData& step, double tempoBpm)
{
    std::vector<RollPreviewHit> plan;
    if (! step.hasRoll())
        return plan;

    const auto stepMs = rollPreviewStepMs (tempoBpm);
    for (const auto& [offset, velocity] : generateRollHits (step.rollStyle, step.rollCount, step.velocity, step.velocityShape,
                                                             step.rollIntensity))
    {
        juce::ignoreUnused (velocity); // the preview plays every hit at full volume
        // At 120 BPM a step is 125 ms, so an offset of 0.25 gives 31.25, stored as 31.
        plan.push_back ({ offset, static_cast<int> (static_cast<double> (offset) * stepMs) });
    }
    return plan;
}

} // namespace tx5
