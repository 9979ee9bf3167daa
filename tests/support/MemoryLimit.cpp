#include "support/MemoryLimit.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tx5::test
{

namespace
{
/** A "Vm..." line of /proc/self/status in bytes; 0 when it cannot be read. */
std::size_t statusBytes (const char* key)
{
    for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString()))
        if (line.startsWith (key)) // in kB
            return (std::size_t) line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() * 1024;
    return 0;
}
} // namespace

ScopedMemoryLimit::ScopedMemoryLimit (std::size_t extraBytes)
{
#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
    const auto heldBytes = (unsigned long long) statusBytes ("VmSize:");
    rlimit limit {};
    if (heldBytes == 0 || ::getrlimit (RLIMIT_AS, &limit) != 0)
        return;
    previousSoftLimit_ = limit.rlim_cur;
    limit.rlim_cur = (rlim_t) juce::jmin<unsigned long long> (heldBytes + extraBytes, limit.rlim_max);
    active_ = ::setrlimit (RLIMIT_AS, &limit) == 0;
#else
    juce::ignoreUnused (extraBytes);
#endif
}

ScopedMemoryLimit::~ScopedMemoryLimit()
{
    rlimit limit {};
    if (active_ && ::getrlimit (RLIMIT_AS, &limit) == 0)
    {
        limit.rlim_cur = (rlim_t) previousSoftLimit_;
        ::setrlimit (RLIMIT_AS, &limit);
    }
}

/** Samples the resident size (the second field of /proc/self/statm, in pages) until stopped, keeping the
    largest. Reads through an open descriptor into a fixed buffer: nothing is allocated while it runs. */
struct PeakMemoryGrowth::Sampler
{
    Sampler()
    {
        fd = ::open ("/proc/self/statm", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        sample();
        thread = std::thread ([this]
        {
            while (! stop.load())
            {
                sample();
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });
    }

    ~Sampler()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
        if (fd >= 0)
            ::close (fd);
    }

    bool isRunning() const { return thread.joinable(); }

    void sample()
    {
        char text[128] = {};
        const auto got = ::pread (fd, text, sizeof (text) - 1, 0);
        if (got <= 0)
            return;
        char* end = nullptr;
        std::strtoull (text, &end, 10); // the total size
        const auto resident = (std::size_t) std::strtoull (end, nullptr, 10) * (std::size_t) ::sysconf (_SC_PAGESIZE);
        auto seen = largest.load();
        while (resident > seen && ! largest.compare_exchange_weak (seen, resident))
        {
        }
    }

    int fd = -1;
    std::atomic<bool> stop { false };
    std::atomic<std::size_t> largest { 0 };
    std::thread thread;
};

PeakMemoryGrowth::PeakMemoryGrowth()
{
    // "5" resets the peak resident size to the present one. The file is write-only.
    if (! refuseKernelResetForTests)
    {
        const int clear = ::open ("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
        kernelReset_ = clear >= 0 && ::write (clear, "5", 1) == 1;
        if (clear >= 0)
            ::close (clear);
    }
    startBytes_ = statusBytes ("VmRSS:");
    startPeakBytes_ = statusBytes ("VmHWM:");
    if (! kernelReset_)
    {
        sampler_ = std::make_unique<Sampler>();
        if (! sampler_->isRunning())
            sampler_.reset();
    }
    available_ = startBytes_ > 0 && (kernelReset_ || sampler_ != nullptr);
}

PeakMemoryGrowth::~PeakMemoryGrowth() = default;

std::size_t PeakMemoryGrowth::bytes() const
{
    if (! available_)
        return 0;
    auto peak = statusBytes ("VmHWM:");
    if (! kernelReset_ && peak <= startPeakBytes_)
    {
        // Below the peak the process had before: the samples tell.
        peak = sampler_->largest.load();
    }
    return peak > startBytes_ ? peak - startBytes_ : 0;
}

} // namespace tx5::test
