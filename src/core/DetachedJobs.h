#pragma once

#include <functional>

namespace tx5
{

class ServiceRegistry;

/** Runs a short job on a thread of its own that nobody joins (a fetch, a file decode), while keeping count
    of such jobs so their owner can wait for them before it goes: a job still running then would use its
    services or post into a message manager that is gone. The owner is the registry of the instance whose
    page starts the job (null: no instance's); a job that starts another passes its own owner on. Any thread. */
void runDetached (const ServiceRegistry* owner, std::function<void()> job);

/** Waits until every job started by runDetached has ended, at most the given time; false on timeout.
    Call at shutdown, before JUCE goes. Any thread but a job's own. */
bool waitForDetachedJobs (int timeoutMs);

/** Waits until the jobs that belong to the registry have ended, at most the given time; false on timeout.
    Another owner's jobs are not waited for. Any thread but a job's own. */
bool waitForDetachedJobsOf (const ServiceRegistry* owner, int timeoutMs);

/** How long the program, or the plug-in as it goes, waits for them: longer than the banner's slowest fetch (5 s
    for the slides, then its pictures). */
constexpr int detachedJobsShutdownTimeoutMs = 15000;

} // namespace tx5
