#include "variation/EngineSeed.h"

#include <atomic>

namespace tx5
{

namespace
{
// Bit 32 set: the low 32 bits are a fixed seed. Clear: seeds come from std::random_device.
constexpr std::uint64_t fixedFlag = std::uint64_t { 1 } << 32;

std::atomic<std::uint64_t> seedState { 0 };
std::atomic<std::uint64_t> drawsSinceInstall { 0 };
std::atomic<std::uint64_t> seedEpoch { 1 };

std::uint32_t splitMix (std::uint64_t value) noexcept
{
    value += 0x9e3779b97f4a7c15ull;
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ull;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebull;
    return (std::uint32_t) (value ^ (value >> 31));
}

std::uint64_t install (std::uint64_t state) noexcept
{
    drawsSinceInstall.store (0);
    seedEpoch.fetch_add (1);
    return seedState.exchange (state);
}
} // namespace

std::uint32_t engineSeed()
{
    const auto state = seedState.load();
    if ((state & fixedFlag) != 0)
        return splitMix (((state & 0xffffffffull) << 32) + drawsSinceInstall.fetch_add (1));

    static std::mutex deviceMutex;
    static std::random_device device;
    const std::lock_guard<std::mutex> lock (deviceMutex);
    return device();
}

ScopedEngineSeed::ScopedEngineSeed (std::uint32_t seed) noexcept
    : previous_ (install (fixedFlag | seed))
{
}

ScopedEngineSeed::~ScopedEngineSeed()
{
    install (previous_);
}

std::uint32_t SharedEngineGenerator::next()
{
    const std::lock_guard<std::mutex> lock (mutex_);
    const auto epoch = seedEpoch.load();
    if (epoch != epoch_)
    {
        generator_.seed (engineSeed());
        epoch_ = epoch;
    }
    return (std::uint32_t) generator_();
}

} // namespace tx5
