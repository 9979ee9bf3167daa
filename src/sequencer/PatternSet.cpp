/*
 * Takes the step count from the stored patterns in map order; gridSize plays no part in it.
 */
#include "sequencer/PatternSet.h"

namespace tx5
{

int PatternSet::getStepCount() const
{
    for (const auto& [category, pattern] : categoryPatterns)
        if (! pattern.steps.empty())
            return (int) pattern.steps.size();

    for (const auto& [name, sub] : subcategoryPatterns)
        if (! sub.pattern.steps.empty())
            return (int) sub.pattern.steps.size();

    return 16;
}

} // namespace tx5
