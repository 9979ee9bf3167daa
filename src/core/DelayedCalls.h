#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <vector>

namespace tx5
{

/** Calls made after a delay that end with their owner: destroying it cancels those still waiting, so none
    outlives the code it would run (a plug-in's module may be unloaded soon after its editor goes).
    Message thread. */
class DelayedCalls
{
public:
    DelayedCalls();
    ~DelayedCalls();
    DelayedCalls (const DelayedCalls&) = delete;
    DelayedCalls& operator= (const DelayedCalls&) = delete;

    void callAfter (int delayMs, std::function<void()> call);
    int pendingCount() const { return static_cast<int> (pending_.size()); }

private:
    class Pending;
    void finished (Pending& done);

    std::vector<std::unique_ptr<Pending>> pending_;
};

} // namespace tx5
