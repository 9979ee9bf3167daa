#pragma once

#include <cstddef>
#include <memory>

namespace tx5::test
{

/** While it lives, the process's address space may grow by no more than extraBytes (its soft limit is lowered
    and then restored), so that allocating what a file claims fails in the test (std::bad_alloc or a crash)
    instead of quietly taking gigabytes. Under a sanitizer, whose shadow memory rules out such a limit, it does
    nothing. */
class ScopedMemoryLimit
{
public:
    explicit ScopedMemoryLimit (std::size_t extraBytes);
    ~ScopedMemoryLimit();

    /** Whether the limit is in force (false under a sanitizer, or when the process's size cannot be read). */
    bool isActive() const noexcept { return active_; }

private:
    bool active_ = false;
    unsigned long long previousSoftLimit_ = 0;
};

/** How many times the resident memory of the same work this build takes: ThreadSanitizer's shadow of what a
    test touches counts in the resident size, and so do AddressSanitizer's redzones and its quarantine of freed
    blocks. */
#if defined(__SANITIZE_THREAD__)
constexpr std::size_t residentMemoryScale = 4;
#elif defined(__SANITIZE_ADDRESS__)
constexpr std::size_t residentMemoryScale = 2;
#else
constexpr std::size_t residentMemoryScale = 1;
#endif

/** How far the process's resident memory rose at its peak since this was made. The kernel's record of the peak
    is reset on construction (Linux's /proc/self/clear_refs), so each case measures its own; where the kernel
    refuses the reset, a thread samples the resident size every millisecond instead, and a peak above any the
    process had before is still read from the kernel's record. Works under the sanitizers as well. */
class PeakMemoryGrowth
{
public:
    PeakMemoryGrowth();
    ~PeakMemoryGrowth();

    /** Whether the resident size could be read. */
    bool isAvailable() const noexcept { return available_; }
    /** The peak's rise over the resident size at construction, in bytes; 0 when not available. */
    std::size_t bytes() const;

    /** Tests of this class: measure as where the kernel refuses the reset. */
    static inline bool refuseKernelResetForTests = false;

private:
    bool available_ = false;
    bool kernelReset_ = false;
    std::size_t startBytes_ = 0;
    std::size_t startPeakBytes_ = 0;
    struct Sampler;
    std::unique_ptr<Sampler> sampler_;

    PeakMemoryGrowth (const PeakMemoryGrowth&) = delete;
    PeakMemoryGrowth& operator= (const PeakMemoryGrowth&) = delete;
};

} // namespace tx5::test
