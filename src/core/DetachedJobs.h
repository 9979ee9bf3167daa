#pragma once

#include <functional>

namespace tx5
{

/** Runs a short job on a thread of its own that nobody joins (a fetch, a file decode), while keeping count
    of such jobs so the program can wait for them before it tears JUCE down: a job still running then
    would post into a message manager that is gone. Any thread. */
void runDetached (std::function<void()> job);

/** Waits until every job started by runDetached has ended, at most the given time; false on timeout.
    Call at shutdown, before JUCE goes. */
bool waitForDetachedJobs (int timeoutMs);

/** How long the program, or the plug-in as it goes, waits for them: longer than the banner's slowest fetch (5 s
    for the slides, then its pictures). */
constexpr int detachedJobsShutdownTimeoutMs = 15000;

} // namespace tx5
