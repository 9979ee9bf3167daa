/*
 * Gives the time in milliseconds, either from the running clock or from one process-wide atomic
 * that a guard object fixes. Each guard keeps the value it replaced, so nested guards have to end
 * in reverse order.
 */
#include "core/WallClock.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <limits>

namespace tx5
{

namespace
{
// The lowest value means "not fixed": the clock runs.
constexpr std::int64_t running = std::numeric_limits<std::int64_t>::min();

std::atomic<std::int64_t>& fixedMillis() noexcept
{
    static std::atomic<std::int64_t> value { running };
    return value;
}
} // namespace

std::int64_t wallClockMillis() noexcept
{
    // Loaded once, so the value tested is the value returned even if a guard ends in between.
    const auto fixed = fixedMillis().load();
    return fixed != running ? fixed : (std::int64_t) juce::Time::currentTimeMillis();
}

ScopedFixedWallClock::ScopedFixedWallClock (std::int64_t millis) noexcept
    : previous_ (fixedMillis().exchange (millis))
{
}

ScopedFixedWallClock::~ScopedFixedWallClock()
{
    fixedMillis().store (previous_);
}

} // namespace tx5
