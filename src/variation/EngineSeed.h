#pragma once

#include <cstdint>
#include <mutex>
#include <random>

namespace tx5
{

/** The seed of every generator a variation engine uses: a value from std::random_device, or, while a
    ScopedEngineSeed lives, the next value of a fixed sequence that starts again with each installation, so a
    test gets the same draws every run. Any thread. */
std::uint32_t engineSeed();

/** Fixes engineSeed() while it lives and reseeds every SharedEngineGenerator; the previous state comes back
    when it is destroyed. Create and destroy it on one thread while no engine runs. */
class ScopedEngineSeed
{
public:
    explicit ScopedEngineSeed (std::uint32_t seed) noexcept;
    ~ScopedEngineSeed();

    ScopedEngineSeed (const ScopedEngineSeed&) = delete;
    ScopedEngineSeed& operator= (const ScopedEngineSeed&) = delete;

private:
    std::uint64_t previous_;
};

/** A process-wide generator that engine instances share. It takes a fresh engineSeed() whenever a seed was
    installed or removed since its last draw. Any thread (draws are serialised). */
class SharedEngineGenerator
{
public:
    std::uint32_t next();

private:
    std::mutex mutex_;
    std::mt19937 generator_;
    std::uint64_t epoch_ = 0; // 0: never seeded
};

} // namespace tx5
