#include "core/DetachedJobs.h"

#include "core/ThreadBoundary.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <condition_variable>
#include <map>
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
    std::map<const ServiceRegistry*, int> runningByOwner; // owners with jobs running; an ended owner's entry goes
};

/** Marks a detached thread's job ended when the thread's own thread-local objects are destroyed. */
struct EndOfJob
{
    EndOfJob (JobCount& c, const ServiceRegistry* o) : count (c), owner (o) {}
    ~EndOfJob()
    {
        const std::lock_guard<std::mutex> lock (count.mutex);
        --count.running;
        if (const auto entry = count.runningByOwner.find (owner); entry != count.runningByOwner.end() && --entry->second == 0)
            count.runningByOwner.erase (entry);
        count.ended.notify_all();
    }
    JobCount& count;
    const ServiceRegistry* owner;
};

// Never destroyed: a job may end during static destruction. Static storage rather than the heap, so nothing
// is lost when the plug-in's module is unloaded (the map is empty once every job has ended).
JobCount& jobCount()
{
    alignas (JobCount) static unsigned char storage[sizeof (JobCount)];
    static auto* count = new (storage) JobCount();
    return *count;
}
} // namespace

void runDetached (const ServiceRegistry* owner, std::function<void()> job)
{
    auto& count = jobCount();
    {
        const std::lock_guard<std::mutex> lock (count.mutex);
        ++count.running;
        ++count.runningByOwner[owner];
    }

    std::thread ([job = std::move (job), &count, owner]() mutable
                 {
                     // Made first, so destroyed last: the job counts as ended only after the thread-local
                     // objects its work made (FFT plan caches, which lock JUCE's static plan lock) are gone.
                     thread_local const EndOfJob end { count, owner };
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

bool waitForDetachedJobsOf (const ServiceRegistry* owner, int timeoutMs)
{
    auto& count = jobCount();
    std::unique_lock<std::mutex> lock (count.mutex);
    return count.ended.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                                 [&] { return count.runningByOwner.count (owner) == 0; });
}

} // namespace tx5
