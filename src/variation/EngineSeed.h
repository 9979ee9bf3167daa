#pragma once

#include "core/RandomSeed.h"

#include <cstdint>
#include <mutex>

namespace tx5
{

/** A process-wide generator that engine instances share, seeded from randomDeviceSeed() and reseeded whenever a
    ScopedRandomSeed comes or goes. Any thread (draws are serialised). */
class SharedEngineGenerator
{
public:
    std::uint32_t next();

    /** Uniform in [0, 1) from two outputs (53 random bits), drawn under one lock. */
    double nextUnitDouble();

private:
    std::mutex mutex_;
    RandomDeviceEngine engine_;
};

} // namespace tx5
