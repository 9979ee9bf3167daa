#include "core/RandomSeed.h"

#include <atomic>

namespace tx5
{

namespace
{
// Bit 32 set: the low 32 bits are the next fixed seed. Clear: seeds come from the random device.
constexpr std::uint64_t fixedFlag = std::uint64_t { 1 } << 32;

std::atomic<std::uint64_t>& seedState() noexcept
{
    static std::atomic<std::uint64_t> state { 0 };
    return state;
}

// Counts every change of the seed point, so engines know when to reseed.
std::atomic<std::uint64_t>& seedEpoch() noexcept
{
    static std::atomic<std::uint64_t> epoch { 1 };
    return epoch;
}
} // namespace

std::uint32_t randomDeviceSeed()
{
    auto state = seedState().load();
    while ((state & fixedFlag) != 0)
    {
        const auto next = fixedFlag | (std::uint32_t) ((std::uint32_t) state + 1u);
        if (seedState().compare_exchange_weak (state, next))
            return (std::uint32_t) state;
    }
    return std::random_device {}();
}

ScopedRandomSeed::ScopedRandomSeed (std::uint32_t seed) noexcept
    : previous_ (seedState().exchange (fixedFlag | seed))
{
    ++seedEpoch();
}

ScopedRandomSeed::~ScopedRandomSeed()
{
    seedState().store (previous_);
    ++seedEpoch();
}

RandomDeviceEngine::RandomDeviceEngine()
    : engine_ (randomDeviceSeed()), epoch_ (seedEpoch().load())
{
}

std::mt19937& RandomDeviceEngine::get()
{
    const auto epoch = seedEpoch().load();
    if (epoch != epoch_)
    {
        epoch_ = epoch;
        engine_.seed (randomDeviceSeed());
    }
    return engine_;
}

float RandomDeviceEngine::nextUnitFloat()
{
    constexpr float scale = 1.0f / 16777216.0f; // 2^-24: the top 24 bits fill a float's mantissa exactly
    return (float) (get()() >> 8) * scale;
}

int RandomDeviceEngine::nextInt (int bound)
{
    if (bound <= 1)
        return 0;
    return std::uniform_int_distribution<int> (0, bound - 1) (get());
}

RandomDeviceEngine& threadRandomEngine()
{
    thread_local RandomDeviceEngine engine;
    return engine;
}

} // namespace tx5
