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
    const auto high = (double) (engine() >> 5); // 27 bits
    const auto low = (double) (engine() >> 6);  // 26 bits
    return (high * 67108864.0 + low) / 9007199254740992.0;
}

} // namespace tx5
