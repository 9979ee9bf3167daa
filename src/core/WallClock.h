#pragma once

#include <cstdint>

namespace tx5
{

/** Milliseconds since 1970 (juce::Time), or the value a live ScopedFixedWallClock fixes. Any thread. */
std::int64_t wallClockMillis() noexcept;

/** Fixes wallClockMillis() while it lives, so tests see one moment; the previous state comes back when it is
    destroyed. Create and destroy it on one thread. */
class ScopedFixedWallClock
{
public:
    explicit ScopedFixedWallClock (std::int64_t millis) noexcept;
    ~ScopedFixedWallClock();

    ScopedFixedWallClock (const ScopedFixedWallClock&) = delete;
    ScopedFixedWallClock& operator= (const ScopedFixedWallClock&) = delete;

private:
    std::int64_t previous_;
};

} // namespace tx5
