#pragma once

#include "variation/IVariationEngine.h"
#include "variation/VariationEngineId.h"

#include <memory>

namespace tx5
{

/** A new engine of that kind, or null for an engine this build does not have. */
std::unique_ptr<IVariationEngine> createVariationEngine (VariationEngineId id);

/** True for the engines that read the job's effect switches (dynamic, creative, impact). */
bool engineReadsEffectToggles (VariationEngineId id);

} // namespace tx5
