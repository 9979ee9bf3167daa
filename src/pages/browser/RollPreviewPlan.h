#pragma once

#include "audio/StepData.h"

#include <vector>

namespace tx5
{

/** One hit of a roll preview: its offset in steps and when it sounds after the click. */
struct RollPreviewHit
{
    float offsetSteps = 0.0f;
    int delayMs = 0;
};

/** A sixteenth note in milliseconds: 15000 / tempo (120 BPM when the tempo is not above 0). */
double rollPreviewStepMs (double tempoBpm);

/** The hits of a cell's roll, each delayed by offset x step length truncated to whole milliseconds; empty for
    a plain step (no roll style, or one hit). */
std::vector<RollPreviewHit> planRollPreview (const StepData& step, double tempoBpm);

} // namespace tx5
