#include "core/DetachedJobs.h"

#include "core/ThreadBoundary.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace tx5
{

namespace
{
struct JobCount
{
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

/** Marks a detached thread's job ended when the thread's own thread-local objects are destroyed. */
struct EndOfJob
{
    explicit EndOfJob (JobCount& c) : count (c) {}
    ~EndOfJob()
    {
        const std::lock_guard<std::mutex> lock (count.mutex);
        --count.running;
        count.ended.notify_all();
    }
    JobCount& count;
};

// Never destroyed: a job may end during static destruction. Static storage rather than the heap, so nothing
// is lost when the plug-in's module is unloaded.
JobCount& jobCount()
{
    alignas (JobCount) static unsigned char storage[sizeof (JobCount)];
    static auto* count = new (storage) JobCount();
    return *count;
}
} // namespace

void runDetached (std::function<void()> job)
{
    auto& count = jobCount();
    {
        const std::lock_guard<std::mutex> lock (count.mutex);
        ++count.running;
    }

    std::thread ([job = std::move (job), &count]() mutable
                 {
                     // Made first, so destroyed last: the job counts as ended only after the thread-local
                     // objects its work made (FFT plan caches, which lock JUCE's static plan lock) are gone.
                     thread_local const EndOfJob end { count };
                     // An exception must not end the program from a thread nobody watches.
                     runAtThreadBoundary ("[DetachedJobs]", "background job", job);
                     job = nullptr; // its captures go before the job counts as ended
                 })
        .detach();
}

bool waitForDetachedJobs (int timeoutMs)
{
    auto& count = jobCount();
    std::unique_lock<std::mutex> lock (count.mutex);
    return count.ended.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] { return count.running == 0; });
}

} // namespace tx5
