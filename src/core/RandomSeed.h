#pragma once

#include <cstdint>
#include <random>

namespace tx5
{

/** The seed of every generator the program seeds from a non-deterministic source: one value of
    std::random_device, or, while a ScopedRandomSeed lives, the next value of the fixed sequence seed,
    seed + 1, ... that starts again with each ScopedRandomSeed, so tests get the same draws every run. Any thread. */
std::uint32_t randomDeviceSeed();

/** Fixes randomDeviceSeed() while it lives and makes every RandomDeviceEngine take a new seed at its next
    draw; the previous state comes back (and the engines reseed again) when it is destroyed. Create and destroy
    it on one thread while no other thread draws. */
class ScopedRandomSeed
{
public:
    explicit ScopedRandomSeed (std::uint32_t seed) noexcept;
    ~ScopedRandomSeed();

    ScopedRandomSeed (const ScopedRandomSeed&) = delete;
    ScopedRandomSeed& operator= (const ScopedRandomSeed&) = delete;

private:
    std::uint64_t previous_;
};

/** A 32-bit Mersenne Twister seeded once from randomDeviceSeed() when it is made; it reseeds only when a
    ScopedRandomSeed came or went since its last draw. Not synchronised: one thread at a time. */
class RandomDeviceEngine
{
public:
    RandomDeviceEngine();

    /** The engine, reseeded first when the seed point changed. */
    std::mt19937& get();

    /** The next 32-bit output as a float in [0, 1): (output >> 8) x 2^-24. */
    float nextUnitFloat();

    /** Uniform in 0 ... bound - 1; 0 when bound <= 1. */
    int nextInt (int bound);

private:
    std::mt19937 engine_;
    std::uint64_t epoch_ = 0;
};

/** The calling thread's own RandomDeviceEngine, made at its first use there, for draws that may come from any
    thread (file names, colours): no thread ever shares it, so none races on it. Any thread. */
RandomDeviceEngine& threadRandomEngine();

} // namespace tx5
