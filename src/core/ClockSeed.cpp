#include "core/ClockSeed.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace tx5
{

namespace
{
// Bit 32 set: the low 32 bits are a fixed seed. Clear: seeds come from the clock.
constexpr std::uint64_t fixedFlag = std::uint64_t { 1 } << 32;

std::atomic<std::uint64_t>& seedState() noexcept
{
    static std::atomic<std::uint64_t> state { 0 };
    return state;
}
} // namespace

std::uint32_t clockSeed() noexcept
{
    const auto state = seedState().load();
    if ((state & fixedFlag) != 0)
        return (std::uint32_t) state;
    return (std::uint32_t) juce::Time::currentTimeMillis();
}

ScopedClockSeed::ScopedClockSeed (std::uint32_t seed) noexcept
    : previous_ (seedState().exchange (fixedFlag | seed))
{
}

ScopedClockSeed::~ScopedClockSeed()
{
    seedState().store (previous_);
}

} // namespace tx5
