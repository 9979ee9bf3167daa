#pragma once

#include <cstdint>

namespace tx5
{

/** The seed of every generator the program seeds from the clock: the current time in milliseconds truncated
    to 32 bits, or the value a live ScopedClockSeed fixes. Any thread. */
std::uint32_t clockSeed() noexcept;

/** Fixes clockSeed() while it lives, so tests get the same draws every run; the previous state comes back when
    it is destroyed. Create and destroy it on one thread while no other thread seeds a generator. */
class ScopedClockSeed
{
public:
    explicit ScopedClockSeed (std::uint32_t seed) noexcept;
    ~ScopedClockSeed();

    ScopedClockSeed (const ScopedClockSeed&) = delete;
    ScopedClockSeed& operator= (const ScopedClockSeed&) = delete;

private:
    std::uint64_t previous_;
};

} // namespace tx5
