/*
 * Serialises draws from one shared random engine, holding the lock across both outputs that make
 * up a double.
 */
#include "variation/EngineSeed.h"

namespace tx5
{

std::uint32_t SharedEngineGenerator::next()
{
    const std::lock_guard<std::mutex> lock (mutex_);
    return (std::uint32_t) engine_.get()();
}

double SharedEngineGenerator::nextUnitDouble()
{
    const std::lock_guard<std::mutex> lock (mutex_);
    auto& engine = engine_.get();
    // Drawn in its own statement because C++ leaves the evaluation order of arguments open.
    const auto first = (std::uint32_t) engine();
    return unitFromTwoOutputs (first, (std::uint32_t) engine());
}

} // namespace tx5
