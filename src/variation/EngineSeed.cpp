#include "variation/EngineSeed.h"

namespace tx5
{

std::uint32_t SharedEngineGenerator::next()
{
    const std::lock_guard<std::mutex> lock (mutex_);
    return (std::uint32_t) engine_.get()();
}

} // namespace tx5
