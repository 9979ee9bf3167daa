#include "support/MemoryLimit.h"

#include <juce_core/juce_core.h>

#include <sys/resource.h>

namespace tx5::test
{

ScopedMemoryLimit::ScopedMemoryLimit (std::size_t extraBytes)
{
#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
    unsigned long long heldBytes = 0;
    for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString()))
        if (line.startsWith ("VmSize:")) // in kB
            heldBytes = (unsigned long long) line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue() * 1024;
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

} // namespace tx5::test
