#include "support/MemoryLimit.h"

#include <juce_core/juce_core.h>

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

PeakMemoryGrowth::PeakMemoryGrowth()
{
    // "5" resets the peak resident size to the present one. The file is write-only.
    const int clear = ::open ("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    available_ = clear >= 0 && ::write (clear, "5", 1) == 1;
    if (clear >= 0)
        ::close (clear);
    startBytes_ = statusBytes ("VmRSS:");
    available_ = available_ && startBytes_ > 0;
}

std::size_t PeakMemoryGrowth::bytes() const
{
    if (! available_)
        return 0;
    const auto peak = statusBytes ("VmHWM:");
    return peak > startBytes_ ? peak - startBytes_ : 0;
}

} // namespace tx5::test
