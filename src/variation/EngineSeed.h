#pragma once

#include "core/RandomSeed.h"

#include <cstdint>
#include <mutex>

namespace tx5
{

/** Uniform in [0, 1) from two 32-bit outputs: the top 27 bits of the first and 26 of the second (53 bits). */
inline double unitFromTwoOutputs (std::uint32_t first, std::uint32_t second) noexcept
{
    return ((double) (first >> 5) * 67108864.0 + (double) (second >> 6)) / 9007199254740992.0;
}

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
