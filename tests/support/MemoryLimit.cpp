#include "support/MemoryLimit.h"

#include <juce_core/juce_core.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tx5::test
{

bool runsWithinMemory (std::size_t extraBytes, const std::function<bool()>& action)
{
    const auto pid = ::fork();
    if (pid == 0)
    {
#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
        std::size_t heldKb = 0;
        for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString()))
            if (line.startsWith ("VmSize:"))
                heldKb = (std::size_t) line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        const rlimit limit { heldKb * 1024 + extraBytes, heldKb * 1024 + extraBytes };
        if (heldKb == 0 || ::setrlimit (RLIMIT_AS, &limit) != 0)
            ::_exit (4);
#endif
        constexpr unsigned int longestRunSeconds = 120;
        ::alarm (longestRunSeconds);
        try
        {
            ::_exit (action() ? 0 : 1);
        }
        catch (...)
        {
            ::_exit (3);
        }
    }
    int status = 0;
    if (pid < 0 || ::waitpid (pid, &status, 0) != pid)
        return false;
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

} // namespace tx5::test
