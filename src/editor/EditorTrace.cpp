/*
 * Sends each trace line to the installed sink or to standard output, with one mutex guarding the
 * sink's replacement as well as its use; muting is per thread and is checked before the lock.
 */
#include "editor/EditorTrace.h"

#include <iostream>
#include <mutex>
#include <utility>

namespace tx5::tx4juce
{
namespace
{
std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

TraceSink& currentSink()
{
    static TraceSink sink;
    return sink;
}

thread_local bool muted = false;
} // namespace

void traceLine (const std::string& line)
{
    if (muted)
        return;
    std::lock_guard lock (sinkMutex());
    if (auto& sink = currentSink())
        sink (line);
    else
        std::cout << line << std::endl;
}

// Nested sinks must end in reverse order of creation, since each destructor puts back the sink its
// constructor found.
ScopedTraceSink::ScopedTraceSink (TraceSink sink)
{
    std::lock_guard lock (sinkMutex());
    previous_ = std::exchange (currentSink(), std::move (sink));
}

ScopedTraceSink::~ScopedTraceSink()
{
    std::lock_guard lock (sinkMutex());
    currentSink() = std::move (previous_);
}

ScopedTraceMute::ScopedTraceMute()
    : previous_ (std::exchange (muted, true))
{
}

ScopedTraceMute::~ScopedTraceMute()
{
    muted = previous_;
}

} // namespace tx5::tx4juce
