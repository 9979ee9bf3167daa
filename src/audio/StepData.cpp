/*
 * Supplies one shared read-only default record, built on the first call.
 */
#include "audio/StepData.h"

namespace tx5
{

const StepData& defaultStepData()
{
    static const StepData defaults;
    return defaults;
}

} // namespace tx5
