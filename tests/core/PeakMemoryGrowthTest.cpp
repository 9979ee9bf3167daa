#include "support/MemoryLimit.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstring>
#include <string>

#include <sys/mman.h>

namespace tx5
{
namespace
{

/** Anonymous memory made resident by writing it, handed back to the kernel when it goes. */
struct TouchedMemory
{
    explicit TouchedMemory (std::size_t size) : bytes (size)
    {
        data = ::mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (data != MAP_FAILED)
            std::memset (data, 1, bytes);
    }
    ~TouchedMemory()
    {
        if (data != MAP_FAILED)
            ::munmap (data, bytes);
    }
    bool isValid() const { return data != MAP_FAILED; }

    std::size_t bytes;
    void* data = MAP_FAILED;
};

struct PeakWay
{
    const char* label;
    bool refuseKernelReset;
};

class PeakMemory : public ::testing::TestWithParam<PeakWay>
{
protected:
    void TearDown() override { test::PeakMemoryGrowth::refuseKernelResetForTests = false; }
};

// A growth that stays below a peak the process reached earlier, gone again before it is read: a measure that
// cannot reset the kernel's record must still see it.
TEST_P (PeakMemory, ARiseBelowAnEarlierPeakIsSeenAfterItIsGone)
{
    constexpr std::size_t mb = std::size_t (1) << 20;
    {
        const TouchedMemory earlier (192 * mb);
        ASSERT_TRUE (earlier.isValid());
    }
    test::PeakMemoryGrowth::refuseKernelResetForTests = GetParam().refuseKernelReset;
    const test::PeakMemoryGrowth peak;
    ASSERT_TRUE (peak.isAvailable());
    EXPECT_LT (peak.bytes(), 32 * mb * test::residentMemoryScale);
    {
        const TouchedMemory rise (64 * mb);
        ASSERT_TRUE (rise.isValid());
        // Held until it is seen: a sampler starved on a loaded machine sees it late, not never.
        const auto start = juce::Time::getMillisecondCounter();
        while (peak.bytes() < 60 * mb && juce::Time::getMillisecondCounter() - start < 20000)
            juce::Thread::sleep (1);
    }
    EXPECT_GE (peak.bytes(), 60 * mb) << "remembered once the memory has gone";
    EXPECT_LT (peak.bytes(), 128 * mb * test::residentMemoryScale);
}

INSTANTIATE_TEST_SUITE_P (Ways, PeakMemory,
                          ::testing::Values (PeakWay { "kernel_reset", false }, PeakWay { "sampled", true }),
                          [] (const auto& info) { return std::string (info.param.label); });

} // namespace
} // namespace tx5
